#!/usr/bin/env bash
# The desktop client's main road as a reviewer checks it, under Xvfb:
#
#   client_e2e_test.sh CLIENT_E2E CLIENT BUILD_DIR
#
#   - client_e2e seals page 1 of a two-page document at a click (RSA
#     one-seal store): "sealed page 0 field X,Y,119,119", "status 1";
#     pdfsig finds the signature valid, qpdf --check passes, the original
#     bytes are the output's beginning, and the seal's green is on the page
#     where the field is (pdftoppm) and in the window's picture;
#   - a second seal: "entries 2", "status 1", two valid signatures;
#   - the sealed document tampered with: "status 0";
#   - an SM2 device: "status 1";
#   - the program itself on the X server, driven with xdotool: the seal
#     lands under the click on the screen (import) and its output is valid.
# All on one X server of the test's own (Xvfb). A failure prints the test's
# steps, the programs' output and pictures of the screen
# (tests/support/x11_steps.sh).
set -euo pipefail
e2e=$1
client=$2
build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR=$work QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg QUENZ_BUILD_DIR=$build
export QT_QPA_PLATFORMTHEME=
unset QT_QPA_PLATFORM QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW
fixtures=$(cd "$(dirname "$0")/../../tests/fixtures" && pwd)
. "$(dirname "$0")/../../tests/support/x11_steps.sh"
steps_begin client_e2e "$work"
x11_start

fail() { test_fail "client_e2e_test: $*"; }

# client_e2e NAME ARGUMENTS...: its output in $work/NAME.out.
e2e() {
    local name=$1
    shift
    keep_on_failure "$work/$name-failure.png"
    program_start "$name" "$e2e" --wait "$wait_bound" --grab-failure "$work/$name-failure.png" "$@"
    program_end "$name"
    [ "$program_status" = 0 ] || fail "$name: client_e2e failed"
}
expect_line() {
    grep -qx "$2" "$work/$1.out" || fail "$1: no line \"$2\" in: $(cat "$work/$1.out")"
}

gs -q -o "$work/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 \
   -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA \
   -c "0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage"

for alg in rsa sm2; do
    bash "$fixtures/one_seal_store.sh" "$work/store-$alg" "$alg" >/dev/null
done
export QUENZ_SOFTTOKEN_DIR=$work/store-rsa

# The first seal.
e2e sealed --src "$work/two.pdf" --out "$work/sealed.pdf" --click 400,300 --grab "$work/sealed.png"
field=$(sed -n 's/^sealed page 0 field //p' "$work/sealed.out")
[[ $field =~ ^(-?[0-9]+),(-?[0-9]+),119,119$ ]] || fail "sealed: field \"$field\""
x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]}
expect_line sealed "entries 1"
expect_line sealed "status 1"
pdfsig "$work/sealed.pdf" 2>&1 | grep -q "Signature is Valid." || fail "pdfsig: $(pdfsig "$work/sealed.pdf" 2>&1)"
qpdf --check "$work/sealed.pdf" >/dev/null || fail "qpdf --check failed"
cmp -n "$(stat -c%s "$work/two.pdf")" "$work/two.pdf" "$work/sealed.pdf" || fail "the original is not kept"
pdftoppm -r 72 -f 1 -l 1 -png "$work/sealed.pdf" "$work/p"
pixel=$(convert "$work/p-1.png" -format "%[hex:p{$((x + 59)),$((y + 59))}]" info:)
[ "$pixel" = "$seal_green" ] || fail "the field's centre is $pixel"
green=$(colour_count "$work/sealed.png" "$seal_green")
[ "$green" -gt 10000 ] || fail "only $green green pixels in the window's picture"

# A second seal, elsewhere.
e2e twice --src "$work/sealed.pdf" --out "$work/twice.pdf" --click 600,300
expect_line twice "entries 2"
expect_line twice "status 1"
valid=$(pdfsig "$work/twice.pdf" 2>&1 | grep -c "Signature is Valid.") || true
[ "$valid" = 2 ] || fail "pdfsig on twice.pdf: $(pdfsig "$work/twice.pdf" 2>&1)"

# Tampered with after sealing.
cp "$work/sealed.pdf" "$work/bad.pdf"
LC_ALL=C sed -i 's/3000 2000 re/3000 2100 re/' "$work/bad.pdf"
! cmp -s "$work/sealed.pdf" "$work/bad.pdf" || fail "the tampering changed nothing"
e2e bad --src "$work/bad.pdf" --verify-only --grab "$work/bad.png"
expect_line bad "entries 1"
expect_line bad "status 0"

# An SM2 device.
QUENZ_SOFTTOKEN_DIR=$work/store-sm2 e2e sm2 --src "$work/two.pdf" --out "$work/sm2.pdf" --click 400,300
expect_line sm2 "status 1"

# The program itself, driven with xdotool as a user drives it (positions
# of the window's fixed layout at 1280 x 800): the command line names the
# output, so the first seal asks for no file; the seal action, the
# chooser's first seal and OK, a click on page 1, OK on "签章成功"; the
# screen taken with import once the seal shows on the page.
program_start x11 "$client" -src-path="$work/two.pdf" -dst-path="$work/x11.pdf"
window=$(x11_window "the window shown" "two.pdf")
seal_with_first_seal "$window" "$work/x11.out"
x11_message_answered 提示
wait_for "the sealed document verified" verified "$work/x11.out" 2
# The seal on page 1: a green square of 179 pixels at 150 %.
wait_for "the seal drawn on the page" x11_colour_shown "$seal_green" 30000
x11_grab "$work/screen.png"
keep_on_failure "$work/screen.png"
kill -TERM "$(program_pid x11)"
program_end x11
[ "$program_status" = 0 ] || fail "the program on the X server ended with status $program_status"
pdfsig "$work/x11.pdf" 2>&1 | grep -q "Signature is Valid." || fail "x11.pdf: $(pdfsig "$work/x11.pdf" 2>&1)"
cmp -n "$(stat -c%s "$work/two.pdf")" "$work/two.pdf" "$work/x11.pdf" || fail "x11.pdf does not keep the original"
# The seal under the click: a green square of 179 pixels (119 points at
# 150 %) centred where clicked (the status bar grows by 13 pixels when it
# shows the verification's icon, moving the page down).
bounds=$(convert "$work/screen.png" -fill black +opaque "#$seal_green" -fill white -opaque "#$seal_green" -trim \
         -format '%w %h %X %Y' info:)
read -r w h left top <<<"$bounds"
{ [ "$w" -ge 175 ] && [ "$w" -le 183 ] && [ "$h" -ge 175 ] && [ "$h" -le 183 ]; } ||
    fail "the seal on the screen: $bounds"
cx=$((left + w / 2)) cy=$((top + h / 2))
{ [ $((cx - 550)) -ge -3 ] && [ $((cx - 550)) -le 3 ] && [ $((cy - 413)) -ge -3 ] && [ $((cy - 413)) -le 3 ]; } ||
    fail "the seal's centre is at $cx,$cy, not under the click"
echo "client_e2e_test: passed"
