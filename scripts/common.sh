# Shared helpers for the set-up, test and demo scripts (sourced, not run).
set -euo pipefail

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE_DIR="${TABULON_CACHE_DIR:-$HOME/.cache/tabulon}"
FT_PREFIX="$CACHE_DIR/cpython-3.13t"
VENV_ROOT="$REPO_ROOT/.venv"

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf '\033[31mERROR: %s\033[0m\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are missing; a no-op when all are present.
ensure_apt_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q >/dev/null || die "apt-get update failed"
    as_root apt-get install -y -q --no-upgrade --no-install-recommends "${missing[@]}" \
        || die "apt-get install failed for: ${missing[*]}"
}

# Boost >= 1.81 for boost::unordered_flat_map: Debian 12 names it libboost1.81-dev,
# later releases ship a new enough libboost-dev. (Decided from the release, not from
# apt-cache, which knows nothing before the first apt-get update.)
boost_package() {
    local codename=""
    codename="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
    if [ "$codename" = "bookworm" ] || dpkg-query -W -f='${Status}' libboost1.81-dev 2>/dev/null | grep -q "install ok installed"; then
        echo libboost1.81-dev
    else
        echo libboost-dev
    fi
}

# A real CPython 3.13 (regular build); the pyenv shim may have no version selected.
find_python313() {
    local candidate
    for candidate in "${TABULON_PYTHON:-}" $HOME/.pyenv/versions/3.13.*/bin/python3.13 \
                     /usr/bin/python3.13 /usr/local/bin/python3.13; do
        [ -n "$candidate" ] && [ -x "$candidate" ] || continue
        if "$candidate" -c 'import sys, sysconfig; sys.exit(0 if sys.version_info[:2] >= (3, 13) and not sysconfig.get_config_var("Py_GIL_DISABLED") else 1)' 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# configured_with COMMAND... -- ARG...: whether the interpreter that COMMAND runs was
# configured with exactly these arguments (its CONFIG_ARGS). A cached interpreter is kept
# only while this holds, so that a changed recipe builds it anew.
configured_with() {
    local command=()
    while [ "$1" != "--" ]; do command+=("$1"); shift; done
    shift
    "${command[@]}" -c 'import shlex, sys, sysconfig
sys.exit(shlex.split(sysconfig.get_config_var("CONFIG_ARGS") or "") != sys.argv[1:])' "$@" 2>/dev/null
}

# cpython_source_tarball: prints the path of the python3.13 upstream tarball from Debian
# trixie's source package (the pristine source, without Debian's patches), downloaded once
# per machine into $CACHE_DIR/sources.
cpython_source_tarball() {
    local sources="$CACHE_DIR/sources"
    local tarball
    tarball="$(ls "$sources"/python3.13_*.orig.tar.xz 2>/dev/null | head -1 || true)"
    if [ -n "$tarball" ]; then echo "$tarball"; return 0; fi
    local work="$CACHE_DIR/source-fetch"
    rm -rf "$work"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/download" "$sources"
    local archive_uri=""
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
    APT_CONFIG="$work/apt/apt.conf" apt-get update -q >/dev/null || die "apt-get update for the CPython source package failed"
    chown -R _apt "$work/download" 2>/dev/null || true
    (cd "$work/download" && APT_CONFIG="$work/apt/apt.conf" apt-get source --download-only -q python3.13/trixie >/dev/null) \
        || die "downloading the python3.13 source package failed"
    tarball="$(ls "$work"/download/python3.13_*.orig.tar.xz 2>/dev/null | head -1 || true)"
    [ -n "$tarball" ] || die "no python3.13 orig tarball in the source package"
    mv "$tarball" "$sources/"
    rm -rf "$work"
    ls "$sources"/python3.13_*.orig.tar.xz | head -1
}
