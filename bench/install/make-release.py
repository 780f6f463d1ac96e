# Writes a release-like bundle: mostly incompressible binaries and resources, plus text files, in nested folders.
import os
import random
import sys

top = sys.argv[1]
target_bytes = int(sys.argv[2])
rng = random.Random(1215)
words = ("bundle window status update signature archive page bridge notify launch menu icon resource "
         "locale string value folder binary library framework version release").split()
written = 0
index = 0
while written < target_bytes:
    folder = os.path.join(top, "Contents", "Resources", f"group{index % 40:02d}", f"set{index % 7}")
    os.makedirs(folder, exist_ok=True)
    kind = index % 50
    if kind < 15:  # text: sources, localisations, manifests
        size = rng.randint(1_000, 30_000)
        data = " ".join(rng.choice(words) for _ in range(size // 6)).encode()
        name = f"text{index}.txt"
    elif kind < 49:  # small and medium binaries: images, compiled assets
        size = rng.randint(2_000, 100_000)
        data = os.urandom(size)
        name = f"asset{index}.bin"
    else:  # large binaries: libraries, the executable
        size = rng.randint(1_000_000, 3_000_000)
        data = os.urandom(size)
        name = f"library{index}.dylib"
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
    written += len(data) if kind >= 15 else len(data) // 3  # text shrinks about threefold in the archive
    index += 1
print(f"{index} files")
