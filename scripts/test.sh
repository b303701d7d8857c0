#!/usr/bin/env bash
# Runs every test: the C++ core suite (plain, under ASan+UBSan and under TSan), the Python
# suite on the regular build, on the free-threaded build, and on the free-threaded build
# with the interpreter lock forced off (PYTHON_GIL=0); then both Python suites against a
# module built with ASan+UBSan, the thread tests on a thread-sanitized free-threaded
# interpreter, a short run of every fuzz target, and short soak and leak runs; and builds
# the documentation site.
#   test.sh           everything
#   test.sh --quick   the plain core suite, the Python suite on the regular build and the
#                     documentation site
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$REPO_ROOT"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ "$quick" -eq 1 ]; then
    bash "$REPO_ROOT/scripts/setup.sh" --regular || die "set-up failed"
else
    bash "$REPO_ROOT/scripts/setup.sh" || die "set-up failed"
fi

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

run_pytest() {
    local label="$1" venv="$2"; shift 2
    log "Python tests: $label"
    local rc=0
    (cd "$REPO_ROOT" && "$@" "$VENV_ROOT/$venv/bin/python" -m pytest -q -p no:cacheprovider tests) || rc=$?
    [ "$rc" -eq 0 ] || die "Python tests failed: $label (exit $rc)"
}

# The documentation site, built strictly (a broken link or reference fails) into a
# temporary folder; its cookbook examples run in the Python suite.
build_docs() {
    log "documentation site"
    local site rc=0
    site="$(mktemp -d)"
    # Not --quiet: it would hide the warnings that strict mode counts.
    (cd "$REPO_ROOT" && NO_MKDOCS_2_WARNING=1 "$tools/mkdocs" build --strict --site-dir "$site") \
        >"$REPO_ROOT/build/docs.log" 2>&1 || rc=$?
    rm -rf "$site"
    [ "$rc" -eq 0 ] || { grep -v '^INFO' "$REPO_ROOT/build/docs.log"; die "the documentation site does not build (mkdocs build --strict)"; }
}

mkdir -p "$REPO_ROOT/build"
log "C++ core tests"
core_suite core-release -DCMAKE_BUILD_TYPE=Release
"$tools/ctest" --test-dir "$REPO_ROOT/build/core-release" --output-on-failure -j "$jobs" \
    || die "C++ core tests failed"

if [ "$quick" -eq 1 ]; then
    run_pytest "CPython 3.13" cp313 env
    build_docs
    log "quick tests passed"
    exit 0
fi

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

run_pytest "CPython 3.13" cp313 env
build_docs
run_pytest "free-threaded CPython 3.13t" cp313t env
run_pytest "free-threaded CPython 3.13t with PYTHON_GIL=0" cp313t env PYTHON_GIL=0

# sanitized_module PYTHON NAME CMAKE_ARGS... : builds the module for the interpreter
# into build/NAME and stages an importable package in build/NAME/pkg; prints its path.
sanitized_module() {
    local python="$1" dir="$REPO_ROOT/build/$2"; shift 2
    # Without address randomisation: CMake runs the interpreter, which may be a TSan build.
    setarch "$(uname -m)" -R "$tools/cmake" -S "$REPO_ROOT" -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$tools/ninja" \
        -DPython_EXECUTABLE="$python" -DTABULON_BUILD_MODULE=ON "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; die "configuring $dir failed"; }
    "$tools/cmake" --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 \
        || { tail -60 "$dir.build.log"; die "building $dir failed"; }
    rm -rf "$dir/pkg"
    mkdir -p "$dir/pkg"
    cp -r "$REPO_ROOT/python/tabulon" "$dir/pkg/"
    cp "$dir"/_tabulon*.so "$dir/pkg/tabulon/"
    echo "$dir/pkg"
}

# The interpreters are not instrumented: the runtime is preloaded, with the C++ library
# so that the sanitizer finds the real exception functions. Leak checking is off because
# the interpreter keeps much of its memory until the process ends.
asan_env=(LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0:suppressions=$REPO_ROOT/scripts/asan-suppressions.txt"
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
for venv in cp313 cp313t; do
    log "building the module for $venv with ASan+UBSan"
    pkg="$(sanitized_module "$VENV_ROOT/$venv/bin/python" "module-asan-$venv" -DCMAKE_BUILD_TYPE=Debug -DTABULON_SANITIZE=address,undefined)" \
        || die "building the ASan+UBSan module for $venv failed"
    gil=()
    [ "$venv" = cp313t ] && gil=(PYTHON_GIL=0)
    run_pytest "$venv, module under ASan+UBSan" "$venv" env PYTHONPATH="$pkg" "${asan_env[@]}" "${gil[@]}"
done

log "thread tests on a TSan-built free-threaded CPython"
bash "$REPO_ROOT/scripts/build-tsan-python.sh" || die "could not provide the TSan CPython"
tsan_python="$CACHE_DIR/cpython-3.13t-tsan/bin/python3.13t"
no_aslr() { setarch "$(uname -m)" -R "$@"; }
pkg="$(CXX=clang++-14 sanitized_module "$tsan_python" module-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_SANITIZE=thread)" \
    || die "building the TSan module failed"
# pytest and its helpers are pure Python: the free-threaded venv's copies serve (same ABI).
ft_site="$("$VENV_ROOT/cp313t/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')"
log "Python thread tests: TSan CPython 3.13t with PYTHON_GIL=0"
(cd "$REPO_ROOT" && PYTHONPATH="$pkg:$ft_site" PYTHON_GIL=0 \
    TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:suppressions=$CACHE_DIR/cpython-3.13t-tsan/tsan-suppressions.txt" \
    no_aslr "$tsan_python" -m pytest -q -p no:cacheprovider \
        tests/test_readable_threads.py tests/test_writing_threads.py tests/test_exit.py) \
    || die "Python thread tests failed under TSan"

log "fuzz targets, briefly"
bash "$REPO_ROOT/scripts/fuzz.sh" --seconds 5 || die "fuzzing found a fault"

log "soak and leak checks, briefly"
PYTHON_GIL=0 "$VENV_ROOT/cp313t/bin/python" "$REPO_ROOT/tests/stress/soak.py" --seconds 10 \
    || die "the soak run failed"
"$VENV_ROOT/cp313/bin/python" "$REPO_ROOT/tests/stress/leaks.py" --calls 20000 \
    || die "the leak check failed"

log "all tests passed"
