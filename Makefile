# Thin wrapper around the CMake presets.
#   make           build the program at build/animj-frames (a C++20 compiler and CMake)
#   make demo      convert the bundled example movies into out/demo/
#   make install   install the program and its manual page under PREFIX (and DESTDIR)
#   make test      build and run every test: optimised with g++, and with clang
#                  under the sanitizers (GoogleTest, clang, groff)
#   make fuzz      run each fuzzer for a bounded time (clang with libFuzzer)
#   make bench     micro-benchmarks and the end-to-end timing (Google Benchmark)
#   make test-platforms
#                  build and run the tests for aarch64 and s390x (under qemu-user)
#                  and i686 (Debian's cross compilers), and natively without the
#                  Linux-only calls; then check that every build writes the same
#                  bytes as the release for the example and fuzz seed movies

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=

PLATFORMS := cross-aarch64 cross-s390x cross-i686 portable

.PHONY: all build install test test-release test-asan demo fuzz fuzz-smoke bench examples clean
.PHONY: test-platforms $(addprefix test-,$(PLATFORMS))

all: build

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cp build/release/animj-frames build/animj-frames

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

test: test-release test-asan

test-release:
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-platforms: $(addprefix test-,$(PLATFORMS)) build
	./tools/compare_platforms.sh build/animj-frames \
	  build/cross-aarch64/tests/animj-frames-emulated \
	  build/cross-s390x/tests/animj-frames-emulated \
	  build/cross-i686/animj-frames \
	  build/portable/animj-frames

$(addprefix test-,$(PLATFORMS)): test-%:
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

demo: build
	./tools/demo.sh build/animj-frames examples out/demo

examples: build
	cmake --build build/release -j $(JOBS) --target make-examples
	build/release/tools/make-examples examples

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=20

bench:
	./bench/run.sh

clean:
	rm -rf build out
