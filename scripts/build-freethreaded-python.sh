#!/usr/bin/env bash
# Builds the free-threaded CPython 3.13 once per machine into the cache directory,
# from the pristine upstream tarball inside Debian's source package. Reused when present.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_args=(--disable-gil "--prefix=$FT_PREFIX")
if [ -x "$FT_PREFIX/bin/python3.13t" ] && configured_with "$FT_PREFIX/bin/python3.13t" -- "${configure_args[@]}"; then
    exit 0
fi

ensure_apt_packages build-essential pkg-config xz-utils libssl-dev zlib1g-dev libffi-dev \
    libbz2-dev liblzma-dev libsqlite3-dev libreadline-dev libncurses-dev uuid-dev \
    debian-archive-keyring

log "building free-threaded CPython 3.13 into $FT_PREFIX (a few minutes, once per machine)"
tarball="$(cpython_source_tarball)" || die "could not fetch the CPython source"
work="$CACHE_DIR/ft-build"
rm -rf "$work"
mkdir -p "$work/src"
tar -xJf "$tarball" -C "$work/src" --strip-components=1 || die "unpacking $tarball failed"

(
    cd "$work/src"
    ./configure "${configure_args[@]}" >"$work/configure.log" 2>&1 \
        || { tail -30 "$work/configure.log"; exit 1; }
    make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
    make install >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
) || die "building the free-threaded CPython failed (logs in $work)"

"$FT_PREFIX/bin/python3.13t" -c '
import sys, sysconfig
assert sysconfig.get_config_var("Py_GIL_DISABLED") == 1, "not a free-threaded build"
assert not sys._is_gil_enabled(), "GIL enabled at start"
' || die "the built interpreter is not free-threaded"
rm -rf "$work"
log "free-threaded CPython ready: $FT_PREFIX/bin/python3.13t"
