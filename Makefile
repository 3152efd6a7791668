# The two commands: `make run` starts Quillet under Wine, `make test` runs the
# whole suite. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
# Each build tree is a configure preset of CMakePresets.json (windows, asan,
# tsan, fuzz, coverage, bench); an IDE opens the same ones.
configure = [ -f $(2)/CMakeCache.txt ] || cmake --preset $(1) -B $(2) >/dev/null
CTEST_ARGS ?=

.PHONY: setup build stage run screenshot test test-windows test-native native-asan native-tsan \
        package test-package fuzz coverage bench clean

setup:
	@scripts/setup

build: setup
	@$(call configure,windows,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# Only the program a user gets (build/app), none of the tests.
stage: setup
	@$(call configure,windows,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS) --target quillet_stage

# The release artefacts in $(BUILD)/dist: the installer, the portable archive
# and SHA256SUMS. Signed with a key in a token (QUILLET_SIGN_PKCS11_KEY) or a
# PKCS#12 file (QUILLET_SIGN_PKCS12), time-stamped by QUILLET_SIGN_TIMESTAMP_URL;
# with a feed key (QUILLET_FEED_KEY_PEM or QUILLET_FEED_PKCS11_KEY) also the
# channel's signed update feed (docs/releasing.md).
package: stage
	packaging/build-packages $(BUILD)/app $(BUILD)/dist

# Builds packages signed with throwaway keys (a SoftHSM2 token, a PKCS#12
# file) and time-stamped by a local authority, checks the installer's tables,
# and installs, upgrades, runs and uninstalls them under Wine in a prefix of
# their own.
test-package: stage
	packaging/test-packages $(BUILD)

run: build
	scripts/run-quillet $(BUILD)

# Regenerates the README's picture: a headless run on a virtual display.
screenshot: build
	env -u DISPLAY scripts/run-quillet $(BUILD)
	mkdir -p docs && cp $(BUILD)/screenshot.png docs/screenshot.png

test-windows: build
	cd $(BUILD) && ctest --output-on-failure $(CTEST_ARGS)

native-asan: setup
	@$(call configure,asan,build-asan)
	cmake --build build-asan -j $(JOBS)

native-tsan: setup
	@$(call configure,tsan,build-tsan)
	cmake --build build-tsan -j $(JOBS)

test-native: native-asan native-tsan
	cd build-asan && ctest --output-on-failure $(CTEST_ARGS)
	cd build-tsan && ctest --output-on-failure -L concurrent $(CTEST_ARGS)

test: test-native test-windows

# libFuzzer targets with ASan+UBSan, each run for FUZZ_SECONDS (default 60);
# ends with one summary line per target. `make fuzz FUZZ_SECONDS=600`.
FUZZ_SECONDS ?= 60
fuzz: setup
	@$(call configure,fuzz,build-fuzz)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# How much of each decoder the native unit tests and the committed fuzz
# corpora reach: one line per decoding source file (the list is in
# scripts/coverage), then the total; the HTML report in build-coverage/html/.
# Fails when a test fails or a file falls below the goal.
coverage: setup
	@$(call configure,coverage,build-coverage)
	cmake --build build-coverage -j $(JOBS)
	scripts/coverage build-coverage $(CTEST_ARGS)

# Benchmarks against baselines measured in the same run, printed as one table:
# the portable code natively (Release, no sanitizers), start-up and the
# updater under Wine. One group alone: make bench BENCH_ARGS="--only update"
# (or native, startup).
bench: BENCH_NATIVE ?= build-bench
# Start-up is compared with a minimal program built the same way, in the
# ordinary Windows build.
bench: BENCH_WIN ?= $(BUILD)
bench: setup
	@$(call configure,bench,$(BENCH_NATIVE))
	cmake --build $(BENCH_NATIVE) -j $(JOBS) --target benchmarks
	@$(call configure,windows,$(BENCH_WIN))
	cmake --build $(BENCH_WIN) -j $(JOBS) --target quillet_stage startup_baseline startup_imports_baseline \
	  startup_host_baseline download_baseline quillet_update_bench_link quillet_update_test_helper \
	  msiexec_stand_in
	python3 bench/report.py --native $(BENCH_NATIVE) --win $(BENCH_WIN) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles build-asan build-tsan build-fuzz build-bench \
	       build-coverage
