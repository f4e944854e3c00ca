# make run   install what is missing, build in Release, run the benchmark
# make test  the same set-up, then build and run every test through ctest:
#            all tests in Release, the "sanitize" ones again under
#            AddressSanitizer + UndefinedBehaviorSanitizer (leaks included),
#            the "tsan" ones under ThreadSanitizer, and the libFuzzer targets
#            (a clang build) for a minute each, and the libraries
#            cross-compiled for arm64, where the x86-only loops are left out.
#            Its last lines say what ran: each stage with its test count,
#            whether the Windows build ran under Wine, the arm64 build.
# make windows  cross-compile the program for 64-bit Windows with MinGW-w64:
#            $(WINDOWS_BUILD)/bin/velmora.exe with its images and scripts,
#            and the download for Windows users, $(WINDOWS_BUILD)/velmora-windows.zip.
BUILD ?= build/release
ASAN_BUILD ?= build/asan
TSAN_BUILD ?= build/tsan
FUZZ_BUILD ?= build/fuzz
ARM64_BUILD ?= build/arm64
WINDOWS_BUILD ?= build/windows
JOBS ?= $(shell nproc)
ARGS ?=
TESTS ?=

.PHONY: run test build windows deps deps-test deps-windows

deps:
	@tools/setup-deps.sh build

deps-test:
	@tools/setup-deps.sh test

deps-windows:
	@tools/setup-deps.sh windows

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=platform/windows/mingw-w64-x86_64.cmake

windows: deps-windows $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./run-benchmark.sh $(ARGS)

# Every stage is configured again (tools/run-tests.sh), so that what
# deps-test installed since an earlier configuration (MinGW-w64 and Wine for
# the Wine test) is found. TESTS=REGEX runs only the tests matching it.
test: deps-test
	@BUILD=$(BUILD) ASAN_BUILD=$(ASAN_BUILD) TSAN_BUILD=$(TSAN_BUILD) FUZZ_BUILD=$(FUZZ_BUILD) \
	  ARM64_BUILD=$(ARM64_BUILD) JOBS=$(JOBS) TESTS="$(TESTS)" tools/run-tests.sh
