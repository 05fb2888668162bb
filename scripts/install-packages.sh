#!/usr/bin/env bash
# The set-up's Debian packages: installs those of LIST that are missing,
# quick when none is.
#
#   scripts/install-packages.sh [LIST]   LIST: scripts/apt-packages.txt unless given
#   QUENZ_APT_LOCK_WAIT=seconds          how long to wait for the package lock (default 600)
#
# Another package install may hold apt's and dpkg's locks: a second set-up,
# or the unattended upgrades a fresh machine runs after boot. apt-get waits
# for dpkg's lock itself (DPkg::Lock::Timeout), but `apt-get update` does
# not wait for the package lists' lock, so a run that stops on a held lock
# is started again until the same deadline. While it waits it says which
# process holds the lock; when the wait runs out it fails (exit 1) naming
# it. apt's configuration (APT_CONFIG included) says where the locks and
# the dpkg database lie.
#
# A package that starts a service on install (mosquitto, slapd) has that
# service stopped when this run installed it: the tests start servers of
# their own, and the set-up wanted the programs, not a daemon. A service
# the machine already ran is left alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
list=${1:-$root/scripts/apt-packages.txt}
wait=${QUENZ_APT_LOCK_WAIT:-600}
case $wait in
  '' | *[!0-9]*)
    echo "setup: QUENZ_APT_LOCK_WAIT is a number of seconds, not '$wait'" >&2
    exit 2
    ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "setup: no dpkg or apt here; install the packages of $list yourself" >&2
  exit 0
fi
eval "$(apt-config shell status Dir::State::status/f lists Dir::State::lists/d archives Dir::Cache::archives/d)"
admin=$(dirname "$status")

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
[ ${#wanted[@]} -gt 0 ] || exit 0
# One query for the whole list keeps a second run quick.
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query --admindir="$admin" -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  # nodejs/npm may come from elsewhere; what matters is the command.
  case $p in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

# The first of apt's and dpkg's locks that a process holds, as "PID (NAME)
# holds PATH", from /proc/locks (readable by anyone; reading takes no lock,
# where a trial lock could make another install fail). Nothing when none is.
lock_holder() {
  local lock major minor inode pid
  for lock in "$admin/lock-frontend" "$admin/lock" "${lists}lock" "${archives}lock"; do
    [ -e "$lock" ] || continue
    read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$lock")
    # "1: POSIX  ADVISORY  WRITE 1234 fe:00:408225 0 EOF"; a waiter ("->") holds nothing.
    pid=$(awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
      '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null || true)
    if [ -n "$pid" ]; then
      echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown)) holds $lock"
      return
    fi
  done
}

err=$(mktemp)
trap 'rm -f "$err"' EXIT
deadline=$((SECONDS + wait))
said_waiting=

# Says once per run that it waits, while a lock is held.
say_waiting() {
  local holder
  [ -z "$said_waiting" ] || return 0
  holder=$(lock_holder)
  if [ -n "$holder" ]; then
    echo "setup: another package install is running ($holder): waiting up to $wait s for it to end"
    said_waiting=1
  fi
}

# apt_get ARG...: apt-get as root, in English (its lock errors are read
# below) and without questions, waiting for a held lock until the
# deadline; stdout goes where the caller sends it, stderr is shown once
# the run is over (a lock error of a try that is repeated is not).
apt_get() {
  local left status holder
  while :; do
    say_waiting
    left=$((deadline - SECONDS))
    [ "$left" -ge 0 ] || left=0
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
      apt-get -o "DPkg::Lock::Timeout=$left" "$@" 2>"$err" || status=$?
    if [ "$status" -eq 0 ]; then
      cat "$err" >&2
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock' "$err"; then
      cat "$err" >&2
      echo "setup: apt-get $1 failed (exit $status)" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      cat "$err" >&2
      holder=$(lock_holder)
      echo "setup: gave up after waiting $wait s for the package lock (${holder:-another package install held it})." \
           "Run the set-up again once that install has ended, or wait longer with QUENZ_APT_LOCK_WAIT=seconds." >&2
      exit 1
    fi
    sleep 2
  done
}

echo "setup: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

for svc in mosquitto slapd; do
  case " ${missing[*]} " in *" $svc "*) ;; *) continue ;; esac
  if command -v systemctl >/dev/null && systemctl is-active --quiet "$svc" 2>/dev/null; then
    as_root systemctl stop "$svc" || true
    echo "setup: stopped the $svc service that its package started on install (the tests start their own;" \
         "systemctl start $svc runs it)"
  fi
done
