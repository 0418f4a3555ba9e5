#!/bin/sh
# Runs a test program inside a network namespace of its own that has only lo, so that no
# packet it sends can leave this machine, and deletes the namespace afterwards.
# Usage: netns_run.sh [emulator...] program [arguments...]
# Without namespaces (not root, no ip, no kernel support) it skips (exit 77), unless
# CI=true, where every prerequisite is present and a skip would hide a broken set-up.
set -u

skip() {
  if [ "${CI:-}" = true ]; then
    echo "netns_run: $1 (CI=true: failing instead of skipping)"
    exit 1
  fi
  echo "netns_run: SKIPPED: $1"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "creating a network namespace needs root"
command -v ip >/dev/null 2>&1 || skip "ip is not installed (package iproute2)"

ns="vexo-dns-$$-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
if ! error=$(ip netns add "$ns" 2>&1); then
  skip "cannot create a network namespace: $error"
fi
# Whatever the program left running in its namespace (its servers, if it died) goes too.
leave() {
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
}
trap leave EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

ip -n "$ns" link set lo up || exit 1
ip netns exec "$ns" "$@"
