#!/usr/bin/env bash
# The set-up's package step (scripts/install-packages.sh) beside another
# package install that holds one of apt's locks: it waits and says so, goes
# on once the lock is free, and when the wait runs out fails naming the
# process that holds it. And the services: stopped only when this run
# installed their package.
#
#   install_packages_test.sh SOURCE_DIR WORK_DIR
#
# apt works on a machine of its own under WORK_DIR (APT_CONFIG: its
# configuration, lists, cache, logs, dpkg database and locks, no package
# source, /bin/true for dpkg), so the test needs no root and leaves the
# machine's packages alone. A package the set-up should install is unpacked
# but not configured in that database: missing for the set-up, and
# "configured" by apt through the stand-in dpkg, an install that ends well.
# The other install is a process holding the lock the way apt does (fcntl).
set -euo pipefail
source=$1 work=$2
for tool in apt-get apt-config dpkg-query python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
script=$source/scripts/install-packages.sh
failures=0

fail() {
  echo "FAIL ($1): $2"
  echo "--- its output:"
  cat "$3"
  failures=$((failures + 1))
}

# machine DIR NAME:STATE...: apt's machine in DIR, whose dpkg database has
# package NAME in STATE (installed, unpacked); the list names them all.
machine() {
  local dir=$1 entry
  shift
  mkdir -p "$dir/etc/apt/apt.conf.d" "$dir/etc/apt/preferences.d" "$dir/var/lib/dpkg" \
           "$dir/var/lib/apt/lists/partial" "$dir/var/cache/apt/archives/partial" "$dir/var/log/apt"
  : >"$dir/etc/apt/sources.list"
  : >"$dir/var/lib/dpkg/status"
  : >"$dir/packages.txt"
  for entry in "$@"; do
    cat >>"$dir/var/lib/dpkg/status" <<EOF
Package: ${entry%%:*}
Status: install ok ${entry#*:}
Priority: optional
Section: misc
Installed-Size: 1
Maintainer: Test <test@example.org>
Architecture: all
Version: 1.0
Description: package of the set-up's test

EOF
    echo "${entry%%:*}" >>"$dir/packages.txt"
  done
  cat >"$dir/apt.conf" <<EOF
Dir "$dir/";
Dir::Bin::dpkg "/bin/true";
EOF
}

# install DIR WAIT: the package step on DIR's machine, with WAIT seconds
# for the lock; its output in DIR/out, its exit status in $status.
install() {
  status=0
  APT_CONFIG=$1/apt.conf QUENZ_APT_LOCK_WAIT=$2 PATH="$work/bin:$PATH" \
    bash "$script" "$1/packages.txt" >"$1/out" 2>&1 </dev/null || status=$?
}

# Stand-ins on the PATH: a sudo that runs the command as the caller (the
# apt machine is the caller's own; not used when the test runs as root),
# and a systemctl whose every service is active and that notes each call.
# apt-get is the real one, each call noted first: when, and its arguments.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/systemctl.calls" >"$work/bin/systemctl"
printf '#!/bin/sh\necho "$(date +%%s.%%N) $*" >>"%s"\nexec %s "$@"\n' "$work/apt-get.calls" \
  "$(command -v apt-get)" >"$work/bin/apt-get"
chmod +x "$work/bin/sudo" "$work/bin/systemctl" "$work/bin/apt-get"

holders=()
trap 'for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# hold LOCK SECONDS: a process holds LOCK (made if missing) for SECONDS;
# its pid in $holder once it holds it.
hold() {
  local ready=$work/ready.$RANDOM
  python3 -c '
import fcntl, sys, time
with open(sys.argv[1], "a") as lock:
    fcntl.lockf(lock, fcntl.LOCK_EX)
    open(sys.argv[2], "w").close()
    time.sleep(float(sys.argv[3]))
' "$1" "$ready" "$2" &
  holder=$!
  holders+=("$holder")
  for _ in $(seq 600); do
    [ -e "$ready" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the holder of $1 did not start"
  exit 1
}

# release_later HOLDER: the holder of a lock lets it go 3 s after the
# package step's first apt-get call (however long the step takes to get
# there on a busy machine); its pid in $releaser.
release_later() {
  (
    until [ -s "$work/apt-get.calls" ]; do sleep 0.1; done
    sleep 3
    kill "$1" 2>/dev/null
  ) &
  releaser=$!
}

# name | package state | lock held (in the machine) | held: "freed" (3 s after
# the first apt-get call) or for s | wait s | exit | lines the output must hold
cases=(
  # Nothing missing: no apt at all, so a held lock does not delay the run.
  "nothing missing|installed|var/lib/dpkg/lock-frontend|30|60|0|"
  # apt-get install waits for dpkg's lock itself and goes on when it is free.
  "dpkg's lock, freed|unpacked|var/lib/dpkg/lock-frontend|freed|60|0|waiting up to 60 s;process HOLDER (python3) holds"
  # apt-get update does not wait for the lists' lock: the script tries again.
  "lists' lock, freed|unpacked|var/lib/apt/lists/lock|freed|60|0|waiting up to 60 s;process HOLDER (python3) holds"
  # Held past the wait: a clear failure that names the holder.
  "dpkg's lock, kept|unpacked|var/lib/dpkg/lock-frontend|60|2|1|waiting up to 2 s;gave up after waiting 2 s for the package lock (process HOLDER (python3) holds"
  "lists' lock, kept|unpacked|var/lib/apt/lists/lock|60|2|1|gave up after waiting 2 s for the package lock (process HOLDER (python3) holds"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name state lock seconds wait want_status want_lines <<<"$row"
  n=$((n + 1))
  dir=$work/case$n
  machine "$dir" "quenz-lock-probe:$state"
  : >"$work/apt-get.calls"
  releaser=
  if [ "$seconds" = freed ]; then
    hold "$dir/$lock" 120
    release_later "$holder"
  else
    hold "$dir/$lock" "$seconds"
  fi
  before=$failures
  install "$dir" "$wait"
  kill "$holder" $releaser 2>/dev/null || true
  wait "$holder" $releaser 2>/dev/null || true
  if [ "$status" != "$want_status" ]; then
    fail "$name" "exit $status, not $want_status" "$dir/out"
    continue
  fi
  if [ -z "$want_lines" ] && grep -q 'waiting\|installing' "$dir/out"; then
    fail "$name" "it should have had nothing to install or wait for" "$dir/out"
  fi
  IFS=';' read -r -a lines <<<"$want_lines"
  for line in "${lines[@]}"; do
    line=${line//HOLDER/$holder}
    grep -qF -- "$line" "$dir/out" || fail "$name" "no \"$line\" in the output" "$dir/out"
  done
  [ "$failures" -gt "$before" ] || echo "ok: $name"
done

# One deadline for the whole step: apt-get update spends part of the wait
# on the lists' lock (freed 3 s after its first try), and apt-get install
# then waits for dpkg's lock (kept) only for what is left of it, not for
# the whole wait again. Every call's lock time-out ends at the same
# deadline, the first's (within a second and a half: the script counts
# whole seconds), and the run gives up there.
name="one deadline for both locks"
dir=$work/deadline
machine "$dir" "quenz-lock-probe:unpacked"
: >"$work/apt-get.calls"
hold "$dir/var/lib/apt/lists/lock" 120
lists_holder=$holder
release_later "$lists_holder"
hold "$dir/var/lib/dpkg/lock-frontend" 120
install "$dir" 20
kill "$lists_holder" "$holder" "$releaser" 2>/dev/null || true
wait "$lists_holder" "$holder" "$releaser" 2>/dev/null || true
before=$failures
[ "$status" = 1 ] || fail "$name" "exit $status, not 1" "$dir/out"
grep -qF "gave up after waiting 20 s for the package lock (process $holder (python3) holds" "$dir/out" ||
  fail "$name" "no \"gave up\" naming the holder of dpkg's lock" "$dir/out"
grep -q ' install ' "$work/apt-get.calls" ||
  fail "$name" "apt-get install was never reached" "$work/apt-get.calls"
late=$(awk '{
  timeout = -1
  for (i = 2; i <= NF; i++) if ($i ~ /^DPkg::Lock::Timeout=/) { split($i, kv, "="); timeout = kv[2] }
  if (NR == 1) deadline = $1 + timeout
  if (timeout < 0 || $1 + timeout > deadline + 1.5) print
}' "$work/apt-get.calls")
[ -z "$late" ] || fail "$name" "calls whose lock time-out ends past the first's deadline: $late" "$work/apt-get.calls"
[ "$failures" -gt "$before" ] || echo "ok: $name"

# The services: this run installs mosquitto, whose service its package
# started, and finds slapd installed, whose service the machine runs.
name="services"
dir=$work/services
machine "$dir" mosquitto:unpacked slapd:installed
: >"$work/systemctl.calls"
install "$dir" 60
before=$failures
[ "$status" = 0 ] || fail "$name" "exit $status, not 0" "$dir/out"
grep -qx 'stop mosquitto' "$work/systemctl.calls" ||
  fail "$name" "the mosquitto service this run installed was not stopped" "$work/systemctl.calls"
! grep -q 'slapd' "$work/systemctl.calls" ||
  fail "$name" "the slapd service, installed before, was touched" "$work/systemctl.calls"
[ "$failures" -gt "$before" ] || echo "ok: $name"

[ "$failures" -eq 0 ]
