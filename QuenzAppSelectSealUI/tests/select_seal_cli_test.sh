#!/usr/bin/env bash
# select_seal_cli as a user runs it: the real dialog on an X server (Xvfb),
# driven by xdotool, over copies of the one-seal store (RSA).
#
#   select_seal_cli_test.sh SELECT_SEAL_CLI ONE_SEAL_STORE
#
# OK returns the seal and the certificate; Escape, cancel and the close
# button cancel and the program returns at once; without a display there is
# no window and no abort. Exit 77 (skipped) without Xvfb, xdotool or
# import. A failure prints the test's steps, the program's output and the
# pictures of the screen (tests/support/x11_steps.sh).
set -euo pipefail
cli=$1 one_seal=$2
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW
. "$(dirname "$0")/../../tests/support/x11_steps.sh"
steps_begin select_seal_cli "$work"
x11_start

fail() { test_fail "$@"; }

# One run of the program per way of closing the dialog. The dialog lies at
# (365, 135) on the 1280 x 800 screen; OK is at (360, 496) in it, cancel at
# (457, 496), the close button at (527, 17), the seal tile's centre at
# (272, 365).
run() {  # run NAME ACTION..., WINDOW standing for the dialog's window
  local name=$1 id
  shift
  rm -rf "$work/s"
  cp -a "$one_seal" "$work/s"
  QUENZ_SOFTTOKEN_DIR=$work/s program_start "$name" "$cli" --save-cert "$work/$name.cert" \
    --save-picture "$work/$name.picture"
  id=$(x11_window "$name: the dialog shown" .)
  # The seal's green square drawn in its tile: the dialog is ready.
  wait_for "$name: the seal drawn in its tile" x11_colour_in "$id" 272 365 "$seal_green"
  if [ "$name" = ok ]; then
    x11_grab "$work/chooser.png"
    keep_on_failure "$work/chooser.png"
  fi
  x11_act_until "$name: the dialog closed by $name" 10 "${*//WINDOW/$id}" x11_gone "$id"
  local closed=$SECONDS
  program_end "$name"
  echo "$program_status $((SECONDS - closed))" >"$work/$name.status"
}
run ok xdotool mousemove --window WINDOW 360 496 click 1
run escape x11_key WINDOW Escape
run cancel xdotool mousemove --window WINDOW 457 496 click 1
run close xdotool mousemove --window WINDOW 527 17 click 1

check_status() {  # NAME EXIT
  read -r status seconds <"$work/$1.status"
  [ "$status" = "$2" ] || fail "$1: exit $status, expected $2"
  # Returning at once, not at some time-out of its own.
  [ "$seconds" -le 10 ] || fail "$1: returned only $seconds s after the dialog closed"
}
check_status ok 0
for line in "code: 1 成功" "type: 1" "width: 119" "height: 119" "picture: 43254 bytes" "seal: 43254 bytes"; do
  grep -qxF "$line" "$work/ok.out" || fail "ok: no line \"$line\" in $(cat "$work/ok.out")"
done
grep -qx "certificate: $(cat "$one_seal/cert.b64")" "$work/ok.out" || fail "ok: certificate line"
cmp "$work/ok.cert" "$one_seal/cert.b64" || fail "ok: --save-cert"
cmp "$work/ok.picture" "$one_seal/seal.bmp" || fail "ok: --save-picture"
# The seal's green square is drawn in its tile.
pixel=$(convert "$work/chooser.png" -format '%[hex:p{637,500}]' info:)
[ "$pixel" = "$seal_green" ] || fail "the tile's centre is $pixel, not the seal's green"

for name in escape cancel close; do
  check_status $name 1
  grep -qxF "code: -8 取消选章" "$work/$name.out" || fail "$name: $(cat "$work/$name.out")"
  [ ! -e "$work/$name.cert" ] || fail "$name: a certificate was written"
done

# No display at all: no window handle, last error 0, a plain exit.
rm -rf "$work/s"
cp -a "$one_seal" "$work/s"
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUENZ_SOFTTOKEN_DIR="$work/s" "$cli" 2>&1) || status=$?
[ $status -eq 1 ] || fail "no display: exit $status: $out"
[ "$out" = "no window handle: last error 0 失败" ] || fail "no display: $out"
echo "select_seal_cli: OK, Escape, cancel, close button and no display behave"
