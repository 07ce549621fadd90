#!/usr/bin/env bash
# Runs each fuzz target for a while on a copy of the seed corpus; fails on any
# crash, leak, time-out or sanitizer report.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]   (a build with -DTALKMILL_FUZZ=ON)
set -euo pipefail
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in fuzz_run fuzz_check; do
    mkdir -p "$work/$target"
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=140000 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/$target" "$here/corpus" 2>"$work/$target.log" ||
        { tail -n 60 "$work/$target.log"; echo "$target failed" >&2; exit 1; }
    grep -E '^(stat::|Done)' "$work/$target.log"
done
echo "fuzzing: 2 passed, 0 failed"
