#!/usr/bin/env bash
# The whole check against one program run, on one core, on the full-capacity
# file, on the same file with one template that fails (so that all 65536
# runs are replayed) and on the file of a class too big for every word to
# print (so that the word pass follows every run), --stats on the full file and on the files that make it
# work hardest, --explain against --preview and --find against a plain check on
# the typical and the full file, the peak memory on 124,000 and 99,000 errors as text and as JSON, on
# 1 GiB of blank lines, of --stats --format=json over 200 full files and of
# --diff and --fix on 100 MB of comments, then the check's parts in process and
# the language server's time from a change to its diagnostics on both full files.
# TALKMILL_BENCH_CORE picks the core (default 0).
# Usage: bench/check_replay.sh BUILD_DIR DATA_DIR   (DATA_DIR as make_data writes it)
set -euo pipefail
build=$(cd "${1:?usage: bench/check_replay.sh BUILD_DIR DATA_DIR}" && pwd)
data=$(cd "${2:?usage: bench/check_replay.sh BUILD_DIR DATA_DIR}" && pwd)
one_core="taskset -c ${TALKMILL_BENCH_CORE:-0}"

# The last template loses its ']': the file stays legal and full, and its runs can fail.
sed '1000s/\]$//' "$data/full.dat" >"$data/full-fault.dat"
for file in full.dat full-fault.dat big-class.dat; do
    mkdir -p "$data/check-$file"
    ln -sf "$data/$file" "$data/check-$file/talkmill.dat"
    echo "== talkmill-check on $file against one run of the program, one core"
    (cd "$data/check-$file" && hyperfine -N -i --warmup 5 --min-runs 40 --output=pipe \
        --command-name "talkmill on $file" "$one_core $build/talkmill" \
        --command-name "talkmill-check $file" "$one_core $build/talkmill-check talkmill.dat")
done
for file in full.dat equal-words.dat distinct-words.dat two-lengths.dat one-other.dat cut-apart.dat; do
    echo "== talkmill-check --stats on $file against one run of the program, one core"
    mkdir -p "$data/stats-$file"
    ln -sf "$data/$file" "$data/stats-$file/talkmill.dat"
    (cd "$data/stats-$file" && hyperfine -N -i --warmup 2 --min-runs 10 --output=pipe \
        --command-name "talkmill on $file" "$one_core $build/talkmill" \
        --command-name "talkmill-check --stats $file" \
        "$one_core $build/talkmill-check --stats talkmill.dat")
done
# The phrases of the runs against one plain check of the same file: every
# template of the sample file, samples, and a file whose words cut alike
# (phrases_check.sh); a sample of the typical and the full file, every
# phrase of the typical file's first template (8 placeholders of 20-word
# classes), and the peak memory of --phrases on the files that make the
# stats work hardest, and of --sample=20000 on the full file.
"$(dirname "$0")/phrases_check.sh" "$build" "$data"
for file in typical.dat full.dat; do
    echo "== talkmill-check --sample and --phrases=1 on $file against one plain check, one core"
    hyperfine -N -i --warmup 5 --min-runs 40 --output=pipe \
        --command-name "talkmill-check $file" "$one_core $build/talkmill-check $data/$file" \
        --command-name "talkmill-check --sample $file" "$one_core $build/talkmill-check --sample $data/$file" \
        --command-name "talkmill-check --phrases=1 $file" \
        "$one_core $build/talkmill-check --phrases=1 $data/$file"
done
# --explain against --preview of the same seed, and --find against one plain
# check of the same file, for bytes that a run printed: the start of its first
# phrase (which names the template) and a stretch from its middle, across the
# edges of its words, which the other templates that draw those words could print.
for file in typical.dat full.dat; do
    phrase=$("$build/talkmill-check" --explain=1 "$data/$file" | sed -n 1p | cut -f 4)
    start=${phrase:0:17}
    middle=${phrase:12:23}
    echo "== talkmill-check --explain=1 against --preview 1, --find against one plain check, on $file, one core"
    hyperfine -N -i --warmup 5 --min-runs 40 --output=pipe \
        --command-name "talkmill-check --preview 1 $file" "$one_core $build/talkmill-check --preview 1 $data/$file" \
        --command-name "talkmill-check --explain=1 $file" "$one_core $build/talkmill-check --explain=1 $data/$file"
    hyperfine -N -i --warmup 5 --min-runs 40 --output=pipe \
        --command-name "talkmill-check $file" "$one_core $build/talkmill-check $data/$file" \
        --command-name "talkmill-check --find='$start' $file" \
        "$one_core $build/talkmill-check --find='$start' $data/$file" \
        --command-name "talkmill-check --find='$middle' $file" \
        "$one_core $build/talkmill-check --find='$middle' $data/$file"
done
echo "== peak memory of talkmill-check --phrases=1 (KiB), and of a plain check of typical.dat"
"$build/bench/peak_rss" "$build/talkmill-check" "$data/typical.dat" 2>&1 >/dev/null | tail -n 1
for file in typical.dat full.dat equal-words.dat distinct-words.dat two-lengths.dat cut-apart.dat; do
    echo "$file: $("$build/bench/peak_rss" "$build/talkmill-check" --phrases=1 "$data/$file" 2>&1 >/dev/null | tail -n 1)"
done
echo "full.dat --sample=20000: $("$build/bench/peak_rss" "$build/talkmill-check" --sample=20000 "$data/full.dat" 2>&1 >/dev/null | tail -n 1)"
echo "== peak memory of talkmill-check --stats --format=json on 200 copies of full.dat (KiB)"
copies=()
for copy in $(seq 200); do
    copies+=("$data/full.dat")
done
"$build/bench/peak_rss" "$build/talkmill-check" --stats --format=json "${copies[@]}" 2>&1 >/dev/null |
    tail -n 1
echo "== peak memory of talkmill-check on 124,000 and 99,000 errors, as text and as JSON (KiB)"
for file in many-errors.dat errors-99k.dat; do
    for format in text json; do
        echo "$file $format $("$build/bench/peak_rss" "$build/talkmill-check" --format=$format \
            "$data/$file" 2>&1 >/dev/null | tail -n 1)"
    done
done
echo "== peak memory of talkmill-check on 1 GiB of blank lines (KiB)"
head -c 1073741824 /dev/zero | tr '\0' '\n' >"$data/blank.dat"
"$build/bench/peak_rss" "$build/talkmill-check" "$data/blank.dat" 2>&1 >/dev/null | tail -n 1
rm -f "$data/blank.dat"
echo "== peak memory of talkmill-check, --diff and --fix on 100 MB of comment lines and one fix (KiB)"
{
    printf '?The [Animal] sleeps.\n*animal\ncat\n'
    head -c 100000000 < <(yes '; a comment line of some length, as authors write them')
} >"$data/comments-fix.dat"
for mode in "" --diff --fix; do
    cp "$data/comments-fix.dat" "$data/comments-fixed.dat"
    echo "${mode:-check}: $("$build/bench/peak_rss" "$build/talkmill-check" $mode \
        "$data/comments-fixed.dat" 2>&1 >/dev/null | tail -n 1)"
done
rm -f "$data/comments-fix.dat" "$data/comments-fixed.dat"
echo "== talkmill-check in process"
TALKMILL_BENCH_DATA=$data "$build/bench/check_bench"
