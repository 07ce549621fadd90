#!/usr/bin/env bash
# Runs each fuzz target for a while from its seed corpus (fuzz/corpus-NAME for
# target fuzz_NAME when there is one, else fuzz/corpus), all at once, and
# prints what each covered; fails on any crash, leak, time-out or sanitizer
# report (the input that did it is left in BUILD_DIR/fuzz/), and when the seed
# corpus covers too few edges more than one empty input: a target whose inputs
# never reach the loader (or the server's dispatch) covers the same with both.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET [JUNIT_FILE]]   (a build with -DTALKMILL_FUZZ=ON)
set -euo pipefail
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS [JUNIT_FILE]]}" && pwd)
seconds=${2:-60}
junit=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_run fuzz_check fuzz_fixes fuzz_lsp)
MIN_GAIN_PERCENT=250  # the least the seed corpus covers, in hundredths of the empty input
MAX_LEN=140000
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# "cov ft" of the last libFuzzer status line of the given kind (INITED, DONE) in a log.
coverage() {
    sed -n "s/.*[[:space:]]$1 *cov: \([0-9]*\) ft: \([0-9]*\) .*/\1 \2/p" "$2" | tail -n 1
}

# Fuzzes one target and prints what it covered; its verdict, "pass" or why it
# failed, goes to $work/TARGET.verdict.
fuzz_target() {
    local target=$1 binary=$build/fuzz/$1 log=$work/$1.log verdict=$work/$1.verdict
    local seeds=$here/corpus
    [ ! -d "$here/corpus-${target#fuzz_}" ] || seeds=$here/corpus-${target#fuzz_}
    mkdir -p "$work/$target.empty" "$work/$target.corpus"
    : >"$work/$target.empty/empty"
    "$binary" -runs=0 "$work/$target.empty" >"$work/$target.empty.log" 2>&1 || true
    if ! "$binary" -max_total_time="$seconds" -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz/$target-" \
        "$work/$target.corpus" "$seeds" >"$log" 2>&1; then
        echo "crashed or failed; its log ends above" >"$verdict"
        return
    fi
    local empty_cov empty_ft seed_cov seed_ft end_cov end_ft runs rate added gain
    read -r empty_cov empty_ft <<<"$(coverage INITED "$work/$target.empty.log")"
    read -r seed_cov seed_ft <<<"$(coverage INITED "$log")"
    read -r end_cov end_ft <<<"$(coverage DONE "$log")"
    if [ -z "$empty_cov" ] || [ -z "$seed_cov" ] || [ "$empty_cov" -eq 0 ]; then
        echo "printed no coverage figures" >"$verdict"
        return
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    gain=$((seed_cov * 100 / empty_cov))
    printf '%s: %s runs (%s/s), %s new inputs; cov %s ft %s at the end, %s ft %s over the seed corpus: %d.%02dx the cov %s ft %s of one empty input\n' \
        "$target" "$runs" "$rate" "$added" "$end_cov" "$end_ft" "$seed_cov" "$seed_ft" \
        $((gain / 100)) $((gain % 100)) "$empty_cov" "$empty_ft"
    if [ "$gain" -lt "$MIN_GAIN_PERCENT" ]; then
        printf 'the seed corpus covers less than %d.%dx what one empty input covers: its inputs do not reach the code\n' \
            $((MIN_GAIN_PERCENT / 100)) $((MIN_GAIN_PERCENT % 100 / 10)) >"$verdict"
    else
        echo pass >"$verdict"
    fi
}

# The targets' verdicts as a JUnit file, as ctest writes its own.
write_junit() {
    local target verdict
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<testsuite name=\"fuzz\" tests=\"${#targets[@]}\" failures=\"$failed\">"
        for target in "${targets[@]}"; do
            verdict=$(cat "$work/$target.verdict")
            if [[ $verdict == pass ]]; then
                echo "	<testcase name=\"$target\" classname=\"$target\" status=\"run\"/>"
            else
                echo "	<testcase name=\"$target\" classname=\"$target\" status=\"fail\">"
                echo "		<failure message=\"$verdict\"/>"
                echo "	</testcase>"
            fi
        done
        echo '</testsuite>'
    } >"$1"
}

echo "${targets[*]} for ${seconds} s each, side by side"
for target in "${targets[@]}"; do
    fuzz_target "$target" &
    pids+=($!)
done
wait "${pids[@]}" || true
pids=()
failed=0
for target in "${targets[@]}"; do
    [ -s "$work/$target.verdict" ] || echo "gave no verdict" >"$work/$target.verdict"
    verdict=$(cat "$work/$target.verdict")
    if [[ $verdict == pass ]]; then
        echo "$target passed"
    else
        if [[ $verdict == crashed* ]]; then
            tail -n 60 "$work/$target.log"
        fi
        echo "$target: $verdict" >&2
        failed=$((failed + 1))
    fi
done
[ -z "$junit" ] || write_junit "$junit"
[ "$failed" -eq 0 ]
