# A thin front end over CMake. `make run` and `make test` set up everything
# they need on a fresh Debian 12 machine.
JOBS := $(shell nproc 2>/dev/null || echo 2)
BUILD_PACKAGES := cmake make g++ libgtest-dev nlohmann-json3-dev
TEST_PACKAGES := $(BUILD_PACKAGES) faketime valgrind clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine

.PHONY: all run test unit-test sanitize-test fuzz-test bench install format clean

all: build/talkmill

build/talkmill: FORCE
	scripts/install-deps.sh $(BUILD_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target talkmill

# Prints 20 phrases from the sample data file.
run: build/talkmill
	cd examples && ../build/talkmill

# Every test: the suite (with the programs' runs under valgrind too), the
# suite again under ASan and UBSan, and each fuzz target for FUZZ_SECONDS.
test:
	scripts/install-deps.sh $(TEST_PACKAGES)
	$(MAKE) unit-test sanitize-test fuzz-test

unit-test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALKMILL_WERROR=ON \
	    -DTALKMILL_MEMCHECK=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

sanitize-test:
	CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTALKMILL_WERROR=ON -DTALKMILL_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

fuzz-test:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTALKMILL_WERROR=ON -DTALKMILL_FUZZ=ON -DTALKMILL_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench:
	scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALKMILL_TESTS=OFF -DTALKMILL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bench/run.sh build-bench

install: build/talkmill
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

format:
	clang-format -i src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h bench/*.cpp fuzz/*.cpp fuzz/*.h

clean:
	rm -rf build build-test build-sanitize build-fuzz build-bench

FORCE:
