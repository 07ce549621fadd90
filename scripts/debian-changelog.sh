#!/usr/bin/env bash
# Writes CHANGELOG.md as a Debian changelog, for the package's changelog.gz.
# Usage: scripts/debian-changelog.sh CHANGELOG.md PACKAGE VERSION 'NAME <ADDRESS>'
# Fails unless the newest release is VERSION, so that no package goes out
# without its entry.
set -euo pipefail
changelog=${1:?usage: scripts/debian-changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER}
package=${2:?} version=${3:?} maintainer=${4:?}

newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$changelog" | head -n 1)
[ "$newest" = "$version" ] || {
    echo "debian-changelog: $changelog: the newest release is '$newest', not $version" >&2
    exit 1
}

# Releases of one day are dated an hour apart, the newest latest, since a
# Debian changelog's entries must be dated newest first.
trailer() { printf '\n -- %s  %s\n' "$maintainer" "$(date -u -R -d "$1 12:00 UTC - $2 hours")"; }
date=
same_day=0  # the newer releases dated as this one
while IFS= read -r line; do
    if [[ $line =~ ^##\ ([^ ]+)\ \(([0-9-]+)\)$ ]]; then
        [ -z "$date" ] || { trailer "$date" "$same_day"; echo; }
        if [ "${BASH_REMATCH[2]}" = "$date" ]; then
            same_day=$((same_day + 1))
        else
            same_day=0
        fi
        date=${BASH_REMATCH[2]}
        printf '%s (%s) unstable; urgency=medium\n\n' "$package" "${BASH_REMATCH[1]}"
    elif [ -n "$date" ] && [[ $line == "- "* ]]; then
        printf '  * %s\n' "${line#- }"
    elif [ -n "$date" ] && [[ $line == "  "* ]]; then
        printf '  %s\n' "$line"
    fi
done <"$changelog"
[ -n "$date" ] && trailer "$date" "$same_day"
