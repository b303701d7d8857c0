#!/usr/bin/env bash
# Runs the benchmarks against the peers (pure Python, openpyxl, pandas, orjson, .xlsx writers) on the
# regular build and prints ratios. Optional argument: a benchmark name (writing, reading).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$REPO_ROOT/scripts/setup.sh" --regular || die "set-up failed"
venv="$VENV_ROOT/cp313"
stamp="$venv/.bench-requirements.sha256"
wanted="$(sha256sum "$REPO_ROOT/requirements-bench.txt" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    log "installing benchmark peers into $venv"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --prefer-binary \
        -r "$REPO_ROOT/requirements-bench.txt" || die "installing requirements-bench.txt failed"
    echo "$wanted" > "$stamp"
fi
cd "$REPO_ROOT"
"$venv/bin/python" "$REPO_ROOT/bench/run.py" "$@"
