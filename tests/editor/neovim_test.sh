#!/usr/bin/env bash
# Neovim, headless, as an author's editor: its built-in client, set up by
# contrib/nvim's require("talkmill").setup(), against talkmill-check --lsp on a
# file with mistakes, driven by the setup's keys; what it saw, compared exactly.
# Usage: tests/editor/neovim_test.sh TALKMILL_CHECK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$(realpath "${1:?usage: neovim_test.sh TALKMILL_CHECK}")
command -v nvim >/dev/null || { echo "neovim_test: nvim is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The setup's command names talkmill-check: the build's, found on PATH.
mkdir "$dir/bin"
ln -s "$checker" "$dir/bin/talkmill-check"
cd "$dir"
# Text of four and two bytes before the placeholders: one and two UTF-16
# units less than bytes, so that positions counted in bytes would miss.
printf '%s\n' '?The 😀 [animal] sleeps.' '?A «[anmal]» wakes.' '*animal' 'cat' 'dog' >talkmill.dat
# Nothing of the user's: no configuration, plugins, state or logs outside dir.
status=0
env PATH="$dir/bin:$PATH" REPORT="$dir/report" HOME="$dir" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state" XDG_CACHE_HOME="$dir/cache" \
    XDG_CONFIG_DIRS="$dir/config" XDG_DATA_DIRS="$dir/data" \
    timeout --kill-after=5 60 \
    nvim --headless --clean -n --cmd "set runtimepath^=$here/../../contrib/vim,$here/../../contrib/nvim" \
    --cmd "luafile $here/neovim_client.lua" talkmill.dat \
    </dev/null >"$dir/stdout" 2>"$dir/stderr" || status=$?
# The error's note rides in its message, the clock's seed and time in it made plain.
# The server was started as talkmill-check, the name the note's command gives.
tab=$'\t'
expected="filetype talkmill
diagnostic 2:6-2:13 1 unknown class [anmal] in phrase 1; did you mean [animal]?
ends 65536 of 65536 runs; the next is seed SEED at TIME UTC: talkmill-check --preview SEED DIR/talkmill.dat
definition 3:2 *animal
hover [animal], line 3: 2 words / - cat: printed 32678 times in the 65536 runs / - dog: printed 32905 times in the 65536 runs
reference 1:12 ?The 😀 [animal] sleeps.
reference 3:2 *animal
lenses 1 2 distinct phrases | 2 1 distinct phrase
phrases 32905${tab}0${tab}The 😀 dog sleeps. / 32678${tab}0${tab}The 😀 cat sleeps.
actions replace [anmal] with [animal]
line 2 now ?A «[animal]» wakes.
diagnostics after the fix 0
lenses after the fix 1 2 distinct phrases | 2 2 distinct phrases
after the rename ?The 😀 [beast] sleeps. / ?A «[beast]» wakes. / *beast / cat / dog
server exit 0"
seen=$(sed -E -e "s|$dir|DIR|g" \
    -e 's/seed [0-9]+ at [0-9-]+ [0-9:]+ UTC/seed SEED at TIME UTC/' \
    -e 's/--preview [0-9]+ /--preview SEED /' "$dir/report" 2>/dev/null || true)
if [ "$status" != 0 ] || [ "$seen" != "$expected" ]; then
    echo "neovim_test: Neovim ended with status $status and saw" >&2
    cat "$dir/report" >&2 2>/dev/null || echo "(no report)" >&2
    echo "neovim_test: expected" >&2
    echo "$expected" >&2
    cat "$dir/stdout" "$dir/stderr" "$dir"/cache/nvim/lsp.log >&2 2>/dev/null || true
    exit 1
fi
echo "neovim_test: diagnostics, and the keys for a definition, hover, references, a code lens, a quick fix and a rename as expected"
