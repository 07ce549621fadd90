# A thin front end over CMake. `make run` and `make test` set up everything
# they need on a fresh Debian 12 machine.
JOBS := $(shell nproc 2>/dev/null || echo 2)
BUILD_PACKAGES := cmake make g++ libgtest-dev
TEST_PACKAGES := $(BUILD_PACKAGES) faketime
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine

.PHONY: all run test bench install clean

all: build/talkmill

build/talkmill: FORCE
	scripts/install-deps.sh $(BUILD_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target talkmill

# Prints 20 phrases from the sample data file.
run: build/talkmill
	cd examples && ../build/talkmill

# Builds with warnings as errors and runs every test.
test:
	scripts/install-deps.sh $(TEST_PACKAGES)
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALKMILL_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench:
	scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALKMILL_TESTS=OFF -DTALKMILL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bench/run.sh build-bench

install: build/talkmill
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build build-test build-bench

FORCE:
