# Web UI: built to dist/ by Vite, tested by vitest (unit) and Chromium (e2e).
UI_SOURCES := index.html vite.config.js package-lock.json $(shell find ui config -type f 2>/dev/null)

.PHONY: ui-build test-ui-unit test-ui-e2e
ui-build: dist/index.html
dist/index.html: $(UI_SOURCES)
	npx vite build --logLevel warn

test-ui-unit:
	npx vitest run --project unit

# The backend's turn first, then the mirror: a run waiting for the backend
# holds no port. No results cache: the layers run side by side and would
# write one file at once.
test-ui-e2e: ui-build backend-build
	bash scripts/with-local-backend.sh bash scripts/with-ocr-mirror.sh npx vitest run --project e2e --no-cache

TEST_TARGETS += test-ui-unit test-ui-e2e
