#!/usr/bin/env bash
# make test's stages, one after the other, each configured again first (so
# that a tool installed since the last configuration, MinGW-w64 for the Wine
# test above all, is found), built and run through ctest; the last lines say
# what ran: each stage with its test count, whether the Windows build ran
# under Wine, and the arm64 build. Stops at the first stage that fails,
# after the same lines for the stages so far.
#   run-tests.sh   (the Makefile sets BUILD, ASAN_BUILD, TSAN_BUILD,
#                   FUZZ_BUILD, ARM64_BUILD, JOBS; TESTS narrows every
#                   stage's ctest to the tests whose names match it)
set -uo pipefail

jobs=${JOBS:-$(nproc)}
filter=()
[ -n "${TESTS:-}" ] && filter=(-R "$TESTS")
summary=()

finish() {
    echo
    echo "make test: $1"
    for line in "${summary[@]}"; do echo "  $line"; done
    if [ -n "${TESTS:-}" ]; then echo "  (only the tests matching \"$TESTS\")"; fi
}

failed() {
    finish "FAILED in the $1 stage"
    exit 1
}

# configure DIR CMAKE_ARGS...: configures DIR again, whatever it held.
configure() {
    local dir=$1
    shift
    mkdir -p "$dir" && cmake -S . -B "$dir" "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log"
        return 1
    }
}

# run_ctest NAME DIR CTEST_ARGS...: runs ctest in DIR, adds "NAME: N tests"
# (and the skipped ones) to the summary; its log in DIR/ctest.log.
run_ctest() {
    local name=$1 dir=$2
    shift 2
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "${filter[@]}" "$@") 2>&1 | tee "$dir/ctest.log"
    local status=${PIPESTATUS[0]}
    local total skipped
    total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
    skipped=$(grep -c '(Skipped)$' "$dir/ctest.log")
    local line
    total=${total:-0}
    line=$(printf '%-11s %s test' "$name" "$total")
    [ "$total" -eq 1 ] || line+=s
    [ "$skipped" -gt 0 ] && line+=", $skipped of them skipped (their reasons above)"
    [ "$status" -eq 0 ] || line+=": FAILED"
    summary+=("$line")
    return "$status"
}

# The Windows build under Wine: part of the Release stage, said on a line of
# its own.
wine_line() {
    local log=$1/ctest.log
    if grep -q ' windows_wine .*Passed' "$log"; then
        summary+=("$(printf '%-11s %s' Wine 'yes: the Windows build ran under Wine and passed')")
    elif grep -q ' windows_wine .*Skipped' "$log"; then
        summary+=("$(printf '%-11s %s' Wine 'no: skipped (the reason is in its output above)')")
    elif grep -q ' windows_wine ' "$log"; then
        summary+=("$(printf '%-11s %s' Wine 'no: the test failed')")
    else
        summary+=("$(printf '%-11s %s' Wine 'no: not among the tests run')")
    fi
}

configure "$BUILD" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$BUILD" -j "$jobs" || failed Release
run_ctest Release "$BUILD"
status=$?
wine_line "$BUILD"
[ "$status" -eq 0 ] || failed Release

configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=address,undefined &&
    cmake --build "$ASAN_BUILD" -j "$jobs" || failed ASan+UBSan
run_ctest ASan+UBSan "$ASAN_BUILD" -L sanitize || failed ASan+UBSan

configure "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread &&
    cmake --build "$TSAN_BUILD" -j "$jobs" || failed TSan
run_ctest TSan "$TSAN_BUILD" -L tsan || failed TSan

configure "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON &&
    cmake --build "$FUZZ_BUILD" -j "$jobs" --target velmora_fuzzers || failed fuzz
run_ctest fuzz "$FUZZ_BUILD" -L fuzz || failed fuzz

configure "$ARM64_BUILD" -DCMAKE_BUILD_TYPE=Release -DVELMORA_LIBRARIES_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE=tools/aarch64-linux-gnu.cmake &&
    cmake --build "$ARM64_BUILD" -j "$jobs" --target velmora_app velmora_main || failed arm64
summary+=("$(printf '%-11s %s' arm64 'built (the libraries, cross-compiled; not run)')")

finish "every stage passed"
exit 0
