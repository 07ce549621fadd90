#!/usr/bin/env bash
# The end of `make test`: every skipped test with the reason it gave, every
# failed test, and on the last line the verdict over all stages,
# "N passed, M failed, K skipped". Fails when anything failed, a stage that
# ended in failure without a failed test (a build that broke) included.
# Usage: scripts/test-verdict.sh REPORT_DIR STAGE...
# Reads REPORT_DIR/STAGE.xml (JUnit, as ctest --output-junit writes it) and
# REPORT_DIR/STAGE.status (the stage's exit status) for each stage.
set -euo pipefail
report=${1:?usage: scripts/test-verdict.sh REPORT_DIR STAGE...}
shift

# One line per test case: "pass NAME", "fail NAME: WHY" or "skip NAME: WHY".
# A skipped gtest says why after its "file:line: Skipped" line; a failed one
# gives the place of its first failure in a "file:line: Failure" line.
read_junit() {
    awk '
        function attribute(line, key,    rest) {
            if (!match(line, " " key "=\"[^\"]*\"")) return ""
            rest = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
            return text(rest)
        }
        function text(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        function finish() {
            if (status == "fail" || failure != "") {
                if (failure == "") failure = (place != "" ? "first failure at " place : "see its output above")
                print "fail " name ": " failure
            } else if (status == "disabled") {
                print "skip " name ": disabled"
            } else if (skipped != "" && skipped !~ /^SKIP_(REGULAR_EXPRESSION_MATCHED|RETURN_CODE)$/) {
                print "fail " name ": " skipped  # not run, such as a missing program
            } else if (skipped != "") {
                print "skip " name ": " (reason != "" ? reason : "no reason given")
            } else {
                print "pass " name
            }
            name = ""
        }
        /<testcase / {
            name = attribute($0, "name"); status = attribute($0, "status")
            failure = ""; skipped = ""; reason = ""; place = ""; output = 0; why = 0
            if ($0 ~ /\/>[[:space:]]*$/) finish()
            next
        }
        name == "" { next }
        /<failure/ && !output { failure = attribute($0, "message"); status = "fail" }
        /<skipped/ && !output { skipped = attribute($0, "message"); if (skipped == "") skipped = "skipped" }
        /<system-out>/ && !output { output = 1; sub(/.*<system-out>/, "") }
        output {
            line = $0
            if (sub(/<\/system-out>.*/, "", line)) output = 0
            line = text(line)
            if (why && line ~ /^\[  SKIPPED \]/) why = 0
            if (why && line != "") reason = reason (reason == "" ? "" : " ") line
            if (line ~ /: Skipped$/) why = 1
            if (place == "" && line ~ /:[0-9]+: Failure$/) { place = line; sub(/.*\//, "", place); sub(/: Failure$/, "", place) }
        }
        /<\/testcase>/ { finish() }
    ' "$1"
}

passed=0
skips=() failures=()
for stage in "$@"; do
    status=$(cat "$report/$stage.status" 2>/dev/null || echo "none")
    stage_failures=0
    if [ -s "$report/$stage.xml" ]; then
        while IFS= read -r result; do
            case $result in
                pass\ *) passed=$((passed + 1)) ;;
                skip\ *) skips+=("skipped: $stage ${result#skip }") ;;
                *) failures+=("failed: $stage ${result#fail }"); stage_failures=$((stage_failures + 1)) ;;
            esac
        done < <(read_junit "$report/$stage.xml")
    fi
    if [ "$status" != 0 ] && [ "$stage_failures" -eq 0 ]; then
        failures+=("failed: $stage: the stage ended with exit status $status before its tests gave a result (see its lines above)")
    fi
done
skipped=${#skips[@]} failed=${#failures[@]}
[ "$skipped" -eq 0 ] || printf '%s\n' "${skips[@]}"
[ "$failed" -eq 0 ] || printf '%s\n' "${failures[@]}"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
