# Fuzzing of the host (not part of `make test`): clang's libFuzzer with the
# address and undefined-behaviour sanitizers, in a build of its own.
#   make fuzz-host FUZZ_SECONDS=600   each target for that long, one after the other
# (`make fuzz` runs these with the backend's targets.)
FUZZ_BUILD_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := ipc_dispatch asset_resolution
# libFuzzer's default of 4,096 bytes cannot hold a message nested 150,000
# deep (300,000 bytes of brackets), which once overflowed the stack.
FUZZ_MAX_LEN ?= 327680

.PHONY: fuzz fuzz-host fuzz-host-build
$(FUZZ_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTALLYVANE_FUZZ=ON

fuzz-host-build: ui-build $(FUZZ_BUILD_DIR)/CMakeCache.txt
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(FUZZ_BUILD_DIR) -j$(HOST_JOBS) \
	  $(addprefix --target fuzz_,$(FUZZ_TARGETS))

# Each target keeps its corpus in build/fuzz/corpus/, seeded from fuzz/host/seeds/.
fuzz-host: deps fuzz-host-build
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$target; \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD_DIR)/fuzz/host/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -max_len=$(FUZZ_MAX_LEN) -timeout=10 -rss_limit_mb=4096 $(FUZZ_BUILD_DIR)/corpus/$$target fuzz/host/seeds/$$target \
	    || exit 1; \
	done

fuzz: fuzz-host
