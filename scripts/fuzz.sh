#!/usr/bin/env bash
# Builds the libFuzzer targets (every core/tests/fuzz/fuzz_*.cpp, clang with ASan+UBSan)
# and runs them on their corpora (core/tests/fuzz/corpus/<name>/), plus the Python-side
# Finder fuzzer (tests/fuzz/fuzz_finder.py) on a clang-built module under atheris.
#   fuzz.sh                      every target for 10^7 executions (long; by hand)
#   fuzz.sh --seconds N          every target for N seconds (the test command's short run)
#   fuzz.sh --runs N [NAME...]   the named targets (value_parser, finder, ...) for N executions
# New inputs go to build/fuzz/corpus/<name>/ (the repository's corpus is only read);
# a crash leaves its input in build/fuzz/artifacts/ and fails the script.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$REPO_ROOT"

limit="-runs=10000000"
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) limit="-max_total_time=$2"; shift 2 ;;
        --runs) limit="-runs=$2"; shift 2 ;;
        *) break ;;
    esac
done
wanted=("$@")

tools="$VENV_ROOT/cp313/bin"
[ -x "$tools/cmake" ] || bash "$REPO_ROOT/scripts/setup.sh" --regular || die "set-up failed"
command -v clang++-14 >/dev/null || ensure_apt_packages clang-14 libclang-rt-14-dev llvm-14

build="$REPO_ROOT/build/fuzz"
mkdir -p "$build/artifacts"
CXX=clang++-14 "$tools/cmake" -S "$REPO_ROOT" -B "$build" -G Ninja -DCMAKE_MAKE_PROGRAM="$tools/ninja" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_BUILD_MODULE=OFF -DTABULON_BUILD_FUZZ=ON \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; die "configuring the fuzz targets failed"; }
"$tools/cmake" --build "$build" -j "$(nproc)" >"$build.build.log" 2>&1 \
    || { tail -60 "$build.build.log"; die "building the fuzz targets failed"; }

selected() {
    [ ${#wanted[@]} -eq 0 ] && return 0
    local w
    for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
    return 1
}

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "$build"/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name="$(basename "$target")"; name="${name#fuzz_}"
    selected "$name" || continue
    seeds="$REPO_ROOT/core/tests/fuzz/corpus/$name"
    work="$build/corpus/$name"
    mkdir -p "$work" "$seeds"
    log "fuzzing $name ($limit)"
    "$target" "$limit" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" \
        >"$build/$name.log" 2>&1 || { tail -40 "$build/$name.log"; die "fuzz target $name failed"; }
    grep -E "stat::number_of_executed_units" "$build/$name.log" | sed "s/^/    $name: /" >&2
done

if selected finder; then
    bash "$REPO_ROOT/scripts/fuzz-finder.sh" "$limit" || die "the Finder fuzzer failed"
fi
