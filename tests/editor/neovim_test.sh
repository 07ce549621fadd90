#!/usr/bin/env bash
# Neovim, headless, as an author's editor: its built-in client against
# talkmill-check --lsp on a file with mistakes; what it saw, compared exactly.
# Usage: tests/editor/neovim_test.sh TALKMILL_CHECK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$(realpath "${1:?usage: neovim_test.sh TALKMILL_CHECK}")
command -v nvim >/dev/null || { echo "neovim_test: nvim is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf '%s\n' '?The [animal] sleeps.' '?A [anmal] wakes.' '*animal' 'cat' 'dog' >talkmill.dat
TALKMILL_CHECK="$checker" REPORT="$dir/report" HOME="$dir" XDG_CONFIG_HOME="$dir" \
    XDG_DATA_HOME="$dir" XDG_STATE_HOME="$dir" timeout 60 \
    nvim --headless --clean -n -c "luafile $here/neovim_client.lua" talkmill.dat \
    </dev/null >/dev/null 2>"$dir/stderr" || true
expected="diagnostic 2:5 1 unknown class [anmal] in phrase 1; did you mean [animal]?
definition 3:1 *animal
action replace [anmal] with [animal]
line 2 now ?A [animal] wakes.
diagnostics after the fix 0"
if [ "$(cat "$dir/report" 2>/dev/null)" != "$expected" ]; then
    echo "neovim_test: Neovim saw" >&2
    cat "$dir/report" >&2 2>/dev/null || echo "(no report)" >&2
    echo "neovim_test: expected" >&2
    echo "$expected" >&2
    cat "$dir/stderr" >&2
    exit 1
fi
echo "neovim_test: diagnostics, definition and a quick fix as expected"
