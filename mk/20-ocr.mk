# The local OCR mirror (the OCR engine's files for a machine without internet)
# and the OCR benchmark.
.PHONY: ocr-mirror-start ocr-mirror-stop bench-ocr
ocr-mirror-start:
	@bash scripts/ocr-mirror.sh start

ocr-mirror-stop:
	@bash scripts/ocr-mirror.sh stop

bench-ocr:
	bash scripts/with-ocr-mirror.sh node bench/ocr/ocr-bench.mjs

RUN_DEPS += ocr-mirror-start
BENCH_TARGETS += bench-ocr
