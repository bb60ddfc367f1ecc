# Tallyvane: `make run` opens the app, `make test` runs every test layer.
# Each layer adds its targets to TEST_TARGETS / BENCH_TARGETS in mk/*.mk.
SHELL := /bin/bash
.DEFAULT_GOAL := help

# Compiler jobs of the host and backend builds (all cores by default).
BUILD_JOBS ?= $(shell nproc)
TEST_TARGETS :=
BENCH_TARGETS :=
RUN_DEPS :=
BUILD_TARGETS :=

include $(sort $(wildcard mk/*.mk))

.PHONY: help deps build run test bench
help:
	@echo "make run    build everything and start the app"
	@echo "make test   install what is missing, build, run every test layer"
	@echo "make build  build the web UI (and the host)"
	@echo "make bench  print benchmark figures (never fails the build)"

# What `run` and `test` need; benchmarks, fuzzing and formatting install
# their own extras first (order-only, so that a configured build stays put).
.PHONY: deps-bench deps-fuzz deps-format
deps:
	@bash scripts/install-deps.sh

deps-bench deps-fuzz deps-format:
	@bash scripts/install-deps.sh $(@:deps-%=%)

fuzz-backend-build fuzz-host-build $(FUZZ_BUILD_DIR)/CMakeCache.txt: | deps-fuzz

build: deps ui-build $(BUILD_TARGETS)

# The layers run side by side, each one's output in one piece when it ends.
# Every layer runs even when another one fails; the exit code is non-zero if
# any failed.
TEST_JOBS ?= $(shell nproc)
test: build
	@$(MAKE) --no-print-directory -k -j$(TEST_JOBS) --output-sync=target $(TEST_TARGETS)

bench: deps-bench build
	-@$(MAKE) --no-print-directory -k $(BENCH_TARGETS)

run: build $(RUN_DEPS)
	@bash scripts/run.sh
