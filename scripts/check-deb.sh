#!/usr/bin/env bash
# Checks the Debian package: it lists both programs, their compressed man pages
# and the data file's, the sample, the editor and shell files, its copyright
# file and changelog,
# declares a C library dependency this machine meets and the libacl1 and
# libattr1 ones, suggests faketime, is of the version of the programs and of
# the newest release in CHANGELOG.md, has no error or warning by lintian, and,
# unpacked into a scratch root, works.
# Usage: scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
package=$(realpath "${1:?usage: scripts/check-deb.sh PACKAGE.deb}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb: $package: $*" >&2; exit 1; }

listing=$(dpkg-deb -c "$package")
for file in usr/bin/talkmill usr/bin/talkmill-check usr/share/man/man1/talkmill.1.gz \
    usr/share/man/man1/talkmill-check.1.gz usr/share/man/man5/talkmill.dat.5.gz \
    usr/share/talkmill/talkmill.dat \
    usr/share/{vim/vimfiles,nvim/site}/compiler/talkmill-check.vim usr/share/talkmill/talkmill-check.el \
    usr/share/{vim/vimfiles,nvim/site}/{ftdetect,ftplugin,syntax}/talkmill.vim \
    usr/share/nvim/site/lua/talkmill.lua usr/share/talkmill/talkmill-mode.el \
    usr/share/talkmill/talkmill-check-matcher.json \
    usr/share/bash-completion/completions/talkmill-check usr/share/doc/talkmill/copyright \
    usr/share/doc/talkmill/changelog.gz; do
    grep -q " \./$file\$" <<<"$listing" || fail "does not hold /$file"
done

depends=$(dpkg-deb -f "$package" Depends)
[[ $depends =~ libc6\ \(\>=\ ([^\)]+)\) ]] || [[ $depends == libc6 ]] ||
    fail "declares no C library dependency: '$depends'"
if [ -n "${BASH_REMATCH[1]:-}" ]; then
    installed=$(dpkg-query -W -f='${Version}' libc6)
    dpkg --compare-versions "$installed" ge "${BASH_REMATCH[1]}" ||
        fail "needs libc6 >= ${BASH_REMATCH[1]}, this machine has $installed"
fi
# --fix links libacl and libattr.
for library in libacl1 libattr1; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "does not depend on $library: '$depends'"
done
echo "check-deb: Depends: $depends"
[ "$(dpkg-deb -f "$package" Suggests)" = faketime ] || fail "does not suggest faketime"

version=$(dpkg-deb -f "$package" Version)
newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$here/CHANGELOG.md" | head -n 1)
[ "$newest" = "$version" ] || fail "is of version $version, the newest release in CHANGELOG.md $newest"

# Errors and warnings fail the check; information is shown.
"$here/scripts/install-deps.sh" lintian
lintian --fail-on error,warning --display-info "$package" || fail "lintian reports errors or warnings"

dpkg-deb -x "$package" "$work/root"
programs=$("$work/root/usr/bin/talkmill-check" --version)
[ "$programs" = "talkmill-check $version" ] || fail "is of version $version, its programs $programs"
"$here/scripts/check-installed.sh" "$work/root/usr" /usr
