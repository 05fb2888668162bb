#!/usr/bin/env bash
# Memcheck over the command-line host: many requests in one process, the
# library loaded and unloaded, no memory error and no definite leak.
#
#   host_memcheck.sh HOST STD_STORE
set -euo pipefail
host=$1
std_store=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$std_store/store" "$work/store"
mkdir "$work/cfg"
export QUENZ_SOFTTOKEN_DIR=$work/store TMPDIR=$work QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
unset QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_TRUST_DIR QUENZ_SOFTTOKEN_SELECT

gs -q -o "$work/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 \
  -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA -c "0 0 1 setrgbcolor 100 500 300 200 rectfill showpage"
"$host" --help >/dev/null
python3 - "$work/seal.bmp" <<'PY'
import struct, sys
w = h = 120
row = bytes([0, 160, 0]) * w
data = row * h
header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(header + info + data)
PY
cert=$(base64 -w0 "$work/store/devices/QZ-RSA-0002/keys/0/certs/0.der")
position='SignPosition:={"pageNum":1,"xPos":100,"yPos":100,"width":119,"height":119}'
memcheck=(valgrind --quiet --fair-sched=yes --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=9)

"$host" -f SignatureCreatorSignSeal srcFile="$work/two.pdf" destFile="$work/out.pdf" \
  sealImageEncode@="$work/seal.bmp" certEncode="$cert" "$position" --expect responseResult.status=0 >/dev/null
"${memcheck[@]}" "$host" --repeat 20 -f SignatureVerifierVerifyPDF srcFile="$work/out.pdf" \
  --expect responseResult.status=0 >/dev/null
"${memcheck[@]}" "$host" --repeat 3 -f SignatureCreatorSignSeal srcFile="$work/two.pdf" \
  sealImageEncode@="$work/seal.bmp" certEncode="$cert" "$position" synVerify:=true \
  --expect 'responseEntity.VerifyInfos[0].verifyResult=1' >/dev/null
"${memcheck[@]}" "$host" --repeat 5 -f SignatureCreatorSignSeal srcBytes='*' >/dev/null || [ $? -eq 1 ]
"${memcheck[@]}" "$host" --repeat 10 -f GetPdfPageInfo srcFile="$work/two.pdf" \
  --expect 'responseEntity.pageInfos[0].width=595' >/dev/null
"${memcheck[@]}" "$host" --repeat 3 -f GetPdfPageInfo srcFile="$work/seal.bmp" >/dev/null || [ $? -eq 1 ]
echo "memcheck clean"
