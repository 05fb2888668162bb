#!/usr/bin/env bash
# A key device that needs a PIN, used from the desktop client under Xvfb:
#
#   client_pin_x11_test.sh CLIENT BUILD_DIR
#
# The store's only device is made with create-device --sign-requires-pin.
# The program, driven with xdotool as a user drives it, opens a document,
# takes the device's seal from the chooser and is clicked on page 1; the
# cryptographic library then asks for the PIN in the real pinentry-qt. A
# wrong PIN is typed first: the dialog comes back with the tries left (its
# picture differs from the first one's); then the right PIN, and the seal
# is made ("签章成功"): pdfsig finds it valid and the device's count of
# tries is whole again. On an X server of the test's own (Xvfb); a failure
# prints the test's steps, the client's output and pictures of the screen
# (tests/support/x11_steps.sh), the PIN dialogs' among them. Pictures of
# both dialogs stay in the work directory when KEEP_WORK is set.
#
# Exit status 77 (skipped) when pinentry-qt is not installed.
set -euo pipefail
client=$1
build=$2
command -v pinentry-qt >/dev/null || { echo "pinentry-qt is not installed"; exit 77; }
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR=$work QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
export QT_QPA_PLATFORMTHEME= QUENZ_SOFTTOKEN_DIR=$work/store QUENZ_PINENTRY=pinentry-qt
unset QT_QPA_PLATFORM QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_SOFTTOKEN_SELECT QUENZ_APP_STAMP_TRACE
token=$build/bin/quenz-token

. "$(dirname "$0")/../../tests/support/x11_steps.sh"
steps_begin client_pin_x11 "$work"

fail() { test_fail "client_pin_x11_test: $*"; }

# A store whose device needs the PIN to sign, with one seal.
pin=246813
"$token" init >/dev/null
"$token" create-ca --out "$work/ca" --alg rsa2048 --subject "/C=CN/O=测试单位/CN=测试 CA" --install-trust >/dev/null
printf '%s\n' "$pin" | "$token" create-device --serial QZ-PIN-0001 --label "测试密钥" --type 2 --sign-requires-pin \
  --pin - >/dev/null
key=$("$token" gen-key --device QZ-PIN-0001 --alg rsa2048 --usage sign | tr -dc '0-9')
"$token" issue-cert --device QZ-PIN-0001 --key "$key" --ca "$work/ca" --subject "/C=CN/O=测试单位/CN=李四" \
  --usage sign >/dev/null
convert -size 120x120 "xc:#00A000" -density 72 -units PixelsPerInch -type TrueColor "BMP3:$work/seal.bmp"
printf '%s\n' "$pin" | "$build/bin/stamp_cli" add --device QZ-PIN-0001 --device-type 2 --name 测试章 \
  --file "$work/seal.bmp" --pin - | grep -qx "1 成功" || fail "the seal could not be stored"
retries() { sed -n 's/^ *"retries_left" : \([0-9]*\),$/\1/p' "$work/store/devices/QZ-PIN-0001/device.json"; }
[ "$(retries)" = 6 ] || fail "a fresh device has $(retries) tries"

gs -q -o "$work/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 \
   -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA \
   -c "0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage"

# On the X server, with the steps client_e2e_test.sh takes too.
x11_start
# The device has counted a wrong PIN.
counted() { grep -q '"retries_left" : 5,' "$work/store/devices/QZ-PIN-0001/device.json"; }
# settled WINDOW: whether the window is drawn and stays as it is (two
# pictures a moment apart differ in no more than the text cursor).
settled() {
    import -window "$1" "$work/settled-1.png" && sleep 0.3 && import -window "$1" "$work/settled-2.png" &&
        [ "$(convert "$work/settled-1.png" -fill white +opaque black -fill black -opaque black -format "%[fx:int(100*mean)]" info:)" -gt 50 ] &&
        [ "$(compare -metric AE "$work/settled-1.png" "$work/settled-2.png" null: 2>&1 | cut -d' ' -f1)" -le 50 ]
}
# answer_pin N PIN: the N-th PIN dialog, once drawn, taken in pin-N.png
# and answered with PIN.
answer_pin() {
    local dialog
    dialog=$(x11_window "PIN dialog $1 shown" "输入 PIN")
    wait_for "PIN dialog $1 drawn" settled "$dialog"
    x11_grab "$work/pin-$1.png"
    keep_on_failure "$work/pin-$1.png"
    step "PIN $1 typed" xdotool type --delay 40 "$2"
    step "Return pressed" xdotool key Return
}
program_start client "$client" -src-path="$work/two.pdf" -dst-path="$work/out.pdf"
window=$(x11_window "the window shown" "two.pdf")
seal_with_first_seal "$window" "$work/client.out"
# The seal asks for the PIN: first a wrong one, then, asked again with the
# tries left, the right one.
answer_pin 1 000000
wait_for "the wrong PIN checked" counted
answer_pin 2 "$pin"
x11_message_answered 提示
wait_for "the sealed document verified" verified "$work/client.out" 2
kill -TERM "$(program_pid client)"
program_end client
[ "$program_status" = 0 ] || fail "the client ended with status $program_status"
pdfsig "$work/out.pdf" 2>&1 | grep -q "Signature is Valid." || fail "out.pdf: $(pdfsig "$work/out.pdf" 2>&1)"
qpdf --check "$work/out.pdf" >/dev/null || fail "qpdf --check failed"
[ "$(retries)" = 6 ] || fail "after the right PIN the device has $(retries) tries, not 6 again"
# The second dialog is not the first: it says how many tries are left.
differ=$(compare -metric AE "$work/pin-1.png" "$work/pin-2.png" null: 2>&1 || true)
[ "${differ%% *}" -gt 100 ] || fail "the second PIN dialog looks like the first ($differ pixels differ)"
! grep -q "$pin" "$work/client.out" "$work/client.err" || fail "the PIN is in the client's output"
echo "client_pin_x11_test: passed"
