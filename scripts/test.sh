#!/usr/bin/env bash
# Runs every test: the C++ core suite (plain, under ASan+UBSan and under TSan), then the
# Python suite on the regular build, on the free-threaded build, and on the free-threaded
# build with the interpreter lock forced off (PYTHON_GIL=0).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$REPO_ROOT"

bash "$REPO_ROOT/scripts/setup.sh" || die "set-up failed"

tools="$VENV_ROOT/cp313/bin"
jobs="$(nproc)"

# core_suite DIR CMAKE_ARGS... : configure, build and run the GoogleTest suite.
core_suite() {
    local dir="$REPO_ROOT/build/$1"; shift
    "$tools/cmake" -S "$REPO_ROOT" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$tools/ninja" \
        -DTABULON_BUILD_MODULE=OFF -DTABULON_BUILD_TESTS=ON "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; die "configuring $dir failed"; }
    "$tools/cmake" --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 \
        || { tail -60 "$dir.build.log"; die "building $dir failed"; }
}

mkdir -p "$REPO_ROOT/build"
log "C++ core tests"
core_suite core-release -DCMAKE_BUILD_TYPE=Release
"$tools/ctest" --test-dir "$REPO_ROOT/build/core-release" --output-on-failure -j "$jobs" \
    || die "C++ core tests failed"

log "C++ core tests under ASan+UBSan"
core_suite core-asan -DCMAKE_BUILD_TYPE=Debug -DTABULON_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$REPO_ROOT/build/core-asan/tabulon_core_tests" --gtest_brief=1 \
    || die "C++ core tests failed under ASan+UBSan"

log "C++ core tests under TSan"
core_suite core-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R "$REPO_ROOT/build/core-tsan/tabulon_core_tests" --gtest_brief=1 \
    || die "C++ core tests failed under TSan"

run_pytest() {
    local label="$1" venv="$2"; shift 2
    log "Python tests: $label"
    local rc=0
    (cd "$REPO_ROOT" && "$@" "$VENV_ROOT/$venv/bin/python" -m pytest -q -p no:cacheprovider tests) || rc=$?
    [ "$rc" -eq 0 ] || die "Python tests failed: $label (exit $rc)"
}

run_pytest "CPython 3.13" cp313 env
run_pytest "free-threaded CPython 3.13t" cp313t env
run_pytest "free-threaded CPython 3.13t with PYTHON_GIL=0" cp313t env PYTHON_GIL=0

log "all tests passed"
