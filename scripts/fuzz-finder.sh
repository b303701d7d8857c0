#!/usr/bin/env bash
# The Python-side fuzzer: tests/fuzz/fuzz_finder.py under atheris against a module built
# with clang (ASan+UBSan and libFuzzer coverage), on the regular CPython 3.13.
#   fuzz-finder.sh LIBFUZZER_LIMIT     e.g. -runs=10000000 or -max_total_time=5
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$REPO_ROOT"

limit="${1:--runs=10000000}"
venv="$VENV_ROOT/cp313"
tools="$venv/bin"
[ -x "$tools/cmake" ] || bash "$REPO_ROOT/scripts/setup.sh" --regular || die "set-up failed"
if ! "$tools/python" -c 'import atheris' >/dev/null 2>&1; then
    log "installing atheris into $venv"
    # atheris builds its libFuzzer from the clang it is told of when no wheel fits.
    CLANG_BIN="$(command -v clang-14)" CC=clang-14 CXX=clang++-14 \
        "$tools/python" -m pip install -q --disable-pip-version-check atheris || die "installing atheris failed"
fi

build="$REPO_ROOT/build/module-fuzz"
# UBSan without the vptr and function checks: atheris's preloaded runtime (made by a newer
# clang) has neither the C++ part the vptr check needs nor clang 14's function-check handler.
CXX=clang++-14 "$tools/cmake" -S "$REPO_ROOT" -B "$build" -G Ninja -DCMAKE_MAKE_PROGRAM="$tools/ninja" \
    -DPython_EXECUTABLE="$tools/python" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTABULON_SANITIZE="address,fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="-fsanitize=undefined -fno-sanitize=vptr,function -fno-sanitize-recover=undefined" \
    >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; die "configuring $build failed"; }
"$tools/cmake" --build "$build" -j "$(nproc)" >"$build.build.log" 2>&1 \
    || { tail -60 "$build.build.log"; die "building $build failed"; }
rm -rf "$build/pkg" && mkdir -p "$build/pkg"
cp -r "$REPO_ROOT/python/tabulon" "$build/pkg/" && cp "$build"/_tabulon*.so "$build/pkg/tabulon/"

atheris_dir="$("$tools/python" -c 'import atheris; print(atheris.path())')"
seeds="$REPO_ROOT/tests/fuzz/corpus/finder"
work="$REPO_ROOT/build/fuzz/corpus/finder"
mkdir -p "$work" "$seeds" "$REPO_ROOT/build/fuzz/artifacts"
log "fuzzing finder ($limit)"
# The interpreter leaks by design at exit, so leak detection stays off here; the C++
# library is preloaded too so that the sanitizer finds the real exception functions.
PYTHONPATH="$build/pkg" LD_PRELOAD="$atheris_dir/asan_with_fuzzer.so $(clang++-14 -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$tools/python" "$REPO_ROOT/tests/fuzz/fuzz_finder.py" "$limit" -print_final_stats=1 \
        -artifact_prefix="$REPO_ROOT/build/fuzz/artifacts/finder-" "$work" "$seeds" \
        >"$REPO_ROOT/build/fuzz/finder.log" 2>&1 \
    || { tail -40 "$REPO_ROOT/build/fuzz/finder.log"; die "fuzz target finder failed"; }
grep -E "stat::number_of_executed_units" "$REPO_ROOT/build/fuzz/finder.log" | sed "s/^/    finder: /" >&2
