#!/usr/bin/env bash
# The demo PIN of the main job: one made at random is shown once and kept in
# pin.txt in the demo store, readable by the user alone, and a later run
# neither shows it again nor touches the file; one given in QUENZ_DEMO_PIN
# is the user's own, neither shown nor kept; a link planted at pin.txt is
# replaced, never followed.
#
#   main_job_pin_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
token=$build/bin/quenz-token
unset QUENZ_DEMO_PIN QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_SOFTTOKEN_SELECT
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/config
mkdir "$work/config"

fail() {
  echo "FAIL: $*"
  exit 1
}

# main_job STORE [NAME=VALUE...]: the main job on STORE, with a build
# directory of its own (it writes main-job/ there); its output in $work/out.
main_job() {
  local store=$1
  shift
  local b
  b=$work/build-$(basename "$store")
  if [ ! -d "$b" ]; then
    mkdir "$b"
    ln -s "$build/bin" "$build/lib" "$b/"
  fi
  env "$@" QUENZ_SOFTTOKEN_DIR="$store" QUENZ_BUILD_DIR="$b" bash "$source/scripts/main-job.sh" >"$work/out" 2>&1 ||
    fail "the main job on $store: $(cat "$work/out")"
}

# pin_accepted STORE DEVICE PIN: 0 when the device takes the PIN.
pin_accepted() {
  printf '%s\n' "$3" | "$token" --dir "$1" pin verify --device "$2" --pin - >/dev/null 2>&1
}

mode_of() { stat -c %a "$1"; }

# --- a random PIN ----------------------------------------------------------------
store=$work/random
main_job "$store"
pin=$(sed -n 's/^main job: the demo PIN is //p' "$work/out")
[[ $pin =~ ^[0-9a-f]{24}$ ]] || fail "no random PIN shown: $(cat "$work/out")"
[ "$(grep -c -F "$pin" "$work/out")" = 1 ] || fail "the PIN is shown more than once: $(cat "$work/out")"
grep -qxF "main job: it is kept in $store/pin.txt (readable by you alone)" "$work/out" ||
  fail "the output does not say where the PIN is kept: $(cat "$work/out")"
[ -f "$store/pin.txt" ] && [ ! -L "$store/pin.txt" ] || fail "no pin.txt in the store"
[ "$(mode_of "$store/pin.txt")" = 600 ] || fail "pin.txt has mode $(mode_of "$store/pin.txt")"
[ "$(cat "$store/pin.txt")" = "$pin" ] || fail "pin.txt holds $(cat "$store/pin.txt"), not the PIN shown"
for device in DEMO-SM2-0001 DEMO-RSA-0002; do
  pin_accepted "$store" $device "$pin" || fail "$device refuses the PIN kept"
done
# The check can fail: a PIN one digit off is refused.
wrong=${pin%?}$([ "${pin: -1}" = 0 ] && echo 1 || echo 0)
! pin_accepted "$store" DEMO-SM2-0001 "$wrong" || fail "a wrong PIN is accepted too"

cp -p "$store/pin.txt" "$work/pin.before"
main_job "$store"
! grep -qF "$pin" "$work/out" || fail "a second run shows the PIN again"
! grep -q "demo PIN\|making the demo key devices" "$work/out" || fail "a second run remade the devices: $(cat "$work/out")"
cmp -s "$store/pin.txt" "$work/pin.before" || fail "a second run changed pin.txt"
[ "$(mode_of "$store/pin.txt")" = 600 ] || fail "pin.txt has mode $(mode_of "$store/pin.txt") after a second run"

# --- a PIN given by the user ---------------------------------------------------------
store=$work/given
given=given-PIN-4711
main_job "$store" QUENZ_DEMO_PIN=$given
! grep -qF "$given" "$work/out" || fail "a given PIN is shown: $(cat "$work/out")"
! grep -q "demo PIN" "$work/out" || fail "a given PIN is reported: $(cat "$work/out")"
[ ! -e "$store/pin.txt" ] || fail "a given PIN is kept in pin.txt"
pin_accepted "$store" DEMO-RSA-0002 "$given" || fail "DEMO-RSA-0002 refuses the given PIN"

# --- a link at pin.txt --------------------------------------------------------------
store=$work/linked
mkdir -m 700 "$store"
echo untouched >"$work/victim"
ln -s "$work/victim" "$store/pin.txt"
main_job "$store"
pin=$(sed -n 's/^main job: the demo PIN is //p' "$work/out")
[ "$(cat "$work/victim")" = untouched ] || fail "the PIN was written through the link"
[ -f "$store/pin.txt" ] && [ ! -L "$store/pin.txt" ] || fail "pin.txt is still a link"
[ "$(cat "$store/pin.txt")" = "$pin" ] && [ "$(mode_of "$store/pin.txt")" = 600 ] ||
  fail "pin.txt after a link: $(ls -l "$store/pin.txt")"

echo "main job: a random PIN shown once and kept 0600, a given one neither shown nor kept"
