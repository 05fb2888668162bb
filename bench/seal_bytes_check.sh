#!/usr/bin/env bash
# Whether a change kept every byte a seal writes: seal_bytes (a fixed clock,
# time zone and random source) run by two builds over the same key stores
# and inputs must print the same digests.
#
#   bench/seal_bytes_check.sh [--build DIR] --record DIR   the digests of the
#       build (the one before the change) become DIR/digests.recorded
#   bench/seal_bytes_check.sh [--build DIR] DIR            the build's digests
#       are compared with the recorded ones (exit 1 when any differs)
#
# The first run makes DIR: two one-seal stores (RSA, SM2), a seal structure
# made by the RSA store's CA, and inputs (a classic cross-reference table
# with image pages, 50 and 5,000 text pages in object streams, the 50 pages
# with AES-128). The stores' keys are random, so digests compare only
# within one DIR. --build defaults to this checkout's build/; seal_bytes
# is built there with the suite (see bench/README.md for an older build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
record=0
while [ $# -gt 1 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --record) record=1; shift ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { sed -n '2,17p' "$0" >&2; exit 2; }
dir=$1
bin=$build/bin
[ -x "$bin/seal_bytes" ] || { echo "$0: $bin/seal_bytes is missing" >&2; exit 1; }
export LD_LIBRARY_PATH=$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

if [ ! -e "$dir/inputs/done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/inputs"
  QUENZ_BUILD_DIR=$build "$root/tests/fixtures/one_seal_store.sh" "$dir/store-rsa" rsa >/dev/null
  QUENZ_BUILD_DIR=$build "$root/tests/fixtures/one_seal_store.sh" "$dir/store-sm2" sm2 >/dev/null
  QUENZ_SOFTTOKEN_DIR=$dir/store-rsa "$bin/quenz-token" make-picture --format gif89a --px 120 \
    --out "$dir/inputs/seal.gif" >/dev/null
  QUENZ_SOFTTOKEN_DIR=$dir/store-rsa "$bin/quenz-token" make-seal --maker-key "$dir/store-rsa/ca-rsa/ca.key" \
    --maker-cert "$dir/store-rsa/ca-rsa/ca.pem" \
    --signer-cert "$dir/store-rsa/devices/QZ-ONE-0001/keys/0/certs/0.der" --picture "$dir/inputs/seal.gif" \
    --width-mm 40 --height-mm 40 --created 20240101000000Z --valid-from 20240101000000Z \
    --valid-to 20341231235959Z --name 测试章 --out "$dir/seal-rsa.der" >/dev/null
  # The clock of every run: an hour after the stores were made, within
  # their certificates.
  date -u -d '+1 hour' +%Y%m%d%H%M%SZ >"$dir/now"
  in=$dir/inputs
  for i in 1 2; do convert -size 300x300 xc: +noise Random -quality 90 "$in/noise$i.jpg"; done
  python3 "$root/bench/bench_inputs.py" image-pdf "$in/images.pdf" 3 "$in/noise1.jpg" "$in/noise2.jpg"
  for pages in 50 5000; do
    python3 "$root/bench/bench_inputs.py" text-ps "$in/text.ps" $pages
    ps2pdf "$in/text.ps" "$in/text.tmp.pdf"
    qpdf --object-streams=generate "$in/text.tmp.pdf" "$in/text$pages.pdf"
  done
  qpdf --encrypt "" owner 128 --use-aes=y -- "$in/text50.pdf" "$in/aes50.pdf"
  rm -f "$in/text.ps" "$in/text.tmp.pdf" "$in"/noise*.jpg
  touch "$in/done"
fi

mkdir -p "$dir/work"
out=$dir/digests.$([ $record -eq 1 ] && echo recorded || echo current)
"$bin/seal_bytes" --now "$(cat "$dir/now")" --store "$dir/store-rsa" --sm2-store "$dir/store-sm2" --ses "$dir/seal-rsa.der" \
  --work "$dir/work" "$dir/inputs/images.pdf" "$dir/inputs/text50.pdf" "$dir/inputs/aes50.pdf" \
  "$dir/inputs/text5000.pdf" >"$out"
rm -rf "$dir/work"
if [ $record -eq 1 ]; then
  echo "recorded $(wc -l <"$out") digests in $out"
  exit 0
fi
# The SM2 signature value differs from run to run: its whole-file digest
# is left out, the digest without the signature value is compared.
compare() { sed -E 's/^(.* sm2) +[0-9a-f]{64} /\1 - /' "$1"; }
if diff <(compare "$dir/digests.recorded") <(compare "$out"); then
  echo "seal bytes unchanged: $(wc -l <"$out") outputs"
else
  echo "seal bytes CHANGED (recorded < > current)" >&2
  exit 1
fi
