#!/usr/bin/env bash
# Checks an installed talkmill: both programs and man pages are there, both
# programs are hardened (scripts/check-hardening.sh), and the installed
# talkmill prints 20 phrases from a copy of the installed sample, which
# talkmill-check --strict passes.
# Usage: scripts/check-installed.sh PREFIX   (the directory holding bin/ and share/)
set -euo pipefail
prefix=$(cd "${1:?usage: scripts/check-installed.sh PREFIX}" && pwd)
scripts=$(cd "$(dirname "$0")" && pwd)
phrases=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-installed: $prefix: $*" >&2; exit 1; }

for file in bin/talkmill bin/talkmill-check; do
    [ -x "$prefix/$file" ] || fail "no program $file"
done
"$scripts/check-hardening.sh" "$prefix/bin/talkmill" "$prefix/bin/talkmill-check" ||
    fail "the programs are not hardened"
for page in talkmill talkmill-check; do
    gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null ||
        [ -f "$prefix/share/man/man1/$page.1" ] || fail "no man page $page.1"
done
cp "$prefix/share/talkmill/talkmill.dat" "$work/" || fail "no sample data file"

cd "$work"
status=0
"$prefix/bin/talkmill" >out 2>err || status=$?
[ "$status" -eq 0 ] || fail "talkmill exited $status: $(cat err)"
[ ! -s err ] || fail "talkmill wrote to standard error: $(cat err)"
newlines=$(tr -cd '\n' <out | wc -c)
printed=$(grep -c . out || true)
[ "$newlines" -eq "$phrases" ] && [ "$printed" -eq "$phrases" ] ||
    fail "talkmill printed $printed phrases on $newlines lines, not $phrases"
"$prefix/bin/talkmill-check" --strict >check.out 2>&1 ||
    fail "talkmill-check --strict failed on the sample: $(cat check.out)"
echo "check-installed: $prefix: both programs, man pages and the sample work"
