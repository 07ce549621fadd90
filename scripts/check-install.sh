#!/usr/bin/env bash
# Installs from a clean clone of this checkout's last commit in each documented
# way and checks each installed tree: a plain configure and build without
# GoogleTest followed by `cmake --install`, and `make install PREFIX=...`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q "$here" "$work/src"
cd "$work/src"

echo "== cmake without GoogleTest, then cmake --install"
cmake -S . -B build-plain -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build-plain -j "$jobs" >/dev/null
cmake --install build-plain --prefix "$work/cmake-prefix" >/dev/null
"$here/scripts/check-installed.sh" "$work/cmake-prefix"

echo "== make install PREFIX=..."
make install PREFIX="$work/make-prefix" JOBS="$jobs" >/dev/null
"$here/scripts/check-installed.sh" "$work/make-prefix"
