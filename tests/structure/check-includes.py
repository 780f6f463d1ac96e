#!/usr/bin/env python3
"""Holds every include under src/ to the direction the CMake libraries state.

Usage: check-includes.py MODULES_FILE SRC_DIR

MODULES_FILE (written by tests/structure/CMakeLists.txt) has one line per module: its folder under src/, then the
folders of the modules it links. A file may include headers of its own module and of every module its module
reaches through those links; a toolkit header only inside the GTK front-end. Prints each offending line and exits 1.
"""
import pathlib
import re
import sys

TOOLKIT = re.compile(r"#\s*include\s*<(gtk|gdk|webkit2|glib|gio|libdbusmenu[^/]*)/")
QUOTED = re.compile(r'#\s*include\s*"([^"]+)"')
TOOLKIT_MODULE = "platform/gtk"
# Generated into the build folder: the page-visible names (any module) and the page-script list (the bridge).
SHARED_HEADERS = {"PageNames.h", "PageScriptList.h"}


def read_modules(path):
    links = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if line.strip():
            module, *deps = line.split()
            links.setdefault(module, set()).update(deps)
    reach = {}
    for module in links:
        seen, todo = {module}, [module]
        while todo:
            for dep in links.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        reach[module] = seen
    return reach


def module_of(relative, modules):
    """The module whose folder holds `relative` (the deepest one: bridge/sets before bridge)."""
    best = None
    for module in modules:
        if relative == module or relative.startswith(module + "/"):
            if best is None or len(module) > len(best):
                best = module
    return best


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    reach = read_modules(sys.argv[1])
    src = pathlib.Path(sys.argv[2])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        own = module_of(relative, reach)
        if own is None:
            faults.append(f"{relative}: in no module (add its folder to a library)")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if TOOLKIT.match(line) and own != TOOLKIT_MODULE:
                faults.append(f"{relative}:{number}: toolkit header outside {TOOLKIT_MODULE}: {line.strip()}")
                continue
            quoted = QUOTED.match(line)
            if not quoted:
                continue
            header = quoted.group(1)
            if header in SHARED_HEADERS or (path.parent / header).is_file() and "/" not in header:
                continue
            target = module_of(header, reach)
            if target is None:
                faults.append(f"{relative}:{number}: includes {header}, which is in no module")
            elif target not in reach[own]:
                faults.append(f"{relative}:{number}: {own} includes {header}, but does not link {target}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the module direction (src/CMakeLists.txt shows it)")
        return 1
    print(f"includes follow the module direction ({len(reach)} modules)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
