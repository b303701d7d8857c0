#!/usr/bin/env bash
# Builds the free-threaded CPython 3.13 once per machine into the cache directory,
# from the pristine upstream tarball inside Debian's source package. Reused when present.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -x "$FT_PREFIX/bin/python3.13t" ] && \
   "$FT_PREFIX/bin/python3.13t" -c 'import sysconfig, sys; sys.exit(0 if sysconfig.get_config_var("Py_GIL_DISABLED") == 1 else 1)' 2>/dev/null; then
    exit 0
fi

ensure_apt_packages build-essential pkg-config xz-utils libssl-dev zlib1g-dev libffi-dev \
    libbz2-dev liblzma-dev libsqlite3-dev libreadline-dev libncurses-dev uuid-dev \
    debian-archive-keyring

log "building free-threaded CPython 3.13 into $FT_PREFIX (a few minutes, once per machine)"
work="$CACHE_DIR/ft-build"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/download"

archive_uri=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    archive_uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
fi
if [ -z "$archive_uri" ] && [ -f /etc/apt/sources.list ]; then
    archive_uri="$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
fi
[ -n "$archive_uri" ] || die "could not find the Debian archive URI in the apt sources"

echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive_uri trixie main" \
    > "$work/apt/sources.list"
cat > "$work/apt/apt.conf" <<CONF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
CONF
export APT_CONFIG="$work/apt/apt.conf"
apt-get update -q >/dev/null || die "apt-get update for the CPython source package failed"
chown -R _apt "$work/download" 2>/dev/null || true
(cd "$work/download" && apt-get source --download-only -q python3.13/trixie >/dev/null) \
    || die "downloading the python3.13 source package failed"
unset APT_CONFIG

tarball="$(ls "$work"/download/python3.13_*.orig.tar.xz 2>/dev/null | head -1)"
[ -n "$tarball" ] || die "no python3.13 orig tarball in the source package"
mkdir -p "$work/src"
tar -xJf "$tarball" -C "$work/src" --strip-components=1 || die "unpacking $tarball failed"

(
    cd "$work/src"
    ./configure --disable-gil --prefix="$FT_PREFIX" >"$work/configure.log" 2>&1 \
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
