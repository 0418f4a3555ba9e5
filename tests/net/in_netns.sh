#!/bin/sh
# Runs a test program inside a network namespace of its own that a veth pair joins to a
# second one, and removes both when it ends, however it ends.
#
#   in_netns.sh <program> [args...]
#
# The program runs in the first namespace ("local": lo and the veth end
# vexo-probe-va, 10.200.0.1/24); the second ("peer": lo and vb, 10.200.0.2/24) holds the
# kernel that answers ARP. A second veth pair joins them too, its local end
# vexo-probe-vd left down: a link that nothing can be sent on. The program learns all of
# it through VEXO_NETNS_* variables; when
# the namespaces cannot be made it runs here unchanged, with VEXO_NETNS_UNAVAILABLE
# saying why, and its namespace tests skip (or fail when CI=true).
set -u

base=vexo-net-$$-$(date +%s)
local_ns=$base-a
peer_ns=$base-b
local_if=vexo-probe-va   # 13 characters: the longest name an ARP probe can address
peer_if=vb
down_if=vexo-probe-vd

remove_namespaces() {
  ip netns del "$local_ns" 2>/dev/null
  ip netns del "$peer_ns" 2>/dev/null
  return 0
}
child=
stop() {  # a signal: end the program we started, then the EXIT trap cleans up
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  exit "$1"
}
trap remove_namespaces EXIT
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

# Namespaces of earlier runs that were killed before they could clean up.
remove_leftovers() {
  for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(vexo-net-[0-9]*-[0-9]*-[ab]\).*/\1/p'); do
    pid=${ns#vexo-net-}
    pid=${pid%%-*}
    [ -d "/proc/$pid" ] || ip netns del "$ns" 2>/dev/null
  done
}

mac_of() {  # namespace interface
  ip -n "$1" -o link show "$2" | sed -n 's/.*link\/ether \([0-9a-f:]*\) .*/\1/p'
}

make_namespaces() {
  [ "$(id -u)" = 0 ] || { echo "network namespaces need root"; return 1; }
  command -v ip >/dev/null || { echo "the ip tool (iproute2) is not installed"; return 1; }
  remove_leftovers
  remove_namespaces  # a leftover of a crashed run under the same name
  ip netns add "$local_ns" && ip netns add "$peer_ns" &&
    ip link add "$local_if" netns "$local_ns" type veth peer name "$peer_if" netns "$peer_ns" &&
    ip -n "$local_ns" link set lo up && ip -n "$peer_ns" link set lo up &&
    ip -n "$local_ns" addr add 10.200.0.1/24 dev "$local_if" &&
    ip -n "$peer_ns" addr add 10.200.0.2/24 dev "$peer_if" &&
    ip -n "$local_ns" link set "$local_if" up && ip -n "$peer_ns" link set "$peer_if" up &&
    ip link add "$down_if" netns "$local_ns" type veth peer name vd netns "$peer_ns"
}

if reason=$(make_namespaces 2>&1); then
  ip netns exec "$local_ns" env \
    VEXO_NETNS_LOCAL="$local_ns" VEXO_NETNS_PEER="$peer_ns" \
    VEXO_NETNS_LOCAL_IF="$local_if" VEXO_NETNS_PEER_IF="$peer_if" VEXO_NETNS_DOWN_IF="$down_if" \
    VEXO_NETNS_LOCAL_IP=10.200.0.1 VEXO_NETNS_PEER_IP=10.200.0.2 \
    VEXO_NETNS_LOCAL_MAC="$(mac_of "$local_ns" "$local_if")" \
    VEXO_NETNS_PEER_MAC="$(mac_of "$peer_ns" "$peer_if")" \
    "$@" &
else
  VEXO_NETNS_UNAVAILABLE="cannot make network namespaces: $(echo "$reason" | tr '\n' ' ')" "$@" &
fi
# Waiting in the background lets a signal reach the traps at once.
child=$!
wait "$child"
status=$?
exit $status
