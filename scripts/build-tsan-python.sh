#!/usr/bin/env bash
# Builds a thread-sanitized free-threaded CPython 3.13 (clang) once per machine into the
# cache directory, for running the thread tests with the interpreter lock off under TSan.
# Reuses the upstream tarball of Debian's source package, kept in $CACHE_DIR/sources.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TSAN_PREFIX="$CACHE_DIR/cpython-3.13t-tsan"
# Kernels with many bits of mmap randomness break TSan's fixed memory layout.
no_aslr() { setarch "$(uname -m)" -R "$@"; }
# The thread tests need only the interpreter and the standard library's extension modules:
# no pip (the stage takes pytest from the free-threaded venv) and no test modules (the C
# ones, and Lib/test, whose bytecode the install would compile three times under TSan).
configure_args=(--disable-gil --with-thread-sanitizer --without-ensurepip --disable-test-modules
                "--prefix=$TSAN_PREFIX" CC=clang-14 CXX=clang++-14)

# CPython's own suppressions for the races it knows of in its free-threaded build.
suppressions() {
    local tarball="$1"
    [ -s "$TSAN_PREFIX/tsan-suppressions.txt" ] && return 0
    tar -xJOf "$tarball" --wildcards '*/Tools/tsan/suppressions_free_threading.txt' \
        > "$TSAN_PREFIX/tsan-suppressions.txt" || die "no TSan suppressions in $tarball"
}

if [ -x "$TSAN_PREFIX/bin/python3.13t" ] && \
   configured_with no_aslr "$TSAN_PREFIX/bin/python3.13t" -- "${configure_args[@]}"; then
    [ -s "$TSAN_PREFIX/tsan-suppressions.txt" ] && exit 0
    built=1
fi
built="${built:-0}"

ensure_apt_packages build-essential pkg-config xz-utils libssl-dev zlib1g-dev libffi-dev \
    libbz2-dev liblzma-dev libsqlite3-dev libreadline-dev libncurses-dev uuid-dev \
    debian-archive-keyring clang-14 libclang-rt-14-dev


tarball="$(cpython_source_tarball)" || die "could not fetch the CPython source"
if [ "$built" -eq 1 ]; then
    suppressions "$tarball"
    exit 0
fi
log "building TSan free-threaded CPython 3.13 into $TSAN_PREFIX (slow, once per machine)"
work="$CACHE_DIR/tsan-build"
rm -rf "$work"
mkdir -p "$work/src"
tar -xJf "$tarball" -C "$work/src" --strip-components=1 || die "unpacking $tarball failed"

(
    cd "$work/src"
    # The build runs the new interpreter (module checks, bytecode), so it runs without ASLR.
    no_aslr ./configure "${configure_args[@]}" >"$work/configure.log" 2>&1 \
        || { tail -30 "$work/configure.log"; exit 1; }
    log "configured (${SECONDS}s)"
    TSAN_OPTIONS=report_bugs=0 no_aslr make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
    log "compiled (${SECONDS}s)"
    # Nothing of an interpreter built by another recipe may stay behind.
    rm -rf "$TSAN_PREFIX"
    TSAN_OPTIONS=report_bugs=0 no_aslr make install >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
) || die "building the TSan CPython failed (logs in $work)"

no_aslr "$TSAN_PREFIX/bin/python3.13t" -c '
import sys, sysconfig
assert sysconfig.get_config_var("Py_GIL_DISABLED") == 1, "not a free-threaded build"
' || die "the built TSan interpreter does not run"
rm -rf "$work"
suppressions "$tarball"
log "TSan free-threaded CPython ready: $TSAN_PREFIX/bin/python3.13t (built in ${SECONDS}s)"
