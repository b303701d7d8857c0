#!/usr/bin/env bash
# Installs what the demo and the tests need: Debian packages, the free-threaded CPython
# (built once per machine into the cache), a virtual environment per interpreter with
# the Python packages, and the tabulon package itself. Idempotent; quick when all is there.
#   setup.sh            both interpreter builds
#   setup.sh --regular  only the regular build (enough for the demo)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

want_free_threaded=1
[ "${1:-}" = "--regular" ] && want_free_threaded=0

ensure_apt_packages build-essential pkg-config libpcre2-dev libgtest-dev "$(boost_package)" \
    libdeflate-dev zlib1g-dev libexpat1-dev libre2-dev clang-14 libclang-rt-14-dev llvm-14 libreoffice-calc-nogui poppler-utils

regular_python="$(find_python313 || true)"
if [ -z "$regular_python" ]; then
    # Debian 13 packages CPython 3.13; elsewhere a pyenv build is expected.
    ensure_apt_packages python3.13 python3.13-dev python3.13-venv
    regular_python="$(find_python313 || true)"
fi
[ -n "$regular_python" ] || die "no CPython 3.13 found (looked in ~/.pyenv/versions/3.13.*, /usr/bin); set TABULON_PYTHON"
# Debian's interpreter needs its headers and venv module as separate packages.
case "$regular_python" in
    /usr/bin/*) ensure_apt_packages python3.13-dev python3.13-venv ;;
esac

if [ "$want_free_threaded" -eq 1 ]; then
    bash "$REPO_ROOT/scripts/build-freethreaded-python.sh" || die "could not provide the free-threaded CPython"
fi

# venv NAME INTERPRETER: a virtual environment with the dev requirements, reused when its
# interpreter works and the requirements file has not changed since the last install.
make_venv() {
    local name="$1" interpreter="$2"
    local venv="$VENV_ROOT/$name"
    if ! "$venv/bin/python" -c 'import sys' >/dev/null 2>&1; then
        log "creating virtual environment $venv"
        rm -rf "$venv"
        "$interpreter" -m venv "$venv" || die "could not create $venv"
    fi
    local stamp="$venv/.requirements.sha256"
    local wanted
    wanted="$(sha256sum "$REPO_ROOT/requirements-dev.txt" | cut -d' ' -f1)"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
        log "installing Python packages into $venv"
        "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip \
            || die "pip upgrade failed in $venv"
        # Packages without a wheel for the free-threaded interpreter are tagged in the file.
        local requirements="$REPO_ROOT/requirements-dev.txt"
        if [ "$name" = cp313t ]; then
            requirements="$venv/requirements-free-threaded.txt"
            grep -v 'regular-build-only' "$REPO_ROOT/requirements-dev.txt" > "$requirements"
        fi
        "$venv/bin/python" -m pip install -q --disable-pip-version-check --prefer-binary -r "$requirements" \
            || die "installing requirements-dev.txt failed in $venv"
        echo "$wanted" > "$stamp"
    fi
    # The cluster example's packages, from wheels only: where a build has none (the
    # free-threaded one may not), its test is skipped rather than the set-up failed.
    local cluster_stamp="$venv/.requirements-cluster.sha256"
    wanted="$(sha256sum "$REPO_ROOT/requirements-cluster.txt" | cut -d' ' -f1)"
    if [ "$(cat "$cluster_stamp" 2>/dev/null)" != "$wanted" ]; then
        "$venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: \
            -r "$REPO_ROOT/requirements-cluster.txt" \
            || { log "the cluster example's packages do not install into $venv: its test will be skipped"
                 "$venv/bin/python" -m pip uninstall -q -y dask distributed >/dev/null 2>&1 || true; }
        echo "$wanted" > "$cluster_stamp"
    fi
}

# Builds and installs tabulon into a venv; CMake reuses build/<wheel tag>, so an
# unchanged tree rebuilds nothing.
install_package() {
    local venv="$VENV_ROOT/$1"
    log "building and installing tabulon into $venv"
    PATH="$venv/bin:$PATH" "$venv/bin/python" -m pip install -q --disable-pip-version-check \
        --no-build-isolation --no-deps --force-reinstall "$REPO_ROOT" \
        || die "building tabulon failed for $venv"
}

make_venv cp313 "$regular_python"
install_package cp313
if [ "$want_free_threaded" -eq 1 ]; then
    make_venv cp313t "$FT_PREFIX/bin/python3.13t"
    install_package cp313t
fi
