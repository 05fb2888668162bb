#!/usr/bin/env bash
# The seal selection through the command-line host, which has no Qt: the
# chooser library makes the Qt application and runs its loop. On an X
# server (Xvfb) driven by xdotool, over copies of the one-seal store (RSA).
#
#   select_x11_test.sh HOST ONE_SEAL_STORE
#
# OK returns the seal and the certificate (twice in one process as well);
# Escape and cancel give -2503 without an entity; without a display the
# host gets -2503 and exits normally. Exit 77 (skipped) without Xvfb,
# xdotool, import or python3. A failure prints the test's steps, the host's
# standard error and the pictures of the screen (tests/support/x11_steps.sh).
set -euo pipefail
host=$1 one_seal=$2
for tool in Xvfb xdotool import python3; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg" "$work/logs"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
# The libraries' logs (errors and the dialog's steps), printed on failure.
cat >"$work/cfg/AppSealLogConfig.json" <<JSON
{"quenzappselectsealui": {"Enabled": true, "Level": 3, "Path": "$work/logs/"},
 "quenz_sign_seal_jsonrpc": {"Enabled": true, "Level": 3, "Path": "$work/logs/"}}
JSON
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_SOFTTOKEN_SELECT
. "$(dirname "$0")/../../tests/support/x11_steps.sh"
steps_begin select_x11 "$work"
show_on_failure "$work/logs"
x11_start

fail() { test_fail "$@"; }

# One run of the host per way of closing the dialog, each ACTION applied
# to the next dialog. The dialog lies at (365, 135) on the screen; OK is at
# (360, 496) in it, cancel at (457, 496), the seal tile's centre at
# (272, 365).
run() {  # run NAME REPEAT ACTION...
  local name=$1 repeat=$2 id=none action given
  shift 2
  rm -rf "$work/s"
  cp -a "$one_seal" "$work/s"
  QUENZ_SOFTTOKEN_DIR=$work/s program_start "$name" "$host" --repeat "$repeat" \
    -f SelectSealSigntureInfoWithDispaly -o "$work/$name.json"
  for action in "$@"; do
    id=$(x11_window "$name: a dialog shown" . "$id")
    # A user answers once the seals are there: OK before that chooses none.
    wait_for "$name: the seal drawn in its tile" x11_colour_in "$id" 272 365 "$seal_green"
    if [ "$name" = ok ]; then
      x11_grab "$work/select.png"
      keep_on_failure "$work/select.png"
      xdotool getwindowgeometry "$id" >"$work/geometry"
    fi
    case $action in
      ok) given="xdotool mousemove --window $id 360 496 click 1" ;;
      cancel) given="xdotool mousemove --window $id 457 496 click 1" ;;
      escape) given="x11_key $id Escape" ;;
    esac
    x11_act_until "$name: the dialog closed by $action" 10 "$given" x11_gone "$id"
  done
  program_end "$name"
  echo "$program_status" >"$work/$name.status"
}
run ok 1 ok
run escape 1 escape
run cancel 1 cancel
run twice 2 ok ok

# entity NAME: status, type, width, height, picture = seal bytes (base64
# without "="), picture = stampEncode, cert = cert.b64, or "none".
entity() {
  python3 - "$work/$1.json" "$one_seal" <<'PY'
import base64, json, sys
r = json.load(open(sys.argv[1]))
e = r.get("responseEntity")
if e is None:
    print(r["responseResult"]["status"], r["responseResult"]["msg"], "none")
    sys.exit()
seal = base64.b64encode(open(sys.argv[2] + "/seal.bmp", "rb").read()).decode().rstrip("=")
cert = open(sys.argv[2] + "/cert.b64").read()
print(r["responseResult"]["status"], e["type"], e["width"], e["height"], e["picture"] == seal,
      e["stampEncode"] == seal, e["cert"] == cert)
PY
}
check() {  # NAME EXIT ENTITY
  local status
  status=$(cat "$work/$1.status")
  [ "$status" = "$2" ] || fail "$1: exit $status, expected $2"
  local got
  got=$(entity "$1")
  [ "$got" = "$3" ] || fail "$1: $got, expected $3"
}
check ok 0 "0 1 119 119 True True True"
check twice 0 "0 1 119 119 True True True"
check escape 1 "-2503 获取印章图片信息失败 none"
check cancel 1 "-2503 获取印章图片信息失败 none"

# The dialog alone on the 1280 x 800 screen, centred, its seal drawn.
grep -q "Position: 365,135" "$work/geometry" || fail "not centred: $(cat "$work/geometry")"
[ "$(convert "$work/select.png" -format '%[hex:p{637,500}]' info:)" = "$seal_green" ] ||
  fail "the seal is not in its tile"
[ "$(convert "$work/select.png" -format '%[hex:p{100,100}]' info:)" = 000000 ] ||
  fail "something else on the screen"

# No display at all: a response with -2503, exit 1, no abort.
rm -rf "$work/s"
cp -a "$one_seal" "$work/s"
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUENZ_SOFTTOKEN_DIR="$work/s" \
  "$host" -f SelectSealSigntureInfoWithDispaly --get responseResult.status 2>/dev/null) || status=$?
[ $status -eq 1 ] || fail "no display: exit $status"
[ "$out" = "-2503" ] || fail "no display: $out"
echo "selection through the host: OK (also twice), Escape, cancel and no display behave"
