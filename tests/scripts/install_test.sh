#!/usr/bin/env bash
# cmake --install of a build into a prefix holding a blank, a ';' command, a
# comma and quotes, checked by scripts/check-installed.sh: every file where it
# belongs, the man pages of the project's version, and no command run.
# Usage: tests/scripts/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tests/scripts/install_test.sh BUILD_DIR}" && pwd)
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/a b;echo INJECTED,'x\""
cd "$work"
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log >&2; exit 1; }
! grep -qx INJECTED install.log || { echo "install_test: the prefix ran a command" >&2; exit 1; }
"$scripts/check-installed.sh" "$prefix"
