#!/usr/bin/env bash
# Checks that each program is built hardened as a distribution builds it: a
# position-independent executable, its relocations made read-only after a
# start-up that binds every symbol (GNU_RELRO and BIND_NOW), and stack
# protectors (a reference to __stack_chk_fail).
# Usage: scripts/check-hardening.sh PROGRAM...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/check-hardening.sh PROGRAM..." >&2; exit 2; }
status=0
for program in "$@"; do
    header=$(readelf -hW "$program")
    dynamic=$(readelf -dW "$program")
    segments=$(readelf -lW "$program")
    symbols=$(readelf --dyn-syms -W "$program")
    missing=()
    { grep -Eq '^ *Type: +DYN ' <<<"$header" && grep -Eq '\(FLAGS_1\) .* PIE( |$)' <<<"$dynamic"; } ||
        missing+=("PIE")
    grep -Eq '^ *GNU_RELRO ' <<<"$segments" || missing+=("GNU_RELRO")
    grep -Eq '\(FLAGS\) .* BIND_NOW( |$)' <<<"$dynamic" || missing+=("BIND_NOW")
    grep -Eq ' __stack_chk_fail(@|$)' <<<"$symbols" || missing+=("stack protector")
    if [ ${#missing[@]} -eq 0 ]; then
        echo "check-hardening: $program: PIE, GNU_RELRO, BIND_NOW, stack protector"
    else
        echo "check-hardening: $program: no $(IFS=,; echo "${missing[*]}" | sed 's/,/, no /g')" >&2
        status=1
    fi
done
exit "$status"
