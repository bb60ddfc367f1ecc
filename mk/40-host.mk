# Desktop host: the portable core and shell, the window, and their tests.
# CMake re-packs dist/ into the host whenever a built file changes.
HOST_BUILD_DIR := build/host
HOST_JOBS ?= $(BUILD_JOBS)
HOST_PROGRAM := $(HOST_BUILD_DIR)/src/tallyvane

.PHONY: host-build host-bench-build test-host test-host-window bench-host bench-window
$(HOST_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(HOST_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

host-build: ui-build $(HOST_BUILD_DIR)/CMakeCache.txt
	cmake --build $(HOST_BUILD_DIR) -j$(HOST_JOBS)

# Fast unit tests: no window, no network.
test-host: host-build
	ctest --test-dir $(HOST_BUILD_DIR) --output-on-failure -j$(HOST_JOBS) -LE window --timeout 120

# The real WebKitGTK window under Xvfb, one test at a time.
test-host-window: host-build
	xvfb-run -a -s "-screen 0 1280x1024x24" \
	  ctest --test-dir $(HOST_BUILD_DIR) --output-on-failure -L window --timeout 240

# The benchmarks are configured in once their library is there (make bench
# installs it; the tests do not need it).
host-bench-build: ui-build $(HOST_BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(HOST_BUILD_DIR) >/dev/null
	cmake --build $(HOST_BUILD_DIR) -j$(HOST_JOBS)

bench-host: host-bench-build
	$(HOST_BUILD_DIR)/bench/host/host_bench

# Start-up to first render and memory after load, against headless Chromium.
bench-window: host-bench-build
	xvfb-run -a -s "-screen 0 1280x1024x24" node bench/host/window-bench.mjs

BUILD_TARGETS += host-build
TEST_TARGETS += test-host test-host-window
BENCH_TARGETS += bench-host bench-window
RUN_DEPS += host-build
