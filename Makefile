# Thin wrapper around the CMake presets.
#   make           build the program at build/animj-frames, the probe at
#                  build/animj-frames-info, the salvage at
#                  build/animj-frames-salvage and the folder converter at
#                  build/animj-frames-batch (a C++20 compiler and CMake), and
#                  the film maker at build/animj-frames-video where FFmpeg's
#                  -dev libraries are installed, and the thumbnailer at
#                  build/animj-frames-thumbnail where libpng-dev is
#   make demo      convert the bundled example movies into out/demo/
#   make install   install the programs, manual pages and documents under PREFIX (and DESTDIR),
#                  and the Python module into PYTHON's site-packages there
#   make uninstall remove what make install put in place (build/release/install_manifest.txt)
#   make package   the .deb and .tar.gz packages, from a hardened release build in build/package,
#                  and the web page as one file beside them
#   make dist      the source archive of the committed tree, build/release/animj-frames-VERSION.tar.gz
#   make docs      regenerate docs/contact-sheet.png (ffmpeg, fonts-dejavu-core)
#   make test      build and run every test: optimised with g++, and with clang
#                  under the sanitizers (GoogleTest, clang, groff)
#   make fuzz      run each fuzzer for a bounded time (clang with libFuzzer)
#   make bench     micro-benchmarks and the end-to-end timing (Google Benchmark)
#   make bench-batch
#                  the folder converter against an xargs -P loop of the converter,
#                  200 small movies at 1, 2, 4, 8 and 12 at once (bc)
#   make test-platforms
#                  build and run the tests for aarch64 and s390x (under qemu-user)
#                  and i686 (Debian's cross compilers), and natively without the
#                  Linux-only calls; then check that every build writes the same
#                  bytes as the release for the example and fuzz seed movies
#   make windows   the Windows x86-64 program, build/windows/animj-frames.exe, the
#                  probe, animj-frames-info.exe, the folder converter,
#                  animj-frames-batch.exe, and the salvage, animj-frames-salvage.exe
#                  (g++-mingw-w64-x86-64), statically linked
#   make package-windows
#                  build/windows/animj-frames-VERSION-windows-x86_64.zip: the four .exe
#                  files, the web page as one file, the example movies, README.txt
#                  for Windows users, LICENSE.txt
#   make test-windows
#                  build the Windows tests and run them under wine, in a fresh
#                  prefix (the .zip among them); then check that the .exe writes
#                  the same bytes as the release for the example and fuzz seed movies
#   make web       the web page in build/web/, a folder any static host serves,
#                  and the same page as one file that opens from a disk,
#                  build/web/animj-frames-VERSION.html (emscripten, node-acorn,
#                  node and npm)
#   make serve-web serve build/web/ on 127.0.0.1 (WEB_PORT, 8080) for a look
#   make test-web  the WebAssembly core under node against the programs (the
#                  converter, the probe and the salvage), and the page in headless
#                  Chromium and Firefox ESR (chromium, firefox-esr, ffmpeg, unzip)
#   make bench-video
#                  the film maker against the converter followed by ffmpeg on its
#                  BMP files, with the same encoder settings (ffmpeg)
#   make bench-web the page's ZIP export against the program on bench movies
#                  A and B, on two processors and on eight, and the
#                  WebAssembly frame decode against the native core's
#   make test-slurm
#                  the batch page's Slurm job array as printed, on a Slurm of one
#                  node that the test starts on loopback with its own munged and
#                  stops (slurm-wlm, munge); skipped, with the reason, where they
#                  cannot be started
# One test:        ctest --preset test -R <name>   (after make test-release)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
# The Python the module animj_frames is built for and installed into (its
# site-packages under PREFIX), where pybind11 and its headers are found.
PYTHON ?= /usr/bin/python3

# The version, for the names of what is built: the project's, from VERSION.
VERSION := $(file < VERSION)

# The web page as one file ships with the installation and the packages.
# Its build needs emscripten, node and npm: where they are installed, it is
# built first; where they are not, the rest ships without it, and the
# installation says so.
WEB_TOOLCHAIN := $(and $(shell command -v emcc),$(shell command -v node),$(shell command -v npm))
PAGE := $(if $(WEB_TOOLCHAIN),web)
SINGLE_PAGE := build/web/animj-frames-$(VERSION).html

