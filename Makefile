# Tallyvane: `make run` opens the app, `make test` runs every test layer.
# Each layer adds its targets to TEST_TARGETS / BENCH_TARGETS in mk/*.mk.
SHELL := /bin/bash
.DEFAULT_GOAL := help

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

deps:
	@bash scripts/install-deps.sh

build: deps ui-build $(BUILD_TARGETS)

# Every layer runs even when an earlier one fails; the exit code is non-zero
# if any failed.
test: build
	@$(MAKE) --no-print-directory -k $(TEST_TARGETS)

bench: build
	-@$(MAKE) --no-print-directory -k $(BENCH_TARGETS)

run: build $(RUN_DEPS)
	@bash scripts/run.sh
