#!/usr/bin/env bash
# Checks that the checker's rooms depend downwards alone, that the reader's
# line feed and end mark are defined once, that a checker's header declares
# only its own source file's functions, and that the program holds no
# checker code: no source of the program's
# layers includes a checker header or the JSON library, and the built program
# defines none of the symbols the checker's library defines, nor any of the
# JSON library's. Weak symbols are left out: inline code of the program's
# headers that the checker uses is defined in both, as it should be. Nor does
# the program define a symbol of its own code that no relocation of that code
# (the program's library and its main's objects) names: code only the checker
# or the tests call, such as the store's listing or the generator's jumps.
# Usage: scripts/check-layers.sh SOURCE_DIR PROGRAM CHECKER_LIBRARY CORE_LIBRARY MAIN_OBJECT...
set -euo pipefail
export LC_ALL=C  # the order sort and join agree on
usage="usage: scripts/check-layers.sh SOURCE_DIR PROGRAM CHECKER_LIBRARY CORE_LIBRARY MAIN_OBJECT..."
source_dir=${1:?$usage}
program=${2:?$usage}
library=${3:?$usage}
core=${4:?$usage}
shift 4
main_objects=("$@")
[ ${#main_objects[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
failed=0

if grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](check/|nlohmann/)' \
    "$source_dir"/src/{driver,generation,phrase_data}/*.{h,cpp}; then
    echo "check-layers: the program's layers include the checker or the JSON library (above)" >&2
    failed=1
fi

# The checker's rooms, each including only itself and the rooms below it:
# the analysis none of the others, the edits and the writers the analysis,
# the server those three; the command line at check/'s root takes any.
declare -A may_include=([analysis]='analysis' [edits]='analysis|edits' [output]='analysis|output'
    [lsp]='analysis|edits|output|lsp')
for room in "${!may_include[@]}"; do
    if grep -En '^[[:space:]]*#[[:space:]]*include[[:space:]]*"check/' \
        "$source_dir"/src/check/"$room"/*.{h,cpp} |
        grep -Ev "\"check/(${may_include[$room]})/"; then
        echo "check-layers: src/check/$room/ includes the checker's rooms above it (above)" >&2
        failed=1
    fi
done
if compgen -G "$source_dir/src/check/*.h" | grep -v '/options\.h$'; then
    echo "check-layers: headers at src/check/'s root (above) belong in a room" >&2
    failed=1
fi

# The reading rules' line feed and end mark are the reader's (byte_scan.h):
# no other source defines a constant of either, under any name.
reader_constants=$(grep -EnH "constexpr[^=;]*=[[:space:]]*('\\\\n'|'\\\\x1[aA]'|'\\\\032'|0x1[aA]\\b)|constexpr[^=;(]*\\b(LINE_FEED|END_MARK|END_OF_FILE_MARK)\\b[[:space:]]*=" \
    $(find "$source_dir/src" -name '*.h' -o -name '*.cpp' | sort) || true)
if grep -v "^$source_dir/src/phrase_data/byte_scan\\.h:" <<<"$reader_constants"; then
    echo "check-layers: a line feed or end mark defined again outside the reader (above)" >&2
    failed=1
fi
if [ "$(grep -c "^$source_dir/src/phrase_data/byte_scan\\.h:" <<<"$reader_constants")" -lt 2 ]; then
    echo "check-layers: the reader's own line feed and end mark are not found: is the pattern right?" >&2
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
# The program's own symbols, mangled, as ADDRESS NAME: those the program's
# library or main defines with strong binding.
own_symbols() {
    nm --defined-only "$core" "${main_objects[@]}" | sed -n 's/^[0-9a-f]* [TDBR] //p' | sort -u
}
# Every symbol named by a relocation of the program's own code that the
# program holds: debug information left out, and of the objects only those
# the program took a symbol from; of a function's or datum's own section
# (the core has one a function) only those of the symbols the program holds.
named_symbols() {
    awk 'FILENAME == ARGV[1] { held[$0] = 1; next }
        FILENAME == ARGV[2] { if ($2 in held) took[$1] = 1; own[$2] = 1; next }
        / file format / { object = $1; sub(/:$/, "", object); next }
        /^RELOCATION RECORDS FOR \[/ {
            section = $4; gsub(/^\[|\]:$/, "", section)
            owner = section; sub(/^[^_]*_Z/, "_Z", owner); sub(/\.(cold|isra|constprop|part).*$/, "", owner)
            counted = section !~ /^\.debug/ && (object in took) && (owner == section || !(owner in own) || owner in held)
            next
        }
        counted && NF == 3 && $1 ~ /^[0-9a-f]+$/ { name = $3; sub(/[-+]0x[0-9a-f]+$/, "", name); print name }' \
        <(nm --defined-only "$program" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort -u) \
        <(nm -A --defined-only "$core" "${main_objects[@]}" |
            sed -n 's/^\(.*:\)\{0,1\}\([^:]*\):[0-9a-f]* [TDBR] /\2 /p') \
        <(objdump -r "$core" "${main_objects[@]}") | sort -u
}
# Of the program's strong symbols, by address: a symbol is used when any
# symbol at its address is named (a constructor's or destructor's twins).
program_symbols=$(nm --defined-only "$program" | awk '$2 ~ /^[TDBR]$/ { print $1, $3 }' | sort -k2)
own=$(join -1 2 -2 1 -o 1.1,1.2 <(printf '%s\n' "$program_symbols") <(own_symbols) | sort -k2)
used_addresses=$(join -1 2 -2 1 -o 1.1 <(printf '%s\n' "$own") <(named_symbols) | sort -u)
unused=$(awk 'NR == FNR { seen[$1] = 1; next } NF == 2 && !($1 in seen) && $2 != "main" { print $2 }' \
    <(printf '%s\n' "$used_addresses") <(printf '%s\n' "$own") | c++filt)
if [ -n "$unused" ]; then
    printf '%s\n' "$unused" | awk 'n++ < 20' >&2
    echo "check-layers: $program defines symbols that its own code never calls (its first above)" >&2
    failed=1
fi
if [ -z "$(own_symbols)" ] || [ -z "$(named_symbols)" ]; then
    echo "check-layers: $core and ${main_objects[*]} define or name no symbol: are they the program's?" >&2
    failed=1
fi
# A header at the root of a checker's room, or of check/, declares the
# functions of its own source file alone: each free function it declares
# without defining it is defined in the library's object of that file.
declared_functions() {
    awk '/^[[:space:]]*\/\// { next }
        /^(#|namespace|struct|class|enum|inline|template|using|static_assert|constexpr|extern|typedef|union|friend)/ { next }
        statement == "" && /^[A-Za-z_].*\(/ { statement = $0; next_line = 0 }
        statement != "" {
            if (next_line) statement = statement " " $0
            next_line = 1
            text = statement; gsub(/\{\}/, "", text)
            semicolon = index(text, ";"); brace = index(text, "{")
            if (semicolon == 0 && brace == 0) next
            if (semicolon > 0 && (brace == 0 || semicolon < brace)) {
                head = substr(text, 1, index(text, "(") - 1)
                count = split(head, words, /[^A-Za-z0-9_]+/)
                if (words[count] != "") print words[count]
            }
            statement = ""
        }' "$1" | sort -u
}
library_definitions=$(nm -A -C --defined-only "$library" 2>/dev/null |
    sed -n 's/^[^:]*:\([^:]*\)\.o:[0-9a-f]* [TW] /\1 /p')
# Headers that also declare other files' functions, and those files: the
# one contract of the AVX2 paths, and analysis headers not yet split.
declare -A also_defined_in=([analysis/lanes_avx2.h]='replay_lanes_avx2 replay'
    [analysis/findings.h]='finding_text finding_hints' [analysis/stats_plan.h]='stats_distinct')
declared=0
for header in "$source_dir"/src/check/*.h "$source_dir"/src/check/*/*.h; do
    stem=$(basename "${header%.h}")
    room_header=${header#"$source_dir"/src/check/}
    objects=$(printf '%s.cpp|' "$stem" ${also_defined_in[$room_header]:-})
    for name in $(declared_functions "$header"); do
        if ! grep -Eq "^(${objects%|}) ([^ (]+::)?$name(\[abi:[^]]*\])*\(" \
            <<<"$library_definitions"; then
            echo "check-layers: ${header#"$source_dir"/} declares $name, which $stem.cpp does not define" >&2
            failed=1
        fi
        declared=$((declared + 1))
    done
done
if [ "$declared" -eq 0 ]; then
    echo "check-layers: no header of src/check/ declares a function: is the reading right?" >&2
    failed=1
fi

if [ -z "$(strong_symbols "$library")" ]; then
    echo "check-layers: $library defines no symbol: is it the checker's library?" >&2
    failed=1
fi
exit "$failed"
