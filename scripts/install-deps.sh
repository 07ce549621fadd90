#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing.
# Runs apt-get only when something is missing, so a set-up machine stays offline.
# Usage: scripts/install-deps.sh PACKAGE...
#   INSTALL_DEPS_LOCK_SECONDS: how long to wait for another apt's locks (600)
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (a freshly booted machine's daily update, say) may hold
# their locks for a while: apt-get install waits for dpkg's up to LOCK_SECONDS,
# and apt-get update, which waits for no lock, is tried again while its lock
# is held, as long.
LOCK_SECONDS=${INSTALL_DEPS_LOCK_SECONDS:-600}
RETRY_SECONDS=2
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
deadline=$((SECONDS + LOCK_SECONDS))
until "${sudo[@]}" apt-get update -q 2>"$errors"; do
    cat "$errors" >&2
    grep -q '^E: Could not get lock ' "$errors" && [ "$SECONDS" -lt "$deadline" ] || exit 1
    echo "install-deps: waiting for the lock of another apt"
    sleep "$RETRY_SECONDS"
done
cat "$errors" >&2
"${sudo[@]}" apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout="$LOCK_SECONDS" "${missing[@]}"
