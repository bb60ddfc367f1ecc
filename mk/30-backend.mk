# Local backend: the C++ server (build/backend/), its unit tests, the tests
# with the real client library against it, and its benchmark.
BACKEND_BUILD := build/backend

.PHONY: backend-build backend-start backend-stop test-backend test-backend-unit test-backend-api bench-backend
backend-build:
	@test -f $(BACKEND_BUILD)/CMakeCache.txt || \
	  cmake -S backend/server -B $(BACKEND_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BACKEND_BUILD) -j $(shell nproc)

backend-start: backend-build
	@bash scripts/local-backend.sh start

backend-stop:
	@bash scripts/local-backend.sh stop

test-backend: test-backend-unit test-backend-api

test-backend-unit: backend-build
	cd $(BACKEND_BUILD) && ctest --output-on-failure

test-backend-api: backend-build
	bash scripts/with-local-backend.sh npx vitest run --config tests/backend/vitest.config.js

bench-backend: backend-build
	bash scripts/with-local-backend.sh $(BACKEND_BUILD)/bench/backend_bench

BUILD_TARGETS += backend-build
TEST_TARGETS += test-backend
BENCH_TARGETS += bench-backend
RUN_DEPS += backend-start
