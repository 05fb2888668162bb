#!/usr/bin/env bash
# Runs one test command in namespaces of its own, so that tests which use
# fixed names in /tmp, listen on fixed ports or change the link state can
# run side by side:
#
#   tests/support/isolate.sh [--hosts FILE] [--keep DIR]... [--] COMMAND [ARG]...
#
# Inside: its own PID, network and mount namespaces (and a user namespace
# mapping the caller to root when not run as root); a fresh tmpfs on /tmp,
# with the source tree, the working directory and every --keep DIR that lie
# under /tmp bound back at their paths; `lo` up; a veth pair veth0/veth1,
# both up, veth0 with the MAC 02:42:ac:11:00:02 and 172.17.0.2/16, veth1
# without an address (so only veth0 lists among the IPv4 adapters; taking
# veth1 down drops veth0's link); with --hosts, FILE bound over /etc/hosts.
#
# COMMAND runs as a child of the namespace's first process (PID 1 ignores
# signals whose action is the default, which would make a test's kill
# useless); its exit status is this script's. Whatever it leaves running
# dies with the namespace. Exit 77 (CTest's skip) when namespaces cannot be
# made here.
set -euo pipefail

usage() {
  echo "usage: $0 [--hosts FILE] [--keep DIR]... [--] COMMAND [ARG]..." >&2
  exit 2
}

if [ "${1:-}" = "--inside" ]; then
  shift
  hosts=$1 old_tmp_fd_keep=$2
  shift 2
  IFS=: read -r -a keep <<<"$old_tmp_fd_keep"

  # Bound before the tmpfs hides a file that lies under /tmp.
  if [ -n "$hosts" ]; then mount --bind "$hosts" /etc/hosts; fi

  # The old /tmp stays reachable through a descriptor after the tmpfs
  # covers it: /proc/self/fd/9 leads to the covered directory.
  exec 9</tmp
  mount -t tmpfs -o mode=1777 isolate-tmp /tmp
  for dir in "${keep[@]}"; do
    [ -n "$dir" ] || continue
    case $dir in
      /tmp/*)
        rel=${dir#/tmp/}
        mkdir -p "/tmp/$rel"
        # Not canonicalised: the path must go through the descriptor.
        mount --no-canonicalize --bind "/proc/self/fd/9/$rel" "/tmp/$rel"
        ;;
    esac
  done
  exec 9<&-
  if [ -n "${TMPDIR:-}" ]; then mkdir -p "$TMPDIR"; fi

  ip link set lo up
  ip link add veth0 type veth peer name veth1
  ip link set veth0 address 02:42:ac:11:00:02
  ip addr add 172.17.0.2/16 dev veth0
  ip link set veth1 up
  ip link set veth0 up

  set -m
  "$@" &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
  status=0
  while :; do
    wait "$child" && status=0 || status=$?
    # A trapped signal interrupts wait with a status above 128 while the
    # child still runs: wait again for its own status.
    kill -0 "$child" 2>/dev/null || break
  done
  exit "$status"
fi

hosts="" keep=()
while [ $# -gt 0 ]; do
  case $1 in
    --hosts) [ $# -ge 2 ] || usage; hosts=$(readlink -f "$2"); shift 2 ;;
    --keep) [ $# -ge 2 ] || usage; keep+=("$(readlink -f "$2")"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
if [ -n "$hosts" ] && [ ! -f "$hosts" ]; then
  echo "$0: no hosts file $hosts" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
keep+=("$root" "$(pwd -P)")
if [ -n "${QUENZ_BUILD_DIR:-}" ]; then keep+=("$(readlink -f "$QUENZ_BUILD_DIR")"); fi
keep_list=$(IFS=:; echo "${keep[*]}")

for tool in unshare ip mount; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 77; }
done
args=(--pid --fork --mount-proc --net --mount)
if [ "$(id -u)" -ne 0 ]; then args+=(--user --map-root-user); fi
if ! unshare "${args[@]}" true 2>/dev/null; then
  echo "$0: namespaces cannot be made here" >&2
  exit 77
fi
exec unshare "${args[@]}" bash "${BASH_SOURCE[0]}" --inside "$hosts" "$keep_list" "$@"
