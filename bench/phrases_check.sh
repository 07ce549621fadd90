#!/usr/bin/env bash
# The phrase listings against one plain check of the same file, in one
# hyperfine run each, on one core: --phrases=LINE for every template of the
# sample file, --sample and --sample=all on it, --sample and --phrases=1 on
# the full-capacity file, and --phrases=1 on a file whose words cut alike
# (every choice of words must be told apart by its bytes). Each line is the
# median of the check, of the listing and their ratio; with BASELINE_CHECK,
# another talkmill-check (such as one built from main) is measured in the
# same runs, its listing's ratio to its own check beside.
# TALKMILL_BENCH_CORE picks the core (default 0).
# Usage: bench/phrases_check.sh BUILD_DIR DATA_DIR   (DATA_DIR as make_data writes it)
set -euo pipefail
build=$(cd "${1:?usage: bench/phrases_check.sh BUILD_DIR DATA_DIR}" && pwd)
data=$(cd "${2:?usage: bench/phrases_check.sh BUILD_DIR DATA_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
one_core="taskset -c ${TALKMILL_BENCH_CORE:-0}"
checker="$build/talkmill-check"
baseline=${BASELINE_CHECK:-}
runs=${BENCH_RUNS:-30}

cp "$source_dir/examples/talkmill.dat" "$data/sample.dat"
# 41 placeholders over x, x and xx: 3^41 choices of words, 42 phrases.
{
    printf '?'
    printf '[a]%.0s' $(seq 41)
    printf '\n*a\nx\nx\nxx\n'
} >"$data/cut-alike.dat"

# Prints the medians of a plain check of file and of the checker with
# listing on it, and their ratio; the baseline's the same, when given.
compare() {
    local file=$1 listing=$2
    local commands=(--command-name check "$checker $data/$file"
        --command-name listing "$checker $listing $data/$file")
    if [[ -n $baseline ]]; then
        commands+=(--command-name "baseline check" "$baseline $data/$file"
            --command-name "baseline listing" "$baseline $listing $data/$file")
    fi
    # hyperfine itself on the core, so that no taskset's start-up is timed.
    $one_core hyperfine -N -i --warmup 5 --runs "$runs" --output=null --export-csv "$data/phrases.csv" \
        "${commands[@]}" >/dev/null 2>&1
    # CSV columns: command, mean, stddev, median, ...
    awk -F, -v label="$listing $file" '
        FNR > 1 { median[FNR - 1] = $4 }
        END {
            printf "%-34s check %7.0f us, listing %8.0f us: %6.2fx", label, median[1] * 1e6,
                median[2] * 1e6, median[2] / median[1]
            if (3 in median)
                printf "; baseline %8.0f us: %6.2fx", median[4] * 1e6, median[4] / median[3]
            printf "\n"
        }' "$data/phrases.csv"
    rm -f "$data/phrases.csv"
}

echo "== talkmill-check's phrase listings against one plain check of the same file, one core"
for line in $(grep -n '^?' "$data/sample.dat" | cut -d: -f1); do
    compare sample.dat "--phrases=$line"
done
compare sample.dat --sample
compare sample.dat --sample=all
compare full.dat --sample
compare full.dat --phrases=1
compare cut-alike.dat --phrases=1
