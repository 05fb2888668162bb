#!/usr/bin/env bash
# Checks that the fuzz seeds hold what platform/README.md promises of them,
# beyond the maker's own check that each seed gets past its target's first
# checks (which a seed left out passes too):
#   - cert/: the certificates of every key pair of every device of the
#     standard store, each device's last one included, byte for byte, and a
#     public-key blob for each of its key pairs;
#   - signature/: beside each CMS signature, the same with a signature
#     time-stamp token among its unsigned attributes, and a document time
#     stamp (a bare time-stamp token), as OpenSSL reads them.
#
#   check_fuzz_corpus.sh CORPUS STORE
set -euo pipefail
corpus=$1
store=$2
fail() {
  echo "check_fuzz_corpus: $*" >&2
  exit 1
}

# Digests of the certificate seeds, one per line.
seeds=$(sha256sum "$corpus"/cert/*.der | cut -d' ' -f1)
devices=0
for device in "$store"/devices/*/; do
  serial=$(basename "$device")
  pairs=0
  for key in "$device"keys/*/; do
    pairs=$((pairs + 1))
    for cert in "$key"certs/*.der; do
      [ -e "$cert" ] || continue
      digest=$(sha256sum "$cert" | cut -d' ' -f1)
      grep -qx "$digest" <<<"$seeds" || fail "cert/ holds no copy of ${cert#"$store"/}"
    done
  done
  blobs=$(find "$corpus/cert" -maxdepth 1 -name "blob-$serial-*.bin" | wc -l)
  [ "$blobs" -eq "$pairs" ] || fail "cert/ holds $blobs public-key blobs of $serial, which has $pairs key pairs"
  devices=$((devices + 1))
done
[ "$devices" -gt 0 ] || fail "no devices in $store"

# What OpenSSL prints of a CMS structure in DER.
structure() {
  openssl cms -cmsout -print -inform DER -in "$1" 2>/dev/null
}
signatures=0
for cms in "$corpus"/signature/cms-*.der; do
  case $cms in *-timestamp.der | *-ber.der) continue ;; esac
  stamped=${cms%.der}-timestamp.der
  [ -e "$stamped" ] || fail "no ${stamped##*/} beside ${cms##*/}"
  structure "$stamped" | grep -q 'id-smime-aa-timeStampToken' ||
    fail "${stamped##*/} holds no signature time-stamp token"
  signatures=$((signatures + 1))
done
[ "$signatures" -gt 0 ] || fail "no CMS signatures in $corpus/signature"
structure "$corpus/signature/document-timestamp.der" | grep -m1 'eContentType' | grep -q 'id-smime-ct-TSTInfo' ||
  fail "signature/document-timestamp.der is no time-stamp token"
echo "check_fuzz_corpus: $devices devices, $signatures signatures with their time-stamp tokens"
