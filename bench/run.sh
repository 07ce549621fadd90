#!/usr/bin/env bash
# Generates the benchmark files, then measures the whole program side by side
# with its yardstick in one hyperfine run each (/bin/true, and the job in C of
# bench/sketch.c, for the typical file; wc -l for the large ones), its peak
# memory, the checker, and the in-process benchmarks. Every figure is a
# median and a ratio to the yardstick of the same run; the machine is shared,
# so absolute times mean little.
# Usage: bench/run.sh BUILD_DIR [BASELINE]
#   BUILD_DIR  a build configured with -DTALKMILL_BENCH=ON
#   BASELINE   another talkmill binary, such as one built from main, measured
#              in the same runs for a before-and-after comparison
# BASELINE_CHECK=another talkmill-check does the same for the phrase listings
# (bench/phrases_check.sh).
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [BASELINE]}" && pwd)
baseline=${2:-}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/bench/make_data" "$data"
talkmill="$build/talkmill"
runs=${BENCH_RUNS:-40}
rounds=${BENCH_ROUNDS:-5}

# The program's own directory for each data file.
for file in typical.dat full.dat comments.dat empty.dat; do
    mkdir -p "$data/run-$file"
    ln -sf "$data/$file" "$data/run-$file/talkmill.dat"
done

printf '%-44s %-10s %10s %8s\n' "case" "command" "median" "ratio"
# Runs the program on file with standard output to sink (null, pipe or
# file), beside yardstick and the baseline, in BENCH_ROUNDS hyperfine runs;
# prints each command's median time and its ratio to the yardstick of the
# same run, the median over the rounds, so that a burst of load on the
# shared machine during one command's turn weighs less.
compare() {
    local label=$1 file=$2 sink=$3 name=$4 yardstick=$5
    local output=$sink
    if [[ $sink == file ]]; then
        output="$data/output.txt"
    fi
    local commands=(--command-name "$name" "$yardstick" --command-name talkmill "$talkmill")
    if [[ -n $baseline ]]; then
        commands+=(--command-name baseline "$baseline")
    fi
    local round
    for round in $(seq "$rounds"); do
        (cd "$data/run-$file" && hyperfine -N --warmup 10 --runs "$runs" --output="$output" \
            --export-csv "$data/result-$round.csv" "${commands[@]}" >/dev/null 2>&1)
    done
    # CSV columns: command, mean, stddev, median, ...; row 2 is the yardstick.
    awk -F, -v label="$label to $sink" '
        function median(list, count,    sorted, i, j, t) {
            for (i = 1; i <= count; i++) sorted[i] = list[i]
            for (i = 1; i <= count; i++)
                for (j = i + 1; j <= count; j++)
                    if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
            return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
        }
        FNR == 1 { round++ }
        FNR == 2 { base = $4 }
        FNR > 1 {
            row = FNR - 1; names[row] = $1; rows = row > rows ? row : rows
            times[row, round] = $4; ratios[row, round] = $4 / base
        }
        END {
            for (row = 1; row <= rows; row++) {
                for (r = 1; r <= round; r++) { t[r] = times[row, r]; q[r] = ratios[row, r] }
                printf "%-44s %-10s %8.0f us %7.2fx\n", label, names[row], median(t, round) * 1e6, median(q, round)
            }
        }' "$data"/result-*.csv
    rm -f "$data"/result-*.csv
}

compare "start-up alone: the empty file" empty.dat null true /bin/true
for sink in null pipe file; do
    compare "P1 typical file, 20 phrases" typical.dat "$sink" true /bin/true
done
# The floor of a hardened run: the same job in plain C, built the same way.
compare "P5 typical file, against the job in C" typical.dat null "C sketch" "$build/bench/sketch"
for sink in null pipe file; do
    compare "P2 full-capacity file" full.dat "$sink" "wc -l" "wc -l $data/full.dat"
done
compare "P3 256 MB of comments" comments.dat null "wc -l" "wc -l $data/comments.dat"

echo
echo "== P4 peak memory (KiB; the empty file's peak is the baseline)"
peak() {
    (cd "$data/run-$1" && "$build/bench/peak_rss" "$2" 2>&1 >/dev/null | tail -n 1)
}
for program in "$talkmill" ${baseline:+"$baseline"}; do
    empty=$(peak empty.dat "$program")
    full=$(peak full.dat "$program")
    comments=$(peak comments.dat "$program")
    texts=$(($(cat "$data/full.dat.texts") / 1024))
    echo "$program: empty ${empty}; full +$((full - empty)) for ${texts} of texts" \
        "($(awk -v a=$((full - empty)) -v b="$texts" 'BEGIN { printf "%.2f", a / b }')x);" \
        "comments +$((comments - empty)) (limit 4096)"
done

echo
"$(dirname "$0")/check_replay.sh" "$build" "$data"

echo "== in process"
TALKMILL_BENCH_DATA=$data "$build/bench/talkmill_bench"