PLATFORMS := cross-aarch64 cross-s390x cross-i686 portable

.PHONY: all build install test test-release test-asan demo fuzz fuzz-smoke bench bench-batch examples clean
.PHONY: uninstall package dist docs
.PHONY: test-platforms $(addprefix test-,$(PLATFORMS))
.PHONY: windows test-windows package-windows
.PHONY: web web-module serve-web test-web bench-web bench-video
.PHONY: test-slurm

all: build

build:
	cmake --preset release -DANIMJ_PYTHON="$(PYTHON)"
	cmake --build --preset release -j $(JOBS)
	cp build/release/animj-frames build/animj-frames
	cp build/release/animj-frames-info build/animj-frames-info
	cp build/release/animj-frames-salvage build/animj-frames-salvage
	cp build/release/animj-frames-batch build/animj-frames-batch
	if [ -f build/release/animj-frames-video ]; then cp build/release/animj-frames-video build/animj-frames-video; fi
	if [ -f build/release/animj-frames-thumbnail ]; then cp build/release/animj-frames-thumbnail build/animj-frames-thumbnail; fi

install: build $(PAGE)
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# Every file the last make install wrote (the manifest holds their paths
# under PREFIX; give the same DESTDIR).
MANIFEST ?= build/release/install_manifest.txt
uninstall:
	cmake -DMANIFEST="$(MANIFEST)" -DDESTDIR="$(DESTDIR)" -P packaging/uninstall.cmake

# The page is put beside the packages too, for a download of its own.
package: $(PAGE)
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cpack --preset package
	if [ -f $(SINGLE_PAGE) ]; then cp $(SINGLE_PAGE) build/package/; fi

dist:
	cmake --preset release
	cmake --build --preset release --target dist

docs: build
	./tools/contact_sheet.sh build/animj-frames examples docs/contact-sheet.png

test: test-release test-asan

test-release:
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# A skip (status 77: no Slurm or munge here) is said, and is no failure.
test-slurm: build
	./tests/check_slurm.sh build/animj-frames-batch examples docs/animj-frames-batch.1 || [ $$? = 77 ]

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

windows:
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

package-windows: windows $(PAGE)
	cpack --preset windows

# The tests are listed and run under wine when ctest starts (with_wine.sh
# makes the prefix); building them needs only the cross compiler. The .exe
# is compared with WINDOWS_REFERENCE, the release build unless given.
WINDOWS_REFERENCE ?= build/animj-frames
test-windows: windows $(if $(filter build/animj-frames,$(WINDOWS_REFERENCE)),build)
	cmake --preset windows-test
	cmake --build --preset windows-test -j $(JOBS)
	./tools/with_wine.sh sh -c 'ctest --preset windows-test -j $(JOBS) && \
	  ./tools/compare_platforms.sh "$(WINDOWS_REFERENCE)" tools/windows_program.sh'

# The web page. Emscripten's optimizer needs Debian's acorn (node-acorn),
# found through NODE_PATH; the npm packages come from the lockfile.
EMSCRIPTEN_NODE_PATH ?= /usr/share/nodejs
WEB_PORT ?= 8080

web-module:
	NODE_PATH="$(EMSCRIPTEN_NODE_PATH)" cmake --preset web
	NODE_PATH="$(EMSCRIPTEN_NODE_PATH)" cmake --build --preset web -j $(JOBS)

web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund

web: web-module web/node_modules/.package-lock.json
	node web/build.mjs build/web-module build/web

serve-web: web
	node web/serve.mjs build/web $(WEB_PORT)

# The core's bytes are checked against the release programs: the converter,
# the probe and the salvage (ANIMJ_PROGRAM, ANIMJ_PROBE and ANIMJ_SALVAGE
# name others).
test-web: build web
	cd web && node --test test/*.test.mjs

bench-web: web
	./bench/web.sh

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

bench-batch:
	./bench/batch.sh

bench-video:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS) --target animj-frames animj-frames-video make_bench_movie
	./bench/video.sh build/bench/animj-frames-video build/bench/animj-frames build/bench/bench/make_bench_movie

clean:
	rm -rf build out
