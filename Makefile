# Top-level entry points: set-up, build, run, test and benchmarks.
SHELL := /bin/bash
BUILD_DIR ?= build
PRESET ?= default
# The benchmarks are built only for make bench.
BENCH ?= OFF
# How long make fuzz runs each fuzz target.
FUZZ_SECONDS ?= 60

# Every Debian package that the build, the tests and the benchmarks use (librsvg draws the icons at build time;
# xfce4-panel, dunst and weston are the desktop parts the desktop suite runs the application among).
PACKAGES := cmake ninja-build g++ pkg-config make \
  libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-gtk3-dev libnotify-dev \
  libcurl4-openssl-dev libsodium-dev libarchive-dev nlohmann-json3-dev \
  libpcre2-dev libicu-dev libspng-dev libbrotli-dev libplist-dev \
  librsvg2-dev libgtest-dev libgmock-dev libxtst-dev \
  xvfb xauth dbus dbus-x11 openssl python3 minisign curl tar gzip \
  xdg-desktop-portal iproute2 openbox imagemagick xfce4-panel dunst weston \
  dpkg-dev x11-utils nodejs node-typescript \
  clang-19 libclang-rt-19-dev libfuzzer-19-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: setup build run run-shipped screenshot test test-asan test-tsan fuzz bench package clean

setup:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "setup: installing $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	else echo "setup: all packages present"; fi

build:
	cmake --preset $(PRESET) -DTRELMARK_BENCH=$(BENCH) >/dev/null
	cmake --build --preset $(PRESET)

# The demo: the test build against a small site that the project serves on loopback (demo/run).
run: setup build
	demo/run $(BUILD_DIR)

# The shipped build, at the real site.
run-shipped: setup build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "run-shipped: no display found, running inside Xvfb (a virtual display; nothing is shown on screen)"; \
	  TRELMARK_KEEP_HOME=1 tests/support/gui-session $(BUILD_DIR)/trelmark-app; \
	else $(BUILD_DIR)/trelmark-app; fi

# The README's pictures of the demo, taken under Xvfb: its window, and a whole desktop around it.
screenshot: setup build
	demo/run --screenshot docs/demo.png $(BUILD_DIR)
	demo/run --desktop-screenshot docs/desktop.png $(BUILD_DIR)

test: setup build
	ctest --preset $(PRESET)

test-asan: setup
	$(MAKE) build PRESET=asan
	ctest --preset asan

# The suites labelled "threads" (tests/CMakeLists.txt) under ThreadSanitizer; any report fails its test.
test-tsan: setup
	$(MAKE) build PRESET=tsan
	ctest --preset tsan

# The parsers of outside input under libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer), each for
# FUZZ_SECONDS, from the seed corpora in tests/fuzz/corpus.
fuzz: setup
	cmake --preset fuzz >/dev/null
	nice cmake --build --preset fuzz
	tests/fuzz/run-all build-fuzz $(FUZZ_SECONDS)

bench: setup
	$(MAKE) build BENCH=ON
	bench/run-all $(BUILD_DIR)

# The Debian package (build/trelmark-app_<version>_<arch>.deb).
package: setup build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf build build-asan build-tsan build-fuzz
