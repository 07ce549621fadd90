# A thin front end over the CMake presets of CMakePresets.json: each target
# configures, builds and tests with the preset of its name. `make run` and
# `make test` set up everything they need on a fresh Debian 12 machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_PACKAGES := cmake make g++ nlohmann-json3-dev
# faketime replays the run of a seed: the README's example and the checker's notes.
RUN_PACKAGES := faketime
# The playground: Debian's emscripten, and Node.js for the page's bundle;
# its tests drive Debian's Chromium through chromium-driver.
WEB_PACKAGES := cmake make emscripten nodejs nlohmann-json3-dev
WEB_TEST_PACKAGES := $(WEB_PACKAGES) g++ $(RUN_PACKAGES) libfaketime chromium chromium-driver \
    python3-selenium
TEST_PACKAGES := $(BUILD_PACKAGES) $(RUN_PACKAGES) libgtest-dev libfaketime valgrind clang \
    libclang-rt-14-dev bash-completion patch vim neovim $(WEB_TEST_PACKAGES)
DEB_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine
FUZZ_SECONDS ?= 60
# make test's stages, the targets STAGE-test, and where their results go.
TEST_STAGES := fuzz unit sanitize web
TEST_REPORT := build-report
PREFIX ?= /usr/local
# make warnings builds the presets warnings-COMPILER-TYPE of these.
WARNING_COMPILERS := gcc clang
WARNING_BUILD_TYPES := debug release relwithdebinfo

.PHONY: all build run test $(TEST_STAGES:%=test-stage-%) unit-test sanitize-test fuzz-test web-test warnings install deb bench format clean web

all: build

# Both programs, the package's copyright file and changelog; needs only cmake and a compiler.
build:
	scripts/install-deps.sh $(BUILD_PACKAGES)
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Prints 20 phrases from the sample data file.
run: build
	scripts/install-deps.sh $(RUN_PACKAGES)
	cd examples && ../build/talkmill

# Every test: the suite (with the programs' runs under valgrind too), the
# suite again under ASan and UBSan, and each fuzz target for FUZZ_SECONDS,
# and the playground in headless Chromium, all side by side: their builds
# share JOBS job slots, and the fuzzers
# and the suites' longest tests leave most cores free. Each stage's lines go
# out as they come, led by its name; the last line is the verdict over all.
test:
	@scripts/install-deps.sh $(TEST_PACKAGES)
	@rm -rf $(TEST_REPORT)
	@$(MAKE) -j $(JOBS) --no-print-directory $(TEST_STAGES:%=test-stage-%)
	@scripts/test-verdict.sh $(TEST_REPORT) $(TEST_STAGES)

$(TEST_STAGES:%=test-stage-%): test-stage-%:
	+@scripts/test-stage.sh $(TEST_REPORT) $* $(MAKE) --no-print-directory $*-test \
	    JUNIT=$(CURDIR)/$(TEST_REPORT)/$*.xml

# Under make -j the builds take their job slots from make; run alone, JOBS each.
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))
# JUNIT=file: a stage also writes its tests' results there.
JUNIT_OPTION = $(if $(JUNIT),--output-junit $(JUNIT))

# The suite, with the programs' runs again under valgrind (preset test), and
# under the sanitizers (preset sanitize).
unit-test: PRESET := test
sanitize-test: PRESET := sanitize
unit-test sanitize-test:
	cmake --preset $(PRESET)
	+cmake --build --preset $(PRESET) $(BUILD_JOBS)
	ctest --preset $(PRESET) -j $(JOBS) $(JUNIT_OPTION)

fuzz-test:
	cmake --preset fuzz
	+cmake --build --preset fuzz $(BUILD_JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JUNIT)

# The tests built with warnings as errors by both compilers in all three
# build types, in build-warnings/.
warnings:
	scripts/install-deps.sh $(TEST_PACKAGES)
	set -e; for compiler in $(WARNING_COMPILERS); do for type in $(WARNING_BUILD_TYPES); do \
	    cmake --preset warnings-$$compiler-$$type >/dev/null; \
	    echo "== $$compiler $$type"; \
	    cmake --build --preset warnings-$$compiler-$$type -j $(JOBS); \
	done; done

install: build
	cmake --install build --prefix $(PREFIX)

# build-deb/talkmill_VERSION_ARCH.deb: what make install installs, under /usr.
deb:
	scripts/install-deps.sh $(DEB_PACKAGES)
	cmake --preset deb
	cmake --build --preset deb -j $(JOBS)
	cpack --preset deb

# The playground in build-web/site/: index.html with its script, worker and
# wasm, to be served; playground.html, the same page in one file to open
# from disk. emscripten's tools find their Node.js modules (acorn) under
# /usr/share/nodejs, where a Node.js not Debian's does not look.
web:
	scripts/install-deps.sh $(WEB_PACKAGES)
	command -v npm >/dev/null || scripts/install-deps.sh npm
	cmake --preset web
	+NODE_PATH=/usr/share/nodejs cmake --build --preset web $(BUILD_JOBS)
	cd web && npm ci --no-audit --no-fund --loglevel=error
	node web/build.mjs build-web/src/web build-web/site

# The page in headless Chromium against the programs built natively, the
# program run under libfaketime; a screenshot of it is kept in build-web/.
web-test: web
	scripts/install-deps.sh $(WEB_TEST_PACKAGES)
	cmake --preset release
	+cmake --build --preset release --target talkmill talkmill-check $(BUILD_JOBS)
	/usr/bin/python3 tests/web/playground_test.py --site build-web/site --talkmill build/talkmill \
	    --checker build/talkmill-check --screenshot build-web/playground.png $(if $(JUNIT),--junit $(JUNIT))

bench:
	scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run.sh build-bench
	$(MAKE) --no-print-directory web
	scripts/install-deps.sh $(WEB_TEST_PACKAGES)
	/usr/bin/python3 bench/web_bench.py --site build-web/site --build build-bench

format:
	clang-format -i src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h bench/*.c bench/*.cpp bench/*.h fuzz/*.cpp fuzz/*.h

clean:
	rm -rf build build-test build-sanitize build-fuzz build-bench build-deb build-warnings build-web $(TEST_REPORT)
