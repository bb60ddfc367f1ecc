# Desktop host: the portable core, the embedded web UI and their tests.
# CMake re-packs dist/ into the host whenever a built file changes.
HOST_BUILD_DIR := build/host
HOST_JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: host-build test-host bench-host
$(HOST_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(HOST_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

host-build: ui-build $(HOST_BUILD_DIR)/CMakeCache.txt
	cmake --build $(HOST_BUILD_DIR) -j$(HOST_JOBS)

test-host: host-build
	ctest --test-dir $(HOST_BUILD_DIR) --output-on-failure -j$(HOST_JOBS) --timeout 60

bench-host: host-build
	$(HOST_BUILD_DIR)/bench/host/host_bench

BUILD_TARGETS += host-build
TEST_TARGETS += test-host
BENCH_TARGETS += bench-host
