#!/usr/bin/env bash
# make_tls_fixture.sh OUT QUENZ_TOKEN
#
# What the TLS tests share, made once per test run (OUT is replaced):
#   - OUT/pki: the test PKI of tests/fixtures/make_pki.sh;
#   - OUT/store: a software-token store with
#       QZ-TLS-0001 (PIN 135790): an RSA signing key with the certificate
#         "/O=Quenz Test/CN=Quenz TLS Client" of the test CA (--usage sign,
#         OUT/client-sign.der), an RSA key with a --usage enc certificate
#         (OUT/client-enc.der), and a P-256 signing key with its
#         certificate (OUT/client-ec.der);
#       QZ-TLS-0002 (PIN 246810, signing needs it): an RSA signing key with
#         "/O=Quenz Test/CN=Quenz TLS PIN Client" (OUT/client-pin.der);
#   - trust directories of CRLs (the cryptographic library's QUENZ_TRUST_DIR):
#       OUT/trust-none: none;
#       OUT/trust-crl: an empty CRL of the test CA and one of the sub CA;
#       OUT/trust-server-revoked: as trust-crl, with "server" revoked;
#       OUT/trust-subca-revoked: as trust-crl, with "subca" revoked by the
#         test CA.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 OUT QUENZ_TOKEN" >&2
  exit 2
fi
out=$1 token=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
bash "$root/tests/fixtures/make_pki.sh" "$out/pki" >/dev/null
pki=$out/pki

export QUENZ_SOFTTOKEN_DIR=$out/store LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW QUENZ_SOFTTOKEN_SELECT
"$token" init >/dev/null

# device_cert SERIAL ALG USAGE SUBJECT FILE: a new key on the device and its
# certificate of the test CA, also copied to FILE.
device_cert() {
  local serial=$1 alg=$2 usage=$3 subject=$4 file=$5 key
  key=$("$token" gen-key --device "$serial" --alg "$alg" --usage "$usage" | tr -dc '0-9')
  "$token" issue-cert --device "$serial" --key "$key" --ca "$pki" --subject "$subject" --usage "$usage" >/dev/null
  cp "$QUENZ_SOFTTOKEN_DIR/devices/$serial/keys/$key/certs/0.der" "$file"
}

printf '%s\n' 135790 | "$token" create-device --serial QZ-TLS-0001 --type 1 --pin - >/dev/null
device_cert QZ-TLS-0001 rsa2048 sign "/O=Quenz Test/CN=Quenz TLS Client" "$out/client-sign.der"
device_cert QZ-TLS-0001 rsa2048 enc "/O=Quenz Test/CN=Quenz TLS Encryption" "$out/client-enc.der"
device_cert QZ-TLS-0001 p256 sign "/O=Quenz Test/CN=Quenz TLS EC Client" "$out/client-ec.der"
printf '%s\n' 246810 | "$token" create-device --serial QZ-TLS-0002 --type 1 --pin - --sign-requires-pin >/dev/null
device_cert QZ-TLS-0002 rsa2048 sign "/O=Quenz Test/CN=Quenz TLS PIN Client" "$out/client-pin.der"

# The sub CA as make-crl takes a CA: a directory with ca.pem and ca.key.
mkdir -p "$out/.subca"
cp "$pki/subca.pem" "$out/.subca/ca.pem"
cp "$pki/subca.key" "$out/.subca/ca.key"
serial_of() { openssl x509 -in "$1" -noout -serial | cut -d= -f2; }

mkdir -p "$out/trust-none"
# trust_dir NAME [--revoke SERIAL for the test CA's CRL] [sub CA's options]
for name in crl server-revoked subca-revoked; do
  dir=$out/trust-$name
  mkdir -p "$dir"
  ca_revokes=() sub_revokes=()
  case $name in
    server-revoked) ca_revokes=(--revoke "$(serial_of "$pki/server.pem")") ;;
    subca-revoked) ca_revokes=(--revoke "$(serial_of "$pki/subca.pem")") ;;
  esac
  "$token" make-crl --ca "$pki" "${ca_revokes[@]}" --out "$dir/ca.crl" >/dev/null
  "$token" make-crl --ca "$out/.subca" "${sub_revokes[@]}" --out "$dir/subca.crl" >/dev/null
done
echo "TLS test fixture in $out"
