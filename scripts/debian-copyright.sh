#!/usr/bin/env bash
# Writes LICENSE as a machine-readable Debian copyright file.
# Usage: scripts/debian-copyright.sh LICENSE PACKAGE
# LICENSE is the MIT text, which Debian names Expat: a title line, a
# "Copyright (c) YEAR HOLDER" line, and the permission text after it.
set -euo pipefail
licence=${1:?usage: scripts/debian-copyright.sh LICENSE PACKAGE}
package=${2:?usage: scripts/debian-copyright.sh LICENSE PACKAGE}

holder=$(sed -n 's/^Copyright (c) //p' "$licence")
[ -n "$holder" ] || { echo "debian-copyright: $licence: no 'Copyright (c)' line" >&2; exit 1; }

printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
printf 'Upstream-Name: %s\n\nFiles: *\nCopyright: %s\nLicense: Expat\n' "$package" "$holder"
# The permission text, from the first line after the copyright line that is not
# blank, with each line indented and each blank line a lone dot.
sed '1,/^Copyright (c) /d' "$licence" | sed '/./,$!d; s/^$/./; s/^/ /'
