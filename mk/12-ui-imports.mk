# The web UI's import graph: drawn, and refused when it has a cycle.
.PHONY: test-ui-imports
test-ui-imports:
	node tools/import-graph/check-imports.mjs ui

TEST_TARGETS += test-ui-imports
