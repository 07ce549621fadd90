#!/usr/bin/env bash
# Checks an installed talkmill: both programs, hardened
# (scripts/check-hardening.sh), the man pages naming the files where they were
# installed and the checker's version, the editor, CI and shell files and the
# licence and changelog are there, vim and Neovim take talkmill.dat for a
# data file and list its findings after :compiler talkmill-check and :make,
# and the installed talkmill prints 20 phrases from a copy of the installed
# sample, which talkmill-check --strict passes.
# Usage: scripts/check-installed.sh PREFIX [INSTALLED_AS]
#   PREFIX: the directory holding bin/ and share/; INSTALLED_AS: the prefix the
#   files were installed for, when they were moved (a package's /usr)
set -euo pipefail
prefix=$(cd "${1:?usage: scripts/check-installed.sh PREFIX [INSTALLED_AS]}" && pwd)
installed_as=${2:-$prefix}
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
version=$("$prefix/bin/talkmill-check" --version) || fail "talkmill-check --version failed"
version=${version#talkmill-check }
for page in talkmill.1 talkmill-check.1 talkmill.dat.5; do
    section=man${page##*.}
    text=$(gzip -dc "$prefix/share/man/$section/$page.gz" 2>/dev/null ||
        cat "$prefix/share/man/$section/$page" 2>/dev/null) || fail "no man page $page"
    grep -qxF ".ds datadir $installed_as/share" <<<"$text" ||
        fail "man page $page does not name its files under $installed_as/share"
    th_version=$(sed -n '1s/^\.TH .* "talkmill \([^"]*\)" .*/\1/p' <<<"$text")
    [ "$th_version" = "$version" ] ||
        fail "man page $page is of version '$th_version', talkmill-check of $version"
    if command -v groff >/dev/null; then
        # Each file on a line of its own; the prefix may hold blanks.
        files=$(groff -man -Tascii -rLL=200n -P-c -P-b -P-u <<<"$text" 2>/dev/null |
            sed -n '/^FILES/,/^SEE ALSO/s/^ *\(\/.*[^ ]\) *$/\1/p')
        [ -n "$files" ] || fail "man page $page names no installed file in FILES"
        while read -r file; do
            [ -e "$prefix/${file#"$installed_as"/}" ] ||
                fail "man page $page names $file, which is not installed"
        done <<<"$files"
    fi
done
for file in share/{vim/vimfiles,nvim/site}/compiler/talkmill-check.vim \
    share/{vim/vimfiles,nvim/site}/{ftdetect,ftplugin,syntax}/talkmill.vim \
    share/nvim/site/lua/talkmill.lua \
    share/talkmill/talkmill-check.el share/talkmill/talkmill-mode.el \
    share/talkmill/talkmill-check-matcher.json share/bash-completion/completions/talkmill-check; do
    [ -s "$prefix/$file" ] || fail "no $file"
done
# A package carries the licence and changelog in Debian's forms.
if [ "$installed_as" = "$prefix" ]; then
    docs=(LICENSE CHANGELOG.md)
else
    docs=(copyright changelog.gz)
fi
for file in "${docs[@]}"; do
    [ -s "$prefix/share/doc/talkmill/$file" ] || fail "no share/doc/talkmill/$file"
done
# Each editor that is here takes talkmill.dat for a data file, with its
# syntax, and its :make after :compiler talkmill-check runs the installed
# checker and lists the finding. vim gets the prefix's vimfiles first in its
# runtimepath; Neovim finds its site directory as Debian's does, in
# XDG_DATA_DIRS, with nothing of the user's. The directories go in through
# the environment, so that no blank, quote or comma of the prefix reaches a
# command.
printf '?[a]\n?[b]\n*a\nx\n' >"$work/talkmill.dat"
for editor in vim nvim; do
    command -v "$editor" >/dev/null || continue
    case $editor in
        vim) lookup=(RUNTIME="$prefix/share/vim/vimfiles") ;;
        nvim) lookup=(XDG_DATA_DIRS="$prefix/share" XDG_DATA_HOME="$work/none"
            XDG_CONFIG_HOME="$work/none" XDG_CONFIG_DIRS="$work/none") ;;
    esac
    (cd "$work" && rm -f made && env PATH="$prefix/bin:$PATH" "${lookup[@]}" \
        "$editor" -N -u NONE -i NONE -es \
        --cmd 'if !empty($RUNTIME) | let &runtimepath = escape($RUNTIME, "\\,") . "," . &runtimepath | endif' \
        -c 'filetype plugin on' -c 'syntax on' -c 'edit talkmill.dat' \
        -c 'if &filetype !=# "talkmill" || b:current_syntax !=# "talkmill" | cquit | endif' \
        -c 'compiler talkmill-check' -c 'silent make' \
        -c 'call writefile(map(filter(getqflist(), "v:val.valid"), "v:val.lnum . \" \" . v:val.type"), "made")' \
        -c 'qall!' </dev/null >/dev/null 2>&1) ||
        fail "$editor does not take talkmill.dat for a data file"
    made=$(paste -sd ' ' "$work/made" 2>/dev/null) || true
    [ "$made" = "2 e 2 n" ] ||
        fail "$editor: :compiler talkmill-check and :make listed '$made', not '2 e 2 n'"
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
echo "check-installed: $prefix: both programs, man pages, editor and shell files and the sample work"
