# Fuzzing the backend's parsers with libFuzzer under the address and
# undefined-behaviour sanitizers (clang); not part of `make test`.
# `make fuzz` runs these along with the host's targets.
#   make fuzz-backend                     each target for FUZZ_SECONDS (default 60)
#   make fuzz-backend FUZZ_SECONDS=600    ten minutes each
BACKEND_FUZZ_BUILD := build/backend-fuzz
BACKEND_FUZZ_STATE := .local/fuzz
BACKEND_FUZZ_TARGETS := rest_plan_fuzz json_body_fuzz token_fuzz http_reader_fuzz
FUZZ_SECONDS ?= 60

.PHONY: fuzz fuzz-backend fuzz-backend-build
fuzz-backend-build:
	@test -f $(BACKEND_FUZZ_BUILD)/CMakeCache.txt || \
	  cmake -S backend/server -B $(BACKEND_FUZZ_BUILD) -DTALLYVANE_FUZZ=ON \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BACKEND_FUZZ_BUILD) -j 2

fuzz-backend: fuzz-backend-build
	@bash backend/server/fuzz/run.sh $(BACKEND_FUZZ_BUILD) $(FUZZ_SECONDS) $(BACKEND_FUZZ_STATE) \
	  $(BACKEND_FUZZ_TARGETS)

fuzz: fuzz-backend
