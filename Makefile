# The two commands: `make run` starts Quillet under Wine, `make test` runs the
# whole suite. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_WIN = cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
CTEST_ARGS ?=

.PHONY: setup build run screenshot test test-windows test-native native-asan native-tsan fuzz bench clean

setup:
	@scripts/setup

build: setup
	@[ -f $(BUILD)/CMakeCache.txt ] || $(CMAKE_WIN) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-quillet $(BUILD)

# Regenerates the README's picture: a headless run on a virtual display.
screenshot: build
	env -u DISPLAY scripts/run-quillet $(BUILD)
	mkdir -p docs && cp $(BUILD)/screenshot.png docs/screenshot.png

test-windows: build
	cd $(BUILD) && ctest --output-on-failure $(CTEST_ARGS)

native-asan: setup
	@[ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUILLET_SANITIZE=address,undefined >/dev/null
	cmake --build build-asan -j $(JOBS)

native-tsan: setup
	@[ -f build-tsan/CMakeCache.txt ] || cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUILLET_SANITIZE=thread >/dev/null
	cmake --build build-tsan -j $(JOBS)

test-native: native-asan native-tsan
	cd build-asan && ctest --output-on-failure $(CTEST_ARGS)
	cd build-tsan && ctest --output-on-failure -L concurrent $(CTEST_ARGS)

test: test-native test-windows

# libFuzzer targets with ASan+UBSan, each run for FUZZ_SECONDS (default 60);
# ends with one summary line per target. `make fuzz FUZZ_SECONDS=600`.
FUZZ_SECONDS ?= 60
fuzz: setup
	@[ -f build-fuzz/CMakeCache.txt ] || cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQUILLET_SANITIZE=address,undefined -DQUILLET_FUZZING=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Benchmarks against baselines measured in the same run, printed as one table:
# the portable code natively (Release, no sanitizers), start-up under Wine.
bench: BENCH_NATIVE ?= build-bench
# Start-up is compared with a minimal program built the same way, in the
# ordinary Windows build.
bench: BENCH_WIN ?= $(BUILD)
bench: setup
	@[ -f $(BENCH_NATIVE)/CMakeCache.txt ] || cmake -S . -B $(BENCH_NATIVE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
	cmake --build $(BENCH_NATIVE) -j $(JOBS) --target benchmarks
	@[ -f $(BENCH_WIN)/CMakeCache.txt ] || cmake -S . -B $(BENCH_WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
	cmake --build $(BENCH_WIN) -j $(JOBS) --target quillet_stage startup_baseline
	python3 bench/report.py --native $(BENCH_NATIVE) --win $(BENCH_WIN) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles build-asan build-tsan build-fuzz build-bench
