#!/usr/bin/env bash
# Runs the report example: builds a multi-sheet report, searches it and writes its JSON
# and a styled .xlsx file (out/report.json, out/report.xlsx).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$REPO_ROOT/scripts/setup.sh" --regular || die "set-up failed"
cd "$REPO_ROOT"
"$VENV_ROOT/cp313/bin/python" "$REPO_ROOT/examples/report.py" "$@"
