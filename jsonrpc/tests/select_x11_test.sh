#!/usr/bin/env bash
# The seal selection through the command-line host, which has no Qt: the
# chooser library makes the Qt application and runs its loop. On an X
# server (Xvfb) driven by xdotool, over copies of the one-seal store (RSA).
#
#   select_x11_test.sh HOST ONE_SEAL_STORE
#
# OK returns the seal and the certificate (twice in one process as well);
# Escape and cancel give -2503 without an entity; without a display the
# host gets -2503 and exits normally. Exit 77 (skipped) without xvfb-run,
# xdotool or import.
set -euo pipefail
host=$1 one_seal=$2
for tool in xvfb-run xdotool import python3; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg"
export LANG=C.UTF-8 QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg HOST=$host WORK=$work ONE_SEAL=$one_seal
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_SOFTTOKEN_SELECT

fail() { echo "FAIL: $*"; exit 1; }

# In the X session: one run of the host per way of closing the dialog. OK
# is at (360, 496) in the dialog, cancel at (457, 496).
cat >"$work/session.sh" <<'SESSION'
set -u
dialog() {  # the id of a shown window other than $1
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "${1:-none}" | head -1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}
gone() {  # whether window $1 is no longer shown within 10 s
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}
seal_shown() {  # whether the dialog's seal tile is drawn within 30 s
  for _ in $(seq 300); do
    import -window root "$WORK/now.png" 2>/dev/null &&
      [ "$(convert "$WORK/now.png" -format '%[pixel:p{637,500}]' info: 2>/dev/null)" = "srgb(0,160,0)" ] &&
      return 0
    sleep 0.1
  done
  return 1
}
run() {  # run NAME REPEAT ACTION..., each ACTION applied to the next dialog
  local name=$1 repeat=$2
  shift 2
  rm -rf "$WORK/s"
  cp -a "$ONE_SEAL" "$WORK/s"
  QUENZ_SOFTTOKEN_DIR=$WORK/s timeout 60 "$HOST" --repeat "$repeat" -f SelectSealSigntureInfoWithDispaly \
    -o "$WORK/$name.json" 2>"$WORK/$name.err" &
  local pid=$! id= action
  for action in "$@"; do
    id=$(dialog "$id")
    [ -n "$id" ] || break
    # A user answers once the seals are there: OK before that chooses none.
    seal_shown || break
    if [ "$name" = ok ]; then
      import -window root "$WORK/select.png"
      xdotool getwindowgeometry "$id" >"$WORK/geometry"
    fi
    # On a loaded machine a dialog can be mapped before its buttons take
    # input: an action that leaves the dialog shown is given again.
    for _ in 1 2 3; do
      case $action in
        ok) xdotool mousemove --window "$id" 360 496 click 1 ;;
        cancel) xdotool mousemove --window "$id" 457 496 click 1 ;;
        escape) xdotool key --window "$id" Escape ;;
      esac
      gone "$id" && break
    done
  done
  wait $pid
  echo $? >"$WORK/$name.status"
}
run ok 1 ok
run escape 1 escape
run cancel 1 cancel
run twice 2 ok ok
SESSION
xvfb-run -a -s '-screen 0 1280x800x24' bash "$work/session.sh"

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
  [ "$status" = "$2" ] || fail "$1: exit $status, expected $2; $(cat "$work/$1.err")"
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
[ "$(convert "$work/select.png" -format '%[pixel:p{637,500}]' info:)" = "srgb(0,160,0)" ] ||
  fail "the seal is not in its tile"
[ "$(convert "$work/select.png" -format '%[pixel:p{100,100}]' info:)" = "srgb(0,0,0)" ] ||
  fail "something else on the screen"

# No display at all: a response with -2503, exit 1, no abort.
set +e
rm -rf "$work/s"
cp -a "$one_seal" "$work/s"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUENZ_SOFTTOKEN_DIR="$work/s" \
  "$host" -f SelectSealSigntureInfoWithDispaly --get responseResult.status 2>/dev/null)
status=$?
set -e
[ $status -eq 1 ] || fail "no display: exit $status"
[ "$out" = "-2503" ] || fail "no display: $out"
echo "selection through the host: OK (also twice), Escape, cancel and no display behave"
