#!/usr/bin/env bash
# Runs a command with its output held back: shown, on standard error, only
# when the command fails, whose exit status it then ends with.
# Usage: scripts/quietly.sh COMMAND...
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/quietly.sh COMMAND..." >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
[ "$status" -eq 0 ] || cat "$log" >&2
exit "$status"
