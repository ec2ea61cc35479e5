# Thin wrapper around the CMake presets.
#   make        build the program at build/animj-frames
#   make test   build and run every test, optimised and under the sanitizers
#   make demo   convert the bundled example movies into out/demo/
#   make fuzz   run each fuzzer for a bounded time (clang with libFuzzer)
#   make bench  micro-benchmarks and the end-to-end timing

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: all build test test-release test-asan demo fuzz fuzz-smoke bench examples clean

all: build

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cp build/release/animj-frames build/animj-frames

test: test-release test-asan

test-release: build
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

demo: build
	./tools/demo.sh build/animj-frames examples out/demo

examples: build
	build/release/tools/make-examples examples

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=20

bench: build
	./bench/run.sh

clean:
	rm -rf build out
