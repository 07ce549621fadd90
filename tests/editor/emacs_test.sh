#!/usr/bin/env bash
# Emacs in batch as an author's editor: contrib/emacs/talkmill-mode.el's mode
# and faces, M-x compile with talkmill-check.el, and eglot (Debian's
# elpa-eglot) against talkmill-check --lsp on a file with a mistake; what it
# saw, compared exactly.
# Usage: tests/editor/emacs_test.sh TALKMILL_CHECK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$(realpath "${1:?usage: emacs_test.sh TALKMILL_CHECK}")
command -v emacs >/dev/null || { echo "emacs_test: emacs is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The mode's eglot entry names talkmill-check: the build's, found on PATH.
mkdir "$dir/bin"
ln -s "$checker" "$dir/bin/talkmill-check"
mkdir "$dir/work"
cd "$dir/work"
# Text of one and two UTF-16 units more than characters before the
# placeholders, so that positions counted in characters or bytes would miss.
printf '%s\n' '?The 😀 [animal] sleeps.' '?A «[anmal]» wakes.' '*animal' 'cat' 'dog' >talkmill.dat
printf '%s\n' '; a comment' '?The [animal] near [Place and [x' '*animal ' 'otter' '  *verb' \
    ' waits' '* boat' 'ferry  ' 'salt; pepper' '?Fog; then [ boat]' \
    '?[a[b] and [[x]]' >more.talkmill
cp more.talkmill other.dat
printf '%s\n' '?[anmal] [animal]' '*animal' '' 'cat' >broken.dat
# Debian's site start-up, which puts elpa-eglot on the load path, and
# nothing of the user's.
status=0
env PATH="$dir/bin:$PATH" HOME="$dir" LC_ALL=C.UTF-8 TALKMILL_MODE="$here/../../contrib/emacs/talkmill-mode.el" \
    TALKMILL_CHECK_EL="$here/../../contrib/emacs/talkmill-check.el" REPORT="$dir/report" timeout --kill-after=5 60 \
    emacs --batch --no-init-file -l "$here/emacs_client.el" \
    </dev/null >"$dir/stdout" 2>"$dir/stderr" || status=$?
expected="mode talkmill.dat talkmill-mode
mode more.talkmill talkmill-mode
mode other.dat fundamental-mode
comment-start ;
faces 1 {; a comment}comment
faces 2 {?}keyword {The }nil {[animal]}variable-name { near }nil {[Place and [x}talkmill-mistake
faces 3 {*}keyword {animal}type { }talkmill-mistake
faces 4 {otter}string
faces 5 {  *verb}talkmill-mistake
faces 6 { }talkmill-mistake {waits}string
faces 7 {*}keyword { }talkmill-mistake {boat}type
faces 8 {ferry}string {  }talkmill-mistake
faces 9 {salt; pepper}string
faces 10 {?}keyword {Fog; then }nil {[ boat]}variable-name
faces 11 {?}keyword {[a[b]}variable-name { and }nil {[[x]}variable-name {]}nil
commented *verb / ; waits
uncommented *verb /  waits
compile broken.dat:1 2
compile broken.dat:1 0
compile broken.dat:3 1
compile broken.dat:3 1
compile broken.dat:4 1
server talkmill-check
diagnostic 2:5-2:12 eglot-error talkmill-check [unknown-class]: unknown class [anmal] in phrase 1; did you mean [animal]?
ends 65536 of 65536 runs; the next is seed SEED at TIME UTC: CHECKER --preview SEED DIR/talkmill.dat
actions replace [anmal] with [animal]
after the fix ?The 😀 [animal] sleeps. / ?A «[animal]» wakes. / *animal / cat / dog
diagnostics after the fix 0
after the rename ?The 😀 [beast] sleeps. / ?A «[beast]» wakes. / *beast / cat / dog
server exit 0"
seen=$(sed -E -e "s|$dir/work|DIR|g" -e "s|$dir/bin/talkmill-check|CHECKER|g" \
    -e 's/seed [0-9]+ at [0-9-]+ [0-9:]+ UTC/seed SEED at TIME UTC/' \
    -e 's/--preview [0-9]+ /--preview SEED /' "$dir/report" 2>/dev/null || true)
if [ "$status" != 0 ] || [ "$seen" != "$expected" ]; then
    echo "emacs_test: Emacs ended with status $status and saw" >&2
    cat "$dir/report" >&2 2>/dev/null || echo "(no report)" >&2
    echo "emacs_test: expected" >&2
    echo "$expected" >&2
    diff <(echo "$expected") <(echo "$seen") >&2 || true
    cat "$dir/stdout" "$dir/stderr" >&2 2>/dev/null || true
    exit 1
fi
echo "emacs_test: mode, faces, compile, diagnostics, a quick fix and a rename as expected"
