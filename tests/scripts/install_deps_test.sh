#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo and
# sleep: it waits while another apt holds the lists' lock, up to its limit,
# gives apt-get install the same limit for dpkg's lock, and stops at once on
# any other failure.
# Usage: tests/scripts/install_deps_test.sh
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Each stand-in appends what it was asked to $work/calls. apt-get update
# answers with the lines of $work/update, one a call, then succeeds: "locked"
# as when another apt holds the lock, "offline" as when a mirror is down.
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
case "\$*" in *present*) echo 'install ok installed' ;; esac
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
case "\$*" in *update*) ;; *) exit 0 ;; esac
answer=\$(head -n 1 "$work/update"); sed -i 1d "$work/update"
case \$answer in
    locked) echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)' >&2; exit 100 ;;
    offline) echo 'E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease' >&2; exit 100 ;;
esac
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\necho "sleep $*" >>"%s/calls"\n' "$work" >"$work/bin/sleep"
chmod +x "$work/bin/"*

failed=0
# NAME | update's answers | INSTALL_DEPS_LOCK_SECONDS | packages | status | the calls made
while IFS='|' read -r name answers limit packages status calls; do
    printf '%s' "$answers" | tr ' ' '\n' >"$work/update"
    : >"$work/calls"
    got=0
    env PATH="$work/bin:$PATH" ${limit:+INSTALL_DEPS_LOCK_SECONDS=$limit} \
        "$script" $packages >"$work/out" 2>&1 || got=$?
    made=$(paste -sd ';' "$work/calls")
    if [ "$got" != "$status" ] || [ "$made" != "$calls" ]; then
        echo "install_deps_test: $name: exit status $got, calls '$made'" >&2
        echo "  expected $status, calls '$calls'; it wrote:" >&2
        sed 's/^/  /' "$work/out" >&2
        failed=1
    fi
done <<'CASES'
nothing missing|||present|0|
lock free at once|||a b|0|apt-get update -q;apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 a b
lock held twice|locked locked||a|0|apt-get update -q;sleep 2;apt-get update -q;sleep 2;apt-get update -q;apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 a
lock held past the limit|locked locked|0|a|1|apt-get update -q
mirror down|offline||a|1|apt-get update -q
CASES
[ "$failed" -eq 0 ] && echo "install_deps_test: every case as expected"
exit "$failed"
