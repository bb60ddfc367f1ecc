# Web UI: built to dist/ by Vite, tested by vitest (unit) and Chromium (e2e).
UI_SOURCES := index.html vite.config.js package-lock.json $(shell find ui config -type f 2>/dev/null)
# Where the UI is built and its settings are kept; the host packs dist/, and
# only the build's own test builds elsewhere.
UI_DIST ?= dist
UI_SETTINGS ?= build/ui-settings.json

.PHONY: ui-build test-ui-unit test-ui-e2e FORCE
FORCE:
ui-build: $(UI_DIST)/index.html

# The settings the build reads (config/.env, each overridden by the
# environment), rewritten only when one changes: a build with other settings
# builds the UI again, and the host packs it again after it.
$(UI_SETTINGS): FORCE
	@node scripts/ui-settings.mjs $@

$(UI_DIST)/index.html: $(UI_SOURCES) $(UI_SETTINGS)
	npx vite build --logLevel warn --outDir $(UI_DIST)

test-ui-unit:
	npx vitest run --project unit

# The backend's turn first, then the mirror: a run waiting for the backend
# holds no port. No results cache: the layers run side by side and would
# write one file at once.
test-ui-e2e: ui-build backend-build
	bash scripts/with-local-backend.sh bash scripts/with-ocr-mirror.sh npx vitest run --project e2e --no-cache

TEST_TARGETS += test-ui-unit test-ui-e2e
