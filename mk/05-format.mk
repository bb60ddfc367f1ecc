# One formatter per language, applied to everything: `make format`.
CPP_FORMAT_DIRS := src backend tools tests/host tests/host-window bench fuzz
.PHONY: format
format: | deps-format
	npx prettier --write --log-level warn .
	find $(CPP_FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' \) | xargs -r clang-format -i
