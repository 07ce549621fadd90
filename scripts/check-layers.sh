#!/usr/bin/env bash
# Checks that the program holds no checker code: no source of the program's
# layers includes a checker header or the JSON library, and the built program
# defines none of the symbols the checker's library defines, nor any of the
# JSON library's. Weak symbols are left out: inline code of the program's
# headers that the checker uses is defined in both, as it should be.
# Usage: scripts/check-layers.sh SOURCE_DIR PROGRAM CHECKER_LIBRARY
set -euo pipefail
usage="usage: scripts/check-layers.sh SOURCE_DIR PROGRAM CHECKER_LIBRARY"
source_dir=${1:?$usage}
program=${2:?$usage}
library=${3:?$usage}
failed=0

if grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](check/|nlohmann/)' \
    "$source_dir"/src/{driver,generation,phrase_data}/*.{h,cpp}; then
    echo "check-layers: the program's layers include the checker or the JSON library (above)" >&2
    failed=1
fi

# Symbols a file defines with strong binding in code or data, demangled.
strong_symbols() {
    nm -C --defined-only "$1" | sed -n 's/^[0-9a-f]* [TDBR] //p' | sort -u
}

checker_code=$(comm -12 <(strong_symbols "$library") <(strong_symbols "$program"))
json_code=$(nm -C "$program" | grep -F 'nlohmann::' || true)
if [ -n "$checker_code" ] || [ -n "$json_code" ]; then
    printf '%s\n' "$checker_code" "$json_code" | awk 'NF && n++ < 20' >&2
    echo "check-layers: $program holds checker or JSON library code (its first symbols above)" >&2
    failed=1
fi
if [ -z "$(strong_symbols "$library")" ]; then
    echo "check-layers: $library defines no symbol: is it the checker's library?" >&2
    failed=1
fi
exit "$failed"
