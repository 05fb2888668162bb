#!/usr/bin/env bash
# Makes a sample PDF sealed by the seal engine, for the tests that take a
# sealed document from another component's point of view.
#
#   make_sealed_sample.sh QUENZ_TOKEN SEAL_PDF OUT_DIR
#
# OUT_DIR receives a fresh demo key-device store, a plain red seal picture
# (so a test can look for its colour; a 24-bit BMP with its resolution set,
# as pictures without one are declined), sample.pdf and sealed.pdf: the
# picture placed at x 100, y 150 from the top left of page 1, 119 x 119
# points.
set -euo pipefail
token=$1 seal=$2 out=$3
rm -rf "$out"
mkdir -p "$out/store" "$out/no_log_config"
export QUENZ_SOFTTOKEN_DIR=$out/store
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$out/no_log_config
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_STUB_NOW= QUENZ_SOFTTOKEN_SELECT=

pin=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$pin" | "$token" demo-store --pin - >/dev/null
unset pin

cat > "$out/sample.ps" <<'PS'
%!PS
<< /PageSize [595 842] >> setpagedevice
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$out/sample.pdf" "$out/sample.ps"
convert -size 60x60 xc:'#FF0000' -density 72 -units PixelsPerInch -type TrueColor "BMP3:$out/red.bmp"
"$seal" --in "$out/sample.pdf" --out "$out/sealed.pdf" --picture "$out/red.bmp" --device DEMO-RSA-0002 \
  --page 1 --x 100 --y 150 --width 119 --height 119 >/dev/null
test -s "$out/sealed.pdf"
