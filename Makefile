# make run   install what is missing, build in Release, run the benchmark
# make test  the same set-up, then build and run every test through ctest:
#            all tests in Release, the "sanitize" ones again under
#            AddressSanitizer + UndefinedBehaviorSanitizer (leaks included),
#            the "tsan" ones under ThreadSanitizer, and the libFuzzer targets
#            (a clang build) for a minute each, and the libraries
#            cross-compiled for arm64, where the x86-only loops are left out.
# make windows  cross-compile the program for 64-bit Windows with MinGW-w64:
#            $(WINDOWS_BUILD)/bin/velmora.exe with its images and scripts.
BUILD ?= build/release
ASAN_BUILD ?= build/asan
TSAN_BUILD ?= build/tsan
FUZZ_BUILD ?= build/fuzz
ARM64_BUILD ?= build/arm64
WINDOWS_BUILD ?= build/windows
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test build windows deps deps-test deps-windows

deps:
	@tools/setup-deps.sh build

deps-test:
	@tools/setup-deps.sh test

deps-windows:
	@tools/setup-deps.sh windows

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=address,undefined

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON

$(ARM64_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELMORA_LIBRARIES_ONLY=ON \
	  -DCMAKE_TOOLCHAIN_FILE=tools/aarch64-linux-gnu.cmake

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=platform/windows/mingw-w64-x86_64.cmake

windows: deps-windows $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./run-benchmark.sh $(ARGS)

test: deps-test $(BUILD)/CMakeCache.txt $(ASAN_BUILD)/CMakeCache.txt $(TSAN_BUILD)/CMakeCache.txt \
      $(FUZZ_BUILD)/CMakeCache.txt $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L sanitize
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L tsan
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmora_fuzzers
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target velmora_app velmora_main
