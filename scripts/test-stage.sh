#!/usr/bin/env bash
# Runs one stage of `make test` beside the others: its output goes out line by
# line as it comes, each line led by the stage's name, without ctest's start
# lines and closing summaries (the verdict after every stage says it all once).
# Its exit status goes to REPORT_DIR/NAME.status; it always succeeds itself,
# so that the other stages run to their end.
# Usage: scripts/test-stage.sh REPORT_DIR NAME COMMAND...
set -uo pipefail
report=${1:?usage: scripts/test-stage.sh REPORT_DIR NAME COMMAND...}
name=${2:?usage: scripts/test-stage.sh REPORT_DIR NAME COMMAND...}
shift 2
mkdir -p "$report"
began=$SECONDS
prefix=$(printf '%-8s | ' "$name")
# The prefix as sed replacement text, its own slashes, & and backslashes escaped.
replacement=$(printf "%s" "$prefix" | sed 's/[\/&]/\\&/g')

"$@" 2>&1 | sed -u -E \
    -e '/^$/d' \
    -e '/^ *Start +[0-9]+: /d' \
    -e '/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/d' \
    -e '/^Total Test time \(real\) = /d' \
    -e '/^The following tests (did not run|FAILED):$/d' \
    -e '/^	+ *[0-9]+ - .* \([^()]*\)$/d' \
    -e '/^Errors while running CTest$/d' \
    -e '/^Output from these tests are in: /d' \
    -e '/^Use "--rerun-failed --output-on-failure" to re-run the failed cases verbosely\.$/d' \
    -e "s/^/$replacement/"
status=${PIPESTATUS[0]}
echo "$status" >"$report/$name.status"
if [ "$status" -eq 0 ]; then
    echo "${prefix}finished in $((SECONDS - began)) s"
else
    echo "${prefix}failed in $((SECONDS - began)) s (exit status $status)"
fi
exit 0
