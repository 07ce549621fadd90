#!/usr/bin/env bash
# Installs from a clean clone of this checkout's last commit in each documented
# way and checks each installed tree: a plain configure and build without
# GoogleTest followed by `cmake --install`, and `make install PREFIX=...`,
# also into prefixes holding a blank and a ';' command, which must run
# nothing. Before that, `make run` prints the 20 phrases alone, and the
# build's lines only when the build fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
phrases=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

git clone -q "$here" "$work/src"
cd "$work/src"

echo "== cmake without GoogleTest, then cmake --install"
cmake -S . -B build-plain -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build-plain -j "$jobs" >/dev/null
cmake --install build-plain --prefix "$work/cmake-prefix" >/dev/null
"$here/scripts/check-installed.sh" "$work/cmake-prefix"

echo "== make run"
echo '#error a fault planted by check-install' >>src/driver/main.cpp
status=0
make run JOBS="$jobs" >"$work/run.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "make run succeeded with a broken build"
grep -q 'a fault planted by check-install' "$work/run.out" ||
    fail "make run did not show why its build failed: $(tail -n 5 "$work/run.out")"
git checkout -q src/driver/main.cpp
make run JOBS="$jobs" >"$work/run.out" 2>"$work/run.err" || fail "make run failed: $(cat "$work/run.err")"
[ ! -s "$work/run.err" ] || fail "make run wrote to standard error: $(cat "$work/run.err")"
newlines=$(tr -cd '\n' <"$work/run.out" | wc -c)
printed=$(grep -c . "$work/run.out" || true)
[ "$newlines" -eq "$phrases" ] && [ "$printed" -eq "$phrases" ] ||
    fail "make run printed $printed lines on $newlines newlines, not $phrases phrases: $(head -n 3 "$work/run.out")"
echo "check-install: make run printed $phrases phrases and nothing else"

for name in make-prefix "a b" "x;echo INJECTED"; do
    echo "== make install PREFIX=.../$name"
    make install PREFIX="$work/$name" JOBS="$jobs" >"$work/install.log" 2>&1 ||
        fail "make install PREFIX='$work/$name' failed: $(tail -n 5 "$work/install.log")"
    ! grep -qx INJECTED "$work/install.log" || fail "make install PREFIX='$work/$name' ran a command"
    "$here/scripts/check-installed.sh" "$work/$name"
done
