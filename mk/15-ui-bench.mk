# The web UI's benchmark: the transaction history's renders in headless Chromium.
.PHONY: bench-ui
bench-ui:
	node bench/ui/history-bench.mjs

BENCH_TARGETS += bench-ui
