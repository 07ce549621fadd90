#!/usr/bin/env bash
# Runs each fuzz target for a while on a copy of the seed corpus, all at once;
# fails on any crash, leak, time-out or sanitizer report.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]   (a build with -DTALKMILL_FUZZ=ON)
set -euo pipefail
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_run fuzz_check)
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

echo "== ${targets[*]} for ${seconds}s each, side by side"
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=140000 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/$target" "$here/corpus" 2>"$work/$target.log" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "== $target"
        grep -E '^(stat::|Done)' "$work/$target.log"
    else
        tail -n 60 "$work/$target.log"
        echo "$target failed" >&2
        failed=$((failed + 1))
    fi
done
pids=()
echo "fuzzing: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
