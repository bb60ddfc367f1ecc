# Web UI: built to dist/ by Vite, tested by vitest (unit) and Chromium (e2e).
UI_SOURCES := index.html vite.config.js package-lock.json $(shell find ui config -type f 2>/dev/null)

.PHONY: ui-build test-ui-unit test-ui-e2e
ui-build: dist/index.html
dist/index.html: $(UI_SOURCES)
	npx vite build --logLevel warn

test-ui-unit:
	npx vitest run --project unit

test-ui-e2e: ui-build backend-build
	bash scripts/with-ocr-mirror.sh bash scripts/with-local-backend.sh npx vitest run --project e2e

TEST_TARGETS += test-ui-unit test-ui-e2e
