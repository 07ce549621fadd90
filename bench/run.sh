#!/usr/bin/env bash
# Generates the benchmark files, then measures the whole program side by side
# with wc -l and /bin/true, its peak memory, and the in-process benchmarks.
# Usage: bench/run.sh BUILD_DIR   (a build configured with -DTALKMILL_BENCH=ON)
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/bench/make_data" "$data"
talkmill="$build/talkmill"

# Runs the program on one data file, output to a pipe as in a script.
compare() {
    local file=$1
    shift
    mkdir -p "$data/run-$file"
    ln -sf "$data/$file" "$data/run-$file/talkmill.dat"
    (cd "$data/run-$file" && hyperfine -N --warmup 5 --min-runs 30 --output=pipe "$@" \
        --command-name "talkmill on $file" "$talkmill")
}

echo "== (1) typical file, 20 phrases, against /bin/true"
compare typical.dat --command-name "true" /bin/true
echo "== (2) full-capacity file, against wc -l"
compare full.dat --command-name "wc -l full.dat" "wc -l $data/full.dat"
echo "== (3) 256 MB of comments, against wc -l"
compare comments.dat --command-name "wc -l comments.dat" "wc -l $data/comments.dat"

echo "== (4) talkmill-check on the full-capacity file, against a run of the program"
compare full.dat --command-name "talkmill-check full.dat" "$build/talkmill-check $data/full.dat"
"$(dirname "$0")/check_replay.sh" "$build" "$data"

echo "== peak memory (KiB)"
for file in empty.dat full.dat; do
    mkdir -p "$data/mem-$file"
    ln -sf "$data/$file" "$data/mem-$file/talkmill.dat"
    rss=$(cd "$data/mem-$file" && "$build/bench/peak_rss" "$talkmill" 2>&1 >/dev/null | tail -n 1)
    echo "$file: peak ${rss} KiB, stored texts $(cat "$data/$file.texts") bytes"
done

echo "== in process"
TALKMILL_BENCH_DATA=$data "$build/bench/talkmill_bench"
