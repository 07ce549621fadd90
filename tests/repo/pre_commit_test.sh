#!/usr/bin/env bash
# The repository's .pre-commit-hooks.yaml as a data-file repository uses it,
# with Debian's pre-commit and git, offline: a commit of a file with an error
# is stopped with the checker's findings, a clean one goes through, other
# files are left alone unless the config's files: takes them in.
# Usage: tests/repo/pre_commit_test.sh TALKMILL_CHECK FAKETIME_LIBRARY
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
checker=$(realpath "${1:?usage: pre_commit_test.sh TALKMILL_CHECK FAKETIME_LIBRARY}")
faketime=${2:?usage: pre_commit_test.sh TALKMILL_CHECK FAKETIME_LIBRARY}
command -v pre-commit >/dev/null || { echo "pre_commit_test: pre-commit is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "pre_commit_test: $*" >&2; exit 1; }
# Nothing of the user's: git's and pre-commit's configuration and cache are in dir.
export HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    PRE_COMMIT_HOME="$dir/cache/pre-commit" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C.UTF-8 \
    GIT_AUTHOR_NAME=author GIT_AUTHOR_EMAIL=author@talkmill.invalid \
    GIT_COMMITTER_NAME=author GIT_COMMITTER_EMAIL=author@talkmill.invalid
# talkmill-check on PATH as installed, the build's, with the clock fixed so
# that its notes' seeds are known: the wall clock only, and ASan's allocator
# kept off the clock, which it would read before libfaketime is set up.
mkdir "$dir/bin"
cat >"$dir/bin/talkmill-check" <<SHIM
#!/usr/bin/env bash
export LD_PRELOAD='$faketime' FAKETIME='2027-01-01 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \
    ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"
exec -a talkmill-check '$checker' "\$@"
SHIM
chmod +x "$dir/bin/talkmill-check"
export PATH="$dir/bin:$PATH"

# The hooks' repository: the checkout's hooks file at a commit of its own.
git init -q "$dir/hooks"
cp "$source/.pre-commit-hooks.yaml" "$dir/hooks/"
git -C "$dir/hooks" add .pre-commit-hooks.yaml
git -C "$dir/hooks" commit -q -m hooks
rev=$(git -C "$dir/hooks" rev-parse HEAD)

git init -q "$dir/data"
cd "$dir/data"
config() {
    printf 'repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: talkmill-check\n' \
        "$dir/hooks" "$rev"
    [ $# = 0 ] || printf '        files: %s\n' "$1"
}
config >.pre-commit-config.yaml
pre-commit install >/dev/null
pre-commit install-hooks >/dev/null 2>&1 || fail "pre-commit install-hooks failed"

commits=0
# commit MESSAGE EXPECTED_STATUS EXPECTED_OUTPUT: git commit of what is
# staged, its output and status compared, and HEAD moved only when it passed.
commit() {
    local status=0 output
    output=$(git commit -q -m "$1" 2>&1) || status=$?
    [ "$status" = "$2" ] && [ "$output" = "$3" ] ||
        fail "commit '$1' ended $status, not $2, with:"$'\n'"$output"$'\n'"expected:"$'\n'"$3"
    [ "$status" = 0 ] && commits=$((commits + 1))
    [ "$(git rev-list --count --all)" = "$commits" ] || fail "commit '$1' left $(git rev-list --count --all) commits, not $commits"
}
dots() { printf '%s%*s' "$1" $((79 - ${#1} - ${#2})) '' | tr ' ' .; printf '%s\n' "$2"; }

printf '%s\n' '?A «[anmal]» wakes.' '*animal' 'cat' >talkmill.dat
git add .pre-commit-config.yaml talkmill.dat
commit "an unknown class" 1 "$(dots talkmill-check Failed)
- hook id: talkmill-check
- exit code: 1

talkmill.dat:1: error: unknown class [anmal] in phrase 0; did you mean [animal]?
talkmill.dat:1: note: ends 65536 of 65536 runs; the next is seed 38208 at 2027-01-01 12:00:00 UTC: talkmill-check --preview 38208 talkmill.dat
talkmill.dat:2: warning: no template names class [animal]
talkmill.dat: 1/100 classes, 1/1000 templates, 1/2000 words; 1 error, 1 warning; 65536 of 65536 runs fail"

printf '%s\n' '?A «[animal]» wakes.' '*animal' 'cat' >talkmill.dat
git add talkmill.dat
commit "the class mended" 0 "$(dots talkmill-check Passed)"

# Another name is not a data file to the hook as it stands ...
printf '%s\n' '?[x]' >other.dat
git add other.dat
commit "another .dat" 0 "$(dots "talkmill-check" "(no files to check)Skipped")"

# ... until the config's files: takes every .dat in.
config "'\\.dat\$'" >.pre-commit-config.yaml
printf '%s\n' '?[x] and [x]' >other.dat
git add .pre-commit-config.yaml other.dat
commit "every .dat checked" 1 "$(dots talkmill-check Failed)
- hook id: talkmill-check
- exit code: 1

other.dat:1: error: unknown class [x] in phrase 0
other.dat:1: note: ends 65536 of 65536 runs; the next is seed 38208 at 2027-01-01 12:00:00 UTC: talkmill-check --preview 38208 other.dat
other.dat: 0/100 classes, 1/1000 templates, 0/2000 words; 1 error, 0 warnings; 65536 of 65536 runs fail"
echo "pre_commit_test: errors stop a commit with the findings, clean files and other names go through"
