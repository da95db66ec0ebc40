# Thin wrapper over CMake presets. Every target first makes sure the Debian
# packages the project needs are installed.
JOBS ?= $(shell nproc)
PRESET ?= default

.PHONY: deps build run test test-asan bench clean

deps:
	@tools/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	tools/run-main build/$(PRESET)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	@for b in build/$(PRESET)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
