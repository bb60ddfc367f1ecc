# Dashboard benchmark: renderApp with thousands of transactions in headless Chromium.
.PHONY: bench-dashboard
bench-dashboard:
	node bench/dashboard/dashboard-bench.mjs

BENCH_TARGETS += bench-dashboard
