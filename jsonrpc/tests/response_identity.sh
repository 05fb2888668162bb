#!/usr/bin/env bash
# Byte identity of the JSON-RPC library's responses, against an earlier
# commit. Run by hand after a change to how requests are read or responses
# written.
#
#   jsonrpc/tests/response_identity.sh [BASE]        (BASE: a commit, default main)
#
# Builds BASE's library and command-line host in a temporary directory
# (ccache keeps it quick), then hands both builds the same requests through
# their own host: the documents of the JSON-RPC tests (Ghostscript's two
# pages, the same sealed once, a page without a field) by path and inline,
# verified, listed, rendered and sealed (RSA picture, SM2 seal structure,
# into a given and a temporary destination), the small methods, and
# requests that fail. Every run is deterministic: the clocks stand still
# (QUENZ_STUB_NOW for the signing time, a preloaded shim for time() and the
# system random device). The responses, exit statuses and written files are
# compared; the script ends 0 when all are equal, 1 when any differs.
#
# The current build is ./build (QUENZ_BUILD_DIR), made by scripts/setup.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
base=${1:-main}
build=${QUENZ_BUILD_DIR:-$root/build}
for t in bin/quenz-jsonrpc bin/quenz-token lib/libquenz_sign_seal_jsonrpc.so; do
  [ -e "$build/$t" ] || { echo "response_identity: $build/$t is missing; run scripts/setup.sh" >&2; exit 2; }
done
name=response_identity
. "$root/tests/support/identity.sh"
identity_begin
identity_build_earlier quenz_sign_seal_jsonrpc quenz-jsonrpc QuenzPdfCryptoImpl

# ---- store, documents, determinism ---------------------------------------------------
export TZ=UTC
identity_demo_store
mkdir -p "$work/cfg" "$work/docs" "$work/tmp"
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg TMPDIR=$work/tmp
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_SOFTTOKEN_SELECT= QUENZ_STUB_NOW=20240102030405Z
printf '{"Seal": {"Width": 119, "Height": 119}}\n' > "$work/cfg/AppSealClient.json"

identity_still_shim

docs=$work/docs
gs -q -o "$docs/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=842 \
  -dFIXEDMEDIA -c '0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage'
python3 - "$docs" <<'PY'
import struct, sys
d = sys.argv[1]
w = h = 120
row = bytes([0, 160, 0]) * w
data = row * h
header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(d + '/seal.bmp', 'wb').write(header + info + data)
PY
rsa=$(base64 -w0 "$QUENZ_SOFTTOKEN_DIR/devices/DEMO-RSA-0002/keys/0/certs/0.der")
sm2=$(base64 -w0 "$QUENZ_SOFTTOKEN_DIR/devices/DEMO-SM2-0001/keys/0/certs/0.der")
position='SignPosition:={"pageNum":1,"xPos":100,"yPos":100,"width":119,"height":119}'
# The sealed document both builds verify, made once by this build.
LD_PRELOAD=$work/still.so "$build/bin/quenz-jsonrpc" -f SignatureCreatorSignSeal srcFile="$docs/two.pdf" \
  destFile="$docs/sealed.pdf" sealImageEncode@="$docs/seal.bmp" certEncode="$rsa" pin="$pin" "$position" \
  --expect responseResult.status=0 > /dev/null
printf 'not a PDF\n' > "$docs/junk.pdf"

# ---- the runs ---------------------------------------------------------------------------
# Runs one request through a build's host and keeps its response, exit
# status and any file it wrote, named by the step.
step() {  # BUILD NAME ARGS...
  local lib=$1/lib/libquenz_sign_seal_jsonrpc.so host=$1/bin/quenz-jsonrpc name=$2
  shift 2
  set +e
  LD_PRELOAD=$work/still.so "$host" --lib "$lib" "$@" > "$name.json" 2> /dev/null
  echo $? > "$name.status"
  set -e
}
run_all() {  # BUILD OUT_DIR
  local b=$1 out=$2 doc src
  mkdir -p "$out"
  cd "$out"
  step "$b" version -f GetSealClientVersion
  step "$b" config -f GetSealConfigInfo
  step "$b" unknown -f NoSuchMethod
  printf '{"requestId": 5, "requestQuery": ' > bad.req
  step "$b" not_json bad.req
  for doc in two sealed junk; do
    for src in file bytes; do
      if [ $src = file ]; then arg=srcFile=$docs/$doc.pdf; else arg=srcBytes@=$docs/$doc.pdf; fi
      step "$b" "$doc.$src.verify" -f SignatureVerifierVerifyPDF "$arg"
      step "$b" "$doc.$src.fields" -f GetSignatureFieldInfo "$arg"
      step "$b" "$doc.$src.pages" -f GetPdfPageInfo "$arg"
    done
  done
  step "$b" seal.rsa.file -f SignatureCreatorSignSeal srcFile="$docs/two.pdf" destFile="$out/seal.rsa.file.pdf" \
    sealImageEncode@="$docs/seal.bmp" certEncode="$rsa" pin="$pin" "$position" synVerify:=true
  step "$b" seal.rsa.bytes -f SignatureCreatorSignSeal srcBytes@="$docs/sealed.pdf" \
    sealImageEncode@="$docs/seal.bmp" certEncode="$rsa" pin="$pin" "$position"
  step "$b" seal.sm2.structure -f SignatureCreatorSignSeal srcBytes@="$docs/two.pdf" \
    ses_stamp@="$QUENZ_SOFTTOKEN_DIR/demo-seals/demo_seal.der" certEncode="$sm2" pin="$pin" "$position" synVerify:=true
  step "$b" seal.bad_base64 -f SignatureCreatorSignSeal srcBytes='JVBE*' sealImageEncode@="$docs/seal.bmp" \
    certEncode="$rsa" "$position"
  cd "$root"
}
echo "response_identity: running $base's build"
run_all "$work/src/build" "$work/before"
echo "response_identity: running this build"
run_all "$build" "$work/after"

identity_compare
bytes=$(cat "$work/after"/*.json | wc -c)
echo "response_identity: $compared results compared ($bytes bytes of responses), $differ differ"
[ "$differ" -eq 0 ]
