# Local backend: the C++ server (build/backend/), its unit tests, the tests
# with the real client library against it, and its benchmark.
BACKEND_BUILD := build/backend

# The API tests get a PostgreSQL cluster and a port of their own (they stop
# and crash the database), so that they run beside the end-to-end tests,
# whose built UI speaks to the default port.
BACKEND_API_PORT ?= 54323
BACKEND_API_ENV := TALLYVANE_BACKEND_CLUSTER=api TALLYVANE_BACKEND_PORT=$(BACKEND_API_PORT)
# The benchmark, too, so that it never takes the port of a running `make run`.
BACKEND_BENCH_PORT ?= 54327
BACKEND_BENCH_ENV := TALLYVANE_BACKEND_CLUSTER=bench TALLYVANE_BACKEND_PORT=$(BACKEND_BENCH_PORT)

.PHONY: backend-build backend-bench-build backend-start backend-stop test-backend test-backend-unit test-backend-api bench-backend
# The server and its unit tests; the benchmark client only for `make bench`.
backend-build:
	@test -f $(BACKEND_BUILD)/CMakeCache.txt || \
	  cmake -S backend/server -B $(BACKEND_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BACKEND_BUILD) -j $(BUILD_JOBS) --target tallyvane-backend backend_unit_tests

backend-bench-build: backend-build
	@cmake --build $(BACKEND_BUILD) -j $(BUILD_JOBS) --target backend_bench

backend-start: backend-build
	@bash scripts/local-backend.sh start

backend-stop:
	@bash scripts/local-backend.sh stop

test-backend: test-backend-unit test-backend-api

test-backend-unit: backend-build
	cd $(BACKEND_BUILD) && ctest --output-on-failure

test-backend-api: backend-build
	$(BACKEND_API_ENV) bash scripts/with-local-backend.sh npx vitest run --config tests/backend/vitest.config.js --no-cache

bench-backend: backend-bench-build
	$(BACKEND_BENCH_ENV) bash scripts/with-local-backend.sh $(BACKEND_BUILD)/bench/backend_bench

BUILD_TARGETS += backend-build
TEST_TARGETS += test-backend
BENCH_TARGETS += bench-backend
RUN_DEPS += backend-start
