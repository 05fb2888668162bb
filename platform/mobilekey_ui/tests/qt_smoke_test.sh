#!/usr/bin/env bash
# The real Qt window on an X server (Xvfb): the smoke program shows a
# pairing text, grabs the screen and closes the window from a second
# thread. zbarimg must read the text back from the screenshot, and Show
# must answer 1. Without a display the program gets -1 and ends normally.
# Exit 77 (skipped) without xvfb-run, zbarimg or import.
#
#   qt_smoke_test.sh MKUI_QT_SMOKE
set -euo pipefail
smoke=$1
for tool in xvfb-run zbarimg import; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8
# The files of the headless back end would land here: they must not.
export QUENZ_MOBILEKEY_UI_DIR=$work/ui
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QUENZ_MOBILEKEY_UI

fail() { echo "FAIL: $*"; exit 1; }

status=0
xvfb-run -a -s '-screen 0 1280x800x24' "$smoke" --grab "$work/shot.png" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 0 ] || fail "exit $status: $(cat "$work/out" "$work/err")"
text=$(sed -n 1p "$work/out")
[ ${#text} -eq 200 ] || fail "not a 200-character text: $text"
[ "$(sed -n 2p "$work/out")" = "show: 1" ] || fail "$(cat "$work/out")"
decoded=$(zbarimg --raw -q "$work/shot.png") || fail "no code on the screen"
[ "$decoded" = "$text" ] || fail "read back \"$decoded\", shown \"$text\""
[ ! -e "$work/ui" ] || fail "the headless back end was used"
# The text appears nowhere but in the window.
! grep -qF -- "${text:0:40}" "$work/err" || fail "the text reached standard error"

# No display at all: a refusal, not an abort.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$smoke" --text abc >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 1 ] || fail "no display: exit $status: $(cat "$work/err")"
[ "$(sed -n 2p "$work/out")" = "show: -1" ] || fail "no display: $(cat "$work/out")"
echo "the Qt window shows the code zbarimg reads back and closes from another thread"
