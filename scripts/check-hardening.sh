#!/usr/bin/env bash
# Checks that each program is built hardened as a distribution builds it, with
# devscripts' hardening-check: position-independent, stack protectors,
# relocations read-only after a start-up that binds every symbol, and checked
# C library calls. Two of its checks cannot hold here: Debian 12's C library
# start files carry no control-flow marking, so no program linked on it has
# one; and talkmill makes no C library call whose buffer size the compiler
# knows, so it has no checked call to find.
# Usage: scripts/check-hardening.sh PROGRAM...
#   TALKMILL_UNFORTIFIED=1: the programs were built without checked calls
#   (Debug, the sanitizers' builds)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/check-hardening.sh PROGRAM..." >&2; exit 2; }
"$(dirname "$0")/install-deps.sh" devscripts
status=0
for program in "$@"; do
    checks=(--nocfprotection)
    if [ "$(basename "$program")" = talkmill ] || [ -n "${TALKMILL_UNFORTIFIED:-}" ]; then
        checks+=(--nofortify)
    fi
    hardening-check "${checks[@]}" "$program" || status=1
done
exit "$status"
