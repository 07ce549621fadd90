# A thin front end over the CMake presets of CMakePresets.json: each target
# configures, builds and tests with the preset of its name. `make run` and
# `make test` set up everything they need on a fresh Debian 12 machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# libacl and libattr keep a file's ACL and extended attributes when --fix replaces it.
BUILD_PACKAGES := cmake make g++ nlohmann-json3-dev libacl1-dev libattr1-dev
# faketime replays the run of a seed: the README's example and the checker's notes.
RUN_PACKAGES := faketime
# The playground: Debian's emscripten, and Node.js for the page's bundle;
# its tests drive Debian's Chromium through chromium-driver.
WEB_PACKAGES := cmake make emscripten nodejs nlohmann-json3-dev
WEB_TEST_PACKAGES := $(WEB_PACKAGES) g++ $(RUN_PACKAGES) libfaketime chromium chromium-driver \
    python3-selenium
TEST_PACKAGES := $(BUILD_PACKAGES) $(RUN_PACKAGES) libgtest-dev libfaketime valgrind clang \
    libclang-rt-14-dev bash-completion patch vim neovim emacs-nox elpa-eglot pre-commit acl attr \
    devscripts $(WEB_TEST_PACKAGES)
DEB_PACKAGES := $(BUILD_PACKAGES) dpkg-dev debhelper devscripts
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine
FUZZ_SECONDS ?= 60
# make test's stages, the targets STAGE-test, and where their results go.
TEST_STAGES := fuzz unit sanitize web
TEST_REPORT := build-report
PREFIX ?= /usr/local
# make warnings builds the presets warnings-COMPILER-TYPE of these.
WARNING_COMPILERS := gcc clang
WARNING_BUILD_TYPES := debug release relwithdebinfo
# A value as one shell word whatever it holds (blanks, ';', quotes): in single
# quotes, each of its own single quotes closed, escaped and reopened.
quote = '$(subst ','\'',$(1))'

.PHONY: all build run test $(TEST_STAGES:%=test-stage-%) unit-test sanitize-test fuzz-test web-test warnings install deb bench format clean web

all: build

# Both programs, the package's copyright file and changelog; needs only cmake and a compiler.
build:
	scripts/install-deps.sh $(BUILD_PACKAGES)
	cmake --preset release
	cmake --build --preset release -j $(call quote,$(JOBS))

# Prints 20 phrases from the sample data file, and nothing else once the
# packages are there: the build's lines are shown only when it fails.
run:
	@scripts/install-deps.sh $(BUILD_PACKAGES) $(RUN_PACKAGES)
	@scripts/quietly.sh $(MAKE) --no-print-directory build
	@cd examples && ../build/talkmill

# Every test: the suite (with the programs' runs under valgrind too), the
# suite again under ASan and UBSan, and each fuzz target for FUZZ_SECONDS,
# and the playground in headless Chromium, all side by side: their builds
# share JOBS job slots, and the fuzzers
# and the suites' longest tests leave most cores free. Each stage's lines go
# out as they come, led by its name; the last line is the verdict over all.
test:
	@scripts/install-deps.sh $(TEST_PACKAGES)
	@rm -rf $(call quote,$(TEST_REPORT))
	@$(MAKE) -j $(call quote,$(JOBS)) --no-print-directory $(TEST_STAGES:%=test-stage-%)
	@scripts/test-verdict.sh $(call quote,$(TEST_REPORT)) $(TEST_STAGES)

$(TEST_STAGES:%=test-stage-%): test-stage-%:
	+@scripts/test-stage.sh $(call quote,$(TEST_REPORT)) $* $(MAKE) --no-print-directory $*-test \
	    $(call quote,JUNIT=$(CURDIR)/$(TEST_REPORT)/$*.xml)

# Under make -j the builds take their job slots from make; run alone, JOBS each.
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(call quote,$(JOBS)))
# JUNIT=file: a stage also writes its tests' results there.
JUNIT_OPTION = $(if $(JUNIT),--output-junit $(call quote,$(JUNIT)))

# The suite, with the programs' runs again under valgrind (preset test), and
# under the sanitizers (preset sanitize).
unit-test: PRESET := test
sanitize-test: PRESET := sanitize
unit-test sanitize-test:
	cmake --preset $(PRESET)
	+cmake --build --preset $(PRESET) $(BUILD_JOBS)
	ctest --preset $(PRESET) -j $(call quote,$(JOBS)) $(JUNIT_OPTION)

fuzz-test:
	cmake --preset fuzz
	+cmake --build --preset fuzz $(BUILD_JOBS)
	fuzz/run.sh build-fuzz $(call quote,$(FUZZ_SECONDS)) $(if $(JUNIT),$(call quote,$(JUNIT)))

# The tests built with warnings as errors by both compilers in all three
# build types, in build-warnings/.
warnings:
	scripts/install-deps.sh $(TEST_PACKAGES)
	set -e; for compiler in $(WARNING_COMPILERS); do for type in $(WARNING_BUILD_TYPES); do \
	    cmake --preset warnings-$$compiler-$$type >/dev/null; \
	    echo "== $$compiler $$type"; \
	    cmake --build --preset warnings-$$compiler-$$type -j $(call quote,$(JOBS)); \
	done; done

install: build
	cmake --install build --prefix $(call quote,$(PREFIX))

# build-deb/talkmill_VERSION_ARCH.deb: what make install installs, under /usr,
# built by debhelper from debian/ in a copy of the tree, so that
# dpkg-buildpackage leaves the package and its records in build-deb/.
deb:
	scripts/install-deps.sh $(DEB_PACKAGES)
	rm -rf build-deb
	mkdir -p build-deb/talkmill
	tar -c --exclude='./build*' --exclude=./.git --exclude=./web/node_modules -f - . | \
	    tar -x -C build-deb/talkmill -f -
	cd build-deb/talkmill && dpkg-buildpackage -us -uc -b -j$(call quote,$(JOBS))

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
	    --checker build/talkmill-check --screenshot build-web/playground.png $(if $(JUNIT),--junit $(call quote,$(JUNIT)))

bench:
	scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(call quote,$(JOBS))
	bench/run.sh build-bench
	$(MAKE) --no-print-directory web
	scripts/install-deps.sh $(WEB_TEST_PACKAGES)
	/usr/bin/python3 bench/web_bench.py --site build-web/site --build build-bench

format:
	clang-format -i src/*/*.cpp src/*/*.h src/check/*/*.cpp src/check/*/*.h tests/*.cpp tests/*.h bench/*.c bench/*.cpp bench/*.h fuzz/*.cpp fuzz/*.h

clean:
	rm -rf build build-test build-sanitize build-fuzz build-bench build-deb build-warnings build-web $(call quote,$(TEST_REPORT))
