#!/usr/bin/env bash
# The real Qt window on an X server (Xvfb): the smoke program shows a
# pairing text; once zbarimg reads that text back from the screen, the
# program closes the window from a second thread, and Show must answer 1.
# Without a display the program gets -1 and ends normally. Exit 77
# (skipped) without Xvfb, zbarimg or import. A failure prints the test's
# steps, the program's output and a picture of the screen
# (tests/support/x11_steps.sh).
#
#   qt_smoke_test.sh MKUI_QT_SMOKE
set -euo pipefail
smoke=$1
for tool in Xvfb zbarimg import; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The files of the headless back end would land here: they must not.
export QUENZ_MOBILEKEY_UI_DIR=$work/ui
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QUENZ_MOBILEKEY_UI
. "$(dirname "$0")/../../../tests/support/x11_steps.sh"
steps_begin mobilekey_ui_qt_smoke "$work"
x11_start

fail() { test_fail "$@"; }

# The code on the screen reads back as the text shown (line 1 of the
# program's output).
code_read() {
  x11_grab "$work/shot.png" && [ "$(zbarimg --raw -q "$work/shot.png")" = "$(sed -n 1p "$work/smoke.out")" ]
}

program_start smoke "$smoke" --close-when "$work/seen" --timeout "$wait_bound"
wait_for "the code on the screen read back" code_read
keep_on_failure "$work/shot.png"
touch "$work/seen"
program_end smoke
[ "$program_status" -eq 0 ] || fail "exit $program_status"
text=$(sed -n 1p "$work/smoke.out")
[ ${#text} -eq 200 ] || fail "not a 200-character text: $text"
[ "$(sed -n 2p "$work/smoke.out")" = "show: 1" ] || fail "$(cat "$work/smoke.out")"
[ ! -e "$work/ui" ] || fail "the headless back end was used"
# The text appears nowhere but in the window.
! grep -qF -- "${text:0:40}" "$work/smoke.err" || fail "the text reached standard error"

# No display at all: a refusal, not an abort.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$smoke" --text abc >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 1 ] || fail "no display: exit $status: $(cat "$work/err")"
[ "$(sed -n 2p "$work/out")" = "show: -1" ] || fail "no display: $(cat "$work/out")"
echo "the Qt window shows the code zbarimg reads back and closes from another thread"
