#!/usr/bin/env bash
# The suite's main job, done the way an outside program does it: through the
# JSON-RPC library, loaded by the command-line host quenz-jsonrpc.
#
#  1. On first run, make the demo key devices in the default software-token
#     store (quenz-token demo-store; $QUENZ_SOFTTOKEN_DIR, else
#     $XDG_DATA_HOME/quenz/softtoken, else ~/.local/share/quenz/softtoken).
#     Their PIN is $QUENZ_DEMO_PIN, or a random one, printed once and kept in
#     pin.txt in the store, readable by the user alone: the keys beside it are
#     plain 0600 files, so the file exposes nothing they do not (the demo
#     devices sign without a PIN; managing their seals verifies it).
#  2. Make a sample PDF.
#  3. Seal it at (100, 150) on page 1 with the demo seal picture and the RSA
#     demo device's signing certificate, which the cryptographic library
#     selects ("SignatureCreatorSignSeal").
#  4. Check the signature with pdfsig when it is installed.
#  5. Verify the sealed file through the library
#     ("SignatureVerifierVerifyPDF") and print its field records; print
#     where the sealed file is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}
token=$build/bin/quenz-token
host=$build/bin/quenz-jsonrpc
library=$build/lib/libquenz_sign_seal_jsonrpc.so
work=$build/main-job
for program in "$token" "$host" "$library"; do
  [ -e "$program" ] || { echo "main job: $program is missing (run scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$work"

# --- 1. demo key devices ------------------------------------------------------
if ! "$token" --json list 2>/dev/null | grep -q '"DEMO-RSA-0002"'; then
  echo "main job: making the demo key devices"
  if [ -n "${QUENZ_DEMO_PIN:-}" ]; then
    printf '%s\n' "$QUENZ_DEMO_PIN" | "$token" demo-store --pin -
  else
    pin=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$pin" | "$token" demo-store --pin -
    store=$("$token" list | sed -n '1s/^store //p')
    # Shown before it is written, so that a failing write cannot lose it.
    echo "main job: the demo PIN is $pin"
    # mktemp makes the file 0600; the rename never follows a link at pin.txt.
    kept=$(mktemp "$store/.pin.XXXXXX")
    printf '%s\n' "$pin" >"$kept"
    mv -f "$kept" "$store/pin.txt"
    echo "main job: it is kept in $store/pin.txt (readable by you alone)"
    unset pin
  fi
fi

# --- 2. a sample PDF -------------------------------------------------------------
sample=$work/sample.pdf
cat > "$work/sample.ps" <<'PS'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 24 scalefont setfont
72 760 moveto (Quenz electronic seal: sample document) show
/Helvetica findfont 12 scalefont setfont
72 730 moveto (The seal below was placed through the JSON-RPC library at 100, 150 points from the top left.) show
72 640 moveto (This line runs under the seal: its transparent background lets the page show through.) show
0.6 setgray 72 420 moveto 523 420 lineto stroke
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$sample" "$work/sample.ps"

# --- 3. the demo seal picture, and the seal --------------------------------------
# The demo devices carry a GIF seal picture with a transparent background in
# data object 8130 (the line under the seal shows through it) and a BMP one
# in 8131; without them (an older demo store) a red ring of our own stands in.
picture=$work/demo_seal.gif
if ! "$token" data get --device DEMO-SM2-0001 --id 8130 --file "$picture" 2>/dev/null || [ ! -s "$picture" ]; then
  picture=$work/demo_seal.bmp
  if ! "$token" data get --device DEMO-SM2-0001 --id 8131 --file "$picture" 2>/dev/null || [ ! -s "$picture" ]; then
    convert -size 240x240 xc:white -fill none -stroke red -strokewidth 12 -draw "circle 120,120 120,14" \
      -density 72 -units PixelsPerInch -type TrueColor "BMP3:$picture"
  fi
fi
sealed=$work/sealed.pdf
rm -f "$sealed"
if ! "$host" -f SignatureCreatorSignSeal srcFile="$sample" destFile="$sealed" sealImageEncode@="$picture" \
    'cert:={"type": "RSA", "condition": "DeviceSN='"'"'DEMO-RSA-0002'"'"'"}' \
    'SignPosition:={"pageNum": 1, "xPos": 100, "yPos": 150, "width": 119, "height": 119}' \
    --get responseResult >"$work/seal-response.txt"; then
  echo "main job: the seal failed:" >&2
  cat "$work/seal-response.txt" >&2
  exit 1
fi

# --- 4. check and report ---------------------------------------------------------
if command -v pdfsig >/dev/null; then
  report=$(pdfsig "$sealed" 2>&1 || true)
  printf '%s\n' "$report" | sed 's/^/  /'
  if ! printf '%s\n' "$report" | grep -q "Signature is Valid."; then
    echo "main job: pdfsig does not accept the seal" >&2
    exit 1
  fi
fi

# --- 5. verify through the library ----------------------------------------
echo "verification through the JSON-RPC library (field records):"
if ! "$host" -f SignatureVerifierVerifyPDF srcFile="$sealed" level:=2 --get responseEntity.VerifyInfos \
    >"$work/verify-records.txt"; then
  sed 's/^/  /' "$work/verify-records.txt" >&2
  echo "main job: the library does not verify the seal" >&2
  exit 1
fi
sed 's/^/  /' "$work/verify-records.txt"
echo "sealed file: $sealed"
