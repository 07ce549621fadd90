#!/usr/bin/env bash
# git diff of a data file through the documented diff driver (.gitattributes'
# diff=talkmill, textconv talkmill-check --sample=all), with real git on a
# repository of two commits: the diff shows exactly the phrases the change
# removes and adds, each after the lowest seed whose run prints it. Skipped
# (status 77) while the checker refuses --sample=all.
# Usage: tests/repo/git_diff_test.sh TALKMILL_CHECK
set -euo pipefail
checker=$(realpath "${1:?usage: git_diff_test.sh TALKMILL_CHECK}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "git_diff_test: $*" >&2; exit 1; }
export HOME="$dir" XDG_CONFIG_HOME="$dir/config" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C.UTF-8 \
    GIT_AUTHOR_NAME=author GIT_AUTHOR_EMAIL=author@talkmill.invalid \
    GIT_COMMITTER_NAME=author GIT_COMMITTER_EMAIL=author@talkmill.invalid
mkdir "$dir/bin"
ln -s "$checker" "$dir/bin/talkmill-check"
export PATH="$dir/bin:$PATH"

printf '%s\n' '?The [animal] sleeps.' '*animal' 'cat' 'dog' >"$dir/probe.dat"
status=0
talkmill-check --sample=all "$dir/probe.dat" >/dev/null 2>"$dir/refused" || status=$?
if [ "$status" = 2 ] && grep -q 'not all$' "$dir/refused"; then
    echo "git_diff_test: SKIP: talkmill-check has no --sample=all yet: $(head -n 1 "$dir/refused")"
    exit 77
fi

git init -q "$dir/data"
cd "$dir/data"
echo 'talkmill.dat diff=talkmill' >.gitattributes
git config diff.talkmill.textconv 'talkmill-check --sample=all'
cp "$dir/probe.dat" talkmill.dat
git add .gitattributes talkmill.dat
git commit -q -m 'cat and dog'
# A word replaced: the draws stay as they were, so every phrase keeps its seed.
sed -i 's/^cat$/owl/' talkmill.dat
git commit -q -a -m 'owl for cat'

# diff ARGUMENTS...: the removed and added lines of git diff's hunks.
changed() { git diff "$@" | sed -n '/^@@/,$p' | grep '^[-+]' || true; }

# Seed 0's run prints both words.
tab=$'\t'
expected="-0${tab}The cat sleeps.
+0${tab}The owl sleeps."
seen=$(changed HEAD~ HEAD -- talkmill.dat)
[ "$seen" = "$expected" ] || fail "git diff of the two commits shows:"$'\n'"$seen"$'\n'"expected:"$'\n'"$expected"

# An edit not yet committed, the way an author looks at it before committing.
sed -i 's/^dog$/emu/' talkmill.dat
expected="-0${tab}The dog sleeps.
+0${tab}The emu sleeps."
seen=$(changed -- talkmill.dat)
[ "$seen" = "$expected" ] || fail "git diff of the edit shows:"$'\n'"$seen"$'\n'"expected:"$'\n'"$expected"
# Without the driver git shows the word lines, which is what it replaces.
seen=$(git diff --no-textconv -- talkmill.dat | grep '^[-+][^-+]')
[ "$seen" = "-dog
+emu" ] || fail "git diff --no-textconv shows '$seen'"
echo "git_diff_test: git diff shows the phrases a change removes and adds"
