# A thin front end over CMake. `make run` and `make test` set up everything
# they need on a fresh Debian 12 machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_PACKAGES := cmake make g++ nlohmann-json3-dev
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev libfaketime valgrind clang libclang-rt-14-dev
DEB_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
WARNING_COMPILERS := g++ clang++
WARNING_BUILD_TYPES := Debug Release RelWithDebInfo

.PHONY: all build run test unit-test sanitize-test fuzz-test warnings install deb bench format clean

all: build

# Both programs and the compressed man pages; needs only cmake and a compiler.
build:
	scripts/install-deps.sh $(BUILD_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

# Prints 20 phrases from the sample data file.
run: build
	cd examples && ../build/talkmill

# Every test: the suite (with the programs' runs under valgrind too), the
# suite again under ASan and UBSan, and each fuzz target for FUZZ_SECONDS,
# all three side by side: their builds share JOBS job slots, and the fuzzers
# and the suites' longest tests leave most cores free.
test:
	scripts/install-deps.sh $(TEST_PACKAGES)
	$(MAKE) -j $(JOBS) --output-sync=target fuzz-test unit-test sanitize-test

# Under make -j the builds take their job slots from make; run alone, JOBS each.
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))

unit-test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALKMILL_WERROR=ON \
	    -DTALKMILL_TESTS=ON -DTALKMILL_MEMCHECK=ON
	+cmake --build build-test $(BUILD_JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

sanitize-test:
	cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTALKMILL_WERROR=ON -DTALKMILL_TESTS=ON -DTALKMILL_SANITIZE=ON
	+cmake --build build-sanitize $(BUILD_JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

fuzz-test:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTALKMILL_WERROR=ON -DTALKMILL_FUZZ=ON
	+cmake --build build-fuzz $(BUILD_JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The tests built with warnings as errors by both compilers in all three
# build types, in build-warnings/.
warnings:
	scripts/install-deps.sh $(TEST_PACKAGES)
	set -e; for compiler in $(WARNING_COMPILERS); do for type in $(WARNING_BUILD_TYPES); do \
	    dir=build-warnings/$$compiler-$$type; \
	    cmake -S . -B $$dir -DCMAKE_CXX_COMPILER=$$compiler -DCMAKE_BUILD_TYPE=$$type \
	        -DTALKMILL_WERROR=ON -DTALKMILL_TESTS=ON >/dev/null; \
	    echo "== $$compiler $$type"; \
	    cmake --build $$dir -j $(JOBS); \
	done; done

install: build
	cmake --install build --prefix $(PREFIX)

# build-deb/talkmill_VERSION_ARCH.deb: both programs, their man pages and the sample.
deb:
	scripts/install-deps.sh $(DEB_PACKAGES)
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB

bench:
	scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALKMILL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bench/run.sh build-bench

format:
	clang-format -i src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h bench/*.c bench/*.cpp bench/*.h fuzz/*.cpp fuzz/*.h

clean:
	rm -rf build build-test build-sanitize build-fuzz build-bench build-deb build-warnings
