#!/usr/bin/env bash
# Outside judges for forms, seal appearances, images, signing and verifying,
# run on the fixtures with the developer tool and the test verification
# handler (detached CMS through OpenSSL):
#  - addfield: qpdf --check, qpdf's AcroForm listing (name, /Sig, page),
#    pdfinfo; the field signed by pdfsig -sign is valid for poppler and us;
#  - sign on every kind of input: pdfsig ("Signature is Valid.", "Total
#    document signed", adbe.pkcs7.detached, read as text: pdfsig exits 0 even
#    on a digest mismatch), mutool sign -v, qpdf --check, the input an
#    unchanged prefix, and our verify with the signer's certificate;
#  - a second signature; a Reason quoting the placeholders;
#  - the seal drawn upright on pages turned 0, 90 (own and inherited), 180
#    and 270 (pdftoppm corners), pdfimages listing the image;
#  - pictures: RGB bytes equal ImageMagick's, and the refused kinds;
#  - verify: poppler's signatures, a flipped byte, an unsigned field.
set -euo pipefail
tool=${1:?usage: sign_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
handler=${2:?usage: sign_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
dir=${3:?usage: sign_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/oracle_support.sh"

signer=$dir/signer
pictures=$dir/pictures
cert_hash=$(openssl x509 -in "$signer/cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
sign() {  # IN OUT PAGE [more options]
  local in=$1 out=$2 page=$3
  shift 3
  local pw
  pw=$(password_of "$(basename "$in" .pdf)")
  sign_as_signer "$in" "$out" --password "$pw" --page "$page" "$@"
}
# pdfsig's report as text; its exit code says nothing about validity.
pdfsig_text() {  # FILE [PASSWORD]
  local pw=()
  [ -n "${2-}" ] && pw=(-upw "$2")
  pdfsig "${pw[@]}" -nocert "$1" 2>&1 || true
}
verify_lines() {  # FILE [PASSWORD]
  "$tool" verify --password "${2-}" --plugin "$handler" "$1" 2>&1 || true
}

# ---- addfield ----------------------------------------------------------------------
check_addfield() {  # NAME
  local name=$1 w=$work/add-$1 pw
  pw=$(password_of "$name")
  mkdir -p "$w"
  if ! "$tool" addfield --password "$pw" --page 2 --rect 50 60 200 120 --name Seal1 "$dir/$name.pdf" "$w/out.pdf"; then
    fail "addfield $name"; return
  fi
  qpdf --password="$pw" --check "$w/out.pdf" > /dev/null || fail "addfield $name: qpdf --check"
  qpdf --password="$pw" --json=2 --json-key=acroform "$w/out.pdf" > "$w/form.json"
  "$python" - "$w/form.json" <<'PY' || fail "addfield $name: qpdf does not list the field"
import json, sys
fields = json.load(open(sys.argv[1]))["acroform"]["fields"]
mine = [f for f in fields if f["fullname"] == "Seal1"]
assert mine and mine[0]["fieldtype"] == "/Sig" and mine[0]["pageposfrom1"] == 2, fields
PY
  local pdfinfo_pw=()
  [ -n "$pw" ] && pdfinfo_pw=(-upw "$pw")
  pdfinfo "${pdfinfo_pw[@]}" "$w/out.pdf" | grep -q '^Form: *AcroForm' || fail "addfield $name: pdfinfo sees no AcroForm"
  cmp -s -n "$(stat -c %s "$dir/$name.pdf")" "$dir/$name.pdf" "$w/out.pdf" || fail "addfield $name: input changed"
}
for f in plain objstm r4aes indirect-fields; do check_addfield "$f" & done
wait
# The indirect Fields array keeps poppler's field and gains ours.
qpdf --json=2 --json-key=acroform "$work/add-indirect-fields/out.pdf" |
  "$python" -c 'import json,sys; f=json.load(sys.stdin)["acroform"]["fields"]; assert len(f) == 2, f' ||
  fail "indirect Fields: both fields are listed"

# Our unsigned field signed by poppler; an unsigned field has no signature.
w=$work/add-plain
pdfsig -nssdir "sql:$signer/nss" -nick signer -sign Seal1 "$w/out.pdf" "$w/poppler.pdf" > /dev/null 2>&1 || true
pdfsig_text "$w/poppler.pdf" > "$w/pdfsig"
grep -q "Signature is Valid." "$w/pdfsig" || fail "pdfsig -sign on our field: $(cat "$w/pdfsig")"
verify_lines "$w/poppler.pdf" | grep -q "^Seal1: 0 valid, certificate sha256 $cert_hash" ||
  fail "verify of our field signed by poppler: $(verify_lines "$w/poppler.pdf")"
verify_lines "$w/out.pdf" | grep -qx "Seal1: -89 no signature for veriry" ||
  fail "verify of an unsigned field: $(verify_lines "$w/out.pdf")"
verify_lines "$dir/signed.pdf" | grep -q ": 0 valid, certificate sha256 $cert_hash" ||
  fail "verify of a poppler signature: $(verify_lines "$dir/signed.pdf")"
echo "addfield checked in ${SECONDS}s"

# ---- sign ----------------------------------------------------------------------------
check_sign() {  # NAME PAGE
  local name=$1 page=$2 w=$work/sign-$1 pw
  pw=$(password_of "$name")
  mkdir -p "$w"
  if ! sign "$dir/$name.pdf" "$w/out.pdf" "$page" --name Seal1; then fail "sign $name"; return; fi
  pdfsig_text "$w/out.pdf" "$pw" > "$w/pdfsig"
  for text in "Signature is Valid." "Total document signed" "adbe.pkcs7.detached"; do
    grep -q "$text" "$w/pdfsig" || fail "sign $name: pdfsig lacks \"$text\": $(grep -i -E 'valid|signed' "$w/pdfsig")"
  done
  local mutool_pw=()
  [ -n "$pw" ] && mutool_pw=(-p "$pw")
  mutool sign "${mutool_pw[@]}" -v "$w/out.pdf" 2>&1 | grep -q "unchanged since signing" ||
    fail "sign $name: mutool: $(mutool sign "${mutool_pw[@]}" -v "$w/out.pdf" 2>&1 | tail -2)"
  qpdf --password="$pw" --check "$w/out.pdf" > /dev/null || fail "sign $name: qpdf --check"
  cmp -s -n "$(stat -c %s "$dir/$name.pdf")" "$dir/$name.pdf" "$w/out.pdf" || fail "sign $name: input changed"
  verify_lines "$w/out.pdf" "$pw" | grep -q "^Seal1: 0 valid, certificate sha256 $cert_hash" ||
    fail "sign $name: our verify: $(verify_lines "$w/out.pdf" "$pw")"
}
for f in plain linear objstm incremental hybrid r4aes r3; do check_sign "$f" 1 & done
check_sign big-objstm 5000 &
wait
echo "sign checked in ${SECONDS}s"

# A second signature: both valid, only the last over the whole document.
w=$work/sign-plain
if sign "$w/out.pdf" "$w/twice.pdf" 1 --name Seal2; then
  pdfsig_text "$w/twice.pdf" > "$w/pdfsig2"
  [ "$(grep -c "Signature is Valid." "$w/pdfsig2")" = 2 ] || fail "second signature: $(cat "$w/pdfsig2")"
  [ "$(grep -c "Total document signed" "$w/pdfsig2")" = 1 ] || fail "second signature: total document"
  awk '/Signature #2/ {last=1} last && /Total document signed/ {found=1} END {exit !found}' "$w/pdfsig2" ||
    fail "second signature: the last one covers the document"
  [ "$(verify_lines "$w/twice.pdf" | grep -c ": 0 valid, certificate sha256 $cert_hash")" = 2 ] ||
    fail "second signature: our verify: $(verify_lines "$w/twice.pdf")"
else
  fail "second signature"
fi
# One flipped byte inside the first range: the handler refuses it.
cp "$w/out.pdf" "$w/flipped.pdf"
printf 'X' | dd of="$w/flipped.pdf" bs=1 seek=20 conv=notrunc 2> /dev/null
verify_lines "$w/flipped.pdf" | grep -q "^Seal1: -1000 CMS verification failed" ||
  fail "a flipped byte: $(verify_lines "$w/flipped.pdf")"

# A Reason that quotes the placeholders.
w=$work/reason
mkdir -p "$w"
if sign "$dir/plain.pdf" "$w/out.pdf" 1 --reason "/Contents <1> and /ByteRange [0 1]"; then
  pdfsig_text "$w/out.pdf" > "$w/pdfsig"
  grep -q "Signature is Valid." "$w/pdfsig" || fail "tricky Reason: $(cat "$w/pdfsig")"
  grep -q "/Contents <1> and /ByteRange \[0 1\]" "$w/out.pdf" || fail "tricky Reason: the Reason was overwritten"
else
  fail "tricky Reason: sign"
fi

# ---- appearances --------------------------------------------------------------------
check_upright() {  # FILE PAGE ROTATION LABEL
  local file=$1 page=$2 rotation=$3 label=$4 w=$work/upright-$4
  mkdir -p "$w"
  if ! sign "$file" "$w/out.pdf" "$page"; then fail "upright $label: sign"; return; fi
  pdftoppm -r 72 -f "$page" -l "$page" "$w/out.pdf" "$w/page"
  local ppm
  ppm=$(ls "$w"/page*.ppm)
  "$python" "$here/tools/check_corners.py" "$ppm" "$rotation" 595 842 100 200 250 260 > "$w/corners" ||
    fail "upright $label: $(cat "$w/corners")"
  # The judge itself: the same page read as if unturned must fail.
  if [ "$rotation" != 0 ] && "$python" "$here/tools/check_corners.py" "$ppm" 0 595 842 100 200 250 260 > /dev/null; then
    fail "upright $label: the corner check passes whatever the rotation"
  fi
}
check_upright "$dir/rotations.pdf" 1 0 rotate0 &
check_upright "$dir/rotations.pdf" 2 90 rotate90 &
check_upright "$dir/rotations.pdf" 3 180 rotate180 &
check_upright "$dir/rotations.pdf" 4 270 rotate270 &
check_upright "$dir/inherit90.pdf" 1 90 inherited90 &
check_upright "$dir/inherit-rotate.pdf" 1 180 inherited180 &
wait
pdfimages -list "$work/upright-rotate90/out.pdf" | awk '$3 == "image" && $4 == 40 && $5 == 40 && $6 == "rgb" {found=1} END {exit !found}' ||
  fail "pdfimages does not list the 40 x 40 seal: $(pdfimages -list "$work/upright-rotate90/out.pdf")"
echo "appearances checked in ${SECONDS}s"

# ---- pictures ----------------------------------------------------------------------------
for p in "$pictures"/*; do
  "$tool" image --rgb "$p" > "$work/ours.rgb" 2> /dev/null || { fail "image $(basename "$p")"; continue; }
  convert "$p" -alpha off rgb:- | cmp -s - "$work/ours.rgb" || fail "image $(basename "$p"): RGB differs from convert"
done
# The transparent GIF's Mask names the colour that now fills the quadrant
# that was blue (top right).
mask=$("$tool" image "$pictures/transparent.gif" | sed -n 's/^\t\/Mask \[\([0-9]*\) *\1 *\([0-9]*\) *\2 *\([0-9]*\) *\3\]$/\1 \2 \3/p')
"$tool" image --rgb "$pictures/transparent.gif" > "$work/transparent.rgb" 2> /dev/null
top_right=$(od -An -tu1 -j $((39 * 3)) -N 3 "$work/transparent.rgb" | xargs)
[ -n "$mask" ] && [ "$mask" = "$top_right" ] || fail "transparent GIF: Mask \"$mask\", top-right pixel \"$top_right\""
# Kinds refused: no resolution, a palette, 32 bits, disposal method 2.
p=$work/refused
mkdir -p "$p"
convert -size 8x8 xc:red -type TrueColor BMP3:"$p/no-resolution.bmp"
convert "$pictures/quad.bmp" -density 72 -units PixelsPerInch -type Palette BMP3:"$p/palette.bmp"
convert "$pictures/quad.bmp" -density 72 -units PixelsPerInch -type TrueColorAlpha BMP:"$p/alpha.bmp"
convert "$pictures/quad.bmp" -set dispose Background "$p/dispose2.gif"
for f in "$p"/*; do
  "$tool" image "$f" > /dev/null 2> "$p/err" && fail "picture $(basename "$f") was accepted"
  grep -q '(-97)' "$p/err" || fail "picture $(basename "$f"): $(cat "$p/err")"
done
echo "pictures checked in ${SECONDS}s"

failures=$(all_failures)
if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "forms, appearances, pictures, signing and verifying agree with qpdf, poppler, mupdf and ImageMagick"
