#!/usr/bin/env bash
# Builds the standard software-token store that the platform tests (and the
# tests of the components over the cryptographic library) read.
#
#   make_std_store.sh QUENZ_TOKEN OUT
#
# OUT/store    the store (trust/ with the CAs and their CRLs, devices/)
# OUT/ca/      the two CAs (ca.pem, ca.key); they are also the seal makers
# OUT/files/   pictures and index bytes put on the devices
# OUT/seals/   seal structures
# OUT/extra/   further certificates for the signing keys of QZ-SM2-0001
#              and QZ-RSA-0002, not stored on the devices (a signer finds
#              the key by the public key): revoked by the CRLs, expired,
#              encryption-only key usage
#
# Names, dates, usages, serial numbers and PINs are fixed; keys are random.
# Tests that change a store work on a copy.
set -euo pipefail
token=$1
out=$2
work="$out.tmp.$$"
rm -rf "$work"
mkdir -p "$work/ca" "$work/files" "$work/seals" "$work/extra"
trap 'rm -rf "$work"' EXIT

export QUENZ_SOFTTOKEN_DIR="$work/store"
unset QUENZ_TRUST_DIR QUENZ_STUB_FAULTS QUENZ_STUB_NOW XDG_DATA_HOME
t() { "$token" "$@" >/dev/null; }

ca_from=20240101000000Z
ca_to=20341231235959Z

t init
t create-ca --out "$work/ca/ca-sm2" --alg sm2 --subject "/C=CN/O=Quenz Test/CN=Quenz Test CA SM2" \
  --not-before $ca_from --not-after $ca_to --install-trust
t create-ca --out "$work/ca/ca-rsa" --alg rsa2048 --subject "/C=CN/O=Quenz Test/CN=Quenz Test CA RSA" \
  --not-before $ca_from --not-after $ca_to --install-trust

# QZ-SM2-0001: the everyday SM2 device with a signing and an encryption
# certificate and one picture seal.
t create-device --serial QZ-SM2-0001 --label "SM2 soft token" --type 1 --pin 123456 --so-pin 12345678 --retries 6
t gen-key --device QZ-SM2-0001 --alg sm2 --usage sign
t issue-cert --device QZ-SM2-0001 --key 0 --ca "$work/ca/ca-sm2" --subject "/C=CN/O=测试单位/CN=张三" \
  --usage sign --serial 1001 --not-before $ca_from --not-after $ca_to
t gen-key --device QZ-SM2-0001 --alg sm2 --usage enc
t issue-cert --device QZ-SM2-0001 --key 1 --ca "$work/ca/ca-sm2" --subject "/C=CN/O=测试单位/CN=张三" \
  --usage enc --serial 1002 --not-before $ca_from --not-after $ca_to

# A GIF89a seal picture with its size block in a comment extension, and the
# seal index naming it (u32 LE total length, version 1, "name&slot").
t make-picture --format gif89a --px 120 --size-block 4.2cm,4.2cm --out "$work/files/seal_8130.gif"
entry='测试章&8130'
len=$(( $(printf '%s' "$entry" | wc -c) + 5 ))
printf "\\x$(printf %02x $((len & 255)))\\x$(printf %02x $((len >> 8 & 255)))\\x00\\x00\\x01%s" "$entry" \
  > "$work/files/index_8127.bin"
t data put --device QZ-SM2-0001 --id 8130 --file "$work/files/seal_8130.gif"
t data put --device QZ-SM2-0001 --id 8127 --file "$work/files/index_8127.bin"

# QZ-RSA-0002: an RSA signing certificate, and a TLS server certificate for
# localhost.
t create-device --serial QZ-RSA-0002 --label "RSA soft token" --type 1 --pin 123456 --so-pin 12345678
t gen-key --device QZ-RSA-0002 --alg rsa2048 --usage sign
t issue-cert --device QZ-RSA-0002 --key 0 --ca "$work/ca/ca-rsa" --subject "/C=CN/O=测试单位/CN=李四" \
  --usage sign --serial 2001 --not-before $ca_from --not-after $ca_to
t gen-key --device QZ-RSA-0002 --alg rsa2048 --usage sign
t issue-cert --device QZ-RSA-0002 --key 1 --ca "$work/ca/ca-rsa" --subject "/C=CN/O=Quenz Test/CN=localhost" \
  --usage sign --eku serverAuth --san localhost --san 127.0.0.1 --serial 2002 \
  --not-before $ca_from --not-after $ca_to

# QZ-HW-0003: a "hardware-like" device whose keys need a PIN.
t create-device --serial QZ-HW-0003 --label "SM2 hardware-like token" --type 2 --pin 123456 --so-pin 12345678
t gen-key --device QZ-HW-0003 --alg sm2 --usage sign
t issue-cert --device QZ-HW-0003 --key 0 --ca "$work/ca/ca-sm2" --subject "/C=CN/O=测试单位/CN=王五" \
  --usage sign --serial 3001 --not-before $ca_from --not-after $ca_to

# QZ-OLD-0004: an SM2 certificate valid only in 2020-2021, and a P-256 key.
t create-device --serial QZ-OLD-0004 --label "Old token" --type 1 --pin 123456 --so-pin 12345678
t gen-key --device QZ-OLD-0004 --alg sm2 --usage sign
t issue-cert --device QZ-OLD-0004 --key 0 --ca "$work/ca/ca-sm2" --subject "/C=CN/O=测试单位/CN=赵六" \
  --usage sign --serial 4001 --not-before 20200101000000Z --not-after 20211231235959Z
t gen-key --device QZ-OLD-0004 --alg p256 --usage sign
t issue-cert --device QZ-OLD-0004 --key 1 --ca "$work/ca/ca-sm2" --subject "/C=CN/O=测试单位/CN=赵六 P-256" \
  --usage sign --serial 4002 --not-before $ca_from --not-after $ca_to

# Further certificates for the signing keys.
extra() {
  local device=$1 ca=$2 serial=$3 cn=$4 out=$5
  shift 5
  t issue-cert --device "$device" --key 0 --ca "$work/ca/$ca" --subject "/C=CN/O=测试单位/CN=$cn" \
    --serial "$serial" --out "$work/extra/$out" "$@"
}
extra QZ-SM2-0001 ca-sm2 1003 "张三 已吊销" sm2-revoked.der --usage sign --not-before $ca_from --not-after $ca_to
extra QZ-SM2-0001 ca-sm2 1004 "张三 过期" sm2-expired.der --usage sign \
  --not-before 20200101000000Z --not-after 20211231235959Z
extra QZ-SM2-0001 ca-sm2 1005 "张三 加密" sm2-enc.der --usage enc --not-before $ca_from --not-after $ca_to
extra QZ-RSA-0002 ca-rsa 2003 "李四 已吊销" rsa-revoked.der --usage sign --not-before $ca_from --not-after $ca_to
extra QZ-RSA-0002 ca-rsa 2004 "李四 过期" rsa-expired.der --usage sign \
  --not-before 20200101000000Z --not-after 20211231235959Z
extra QZ-RSA-0002 ca-rsa 2005 "李四 加密" rsa-enc.der --usage enc --not-before $ca_from --not-after $ca_to
t make-crl --ca "$work/ca/ca-sm2" --revoke 1003 --revoked-at 20240201000000Z --reason 1 \
  --this-update 20240201000000Z --next-update $ca_to --out "$QUENZ_SOFTTOKEN_DIR/trust/ca-sm2.crl"
t make-crl --ca "$work/ca/ca-rsa" --revoke 2003 --revoked-at 20240201000000Z --reason 1 \
  --this-update 20240201000000Z --next-update $ca_to --out "$QUENZ_SOFTTOKEN_DIR/trust/ca-rsa.crl"

# Seal structures, made by the CAs. The signing certificates of
# QZ-SM2-0001 and QZ-RSA-0002; a 42 mm GIF picture.
sm2_sign="$QUENZ_SOFTTOKEN_DIR/devices/QZ-SM2-0001/keys/0/certs/0.der"
rsa_sign="$QUENZ_SOFTTOKEN_DIR/devices/QZ-RSA-0002/keys/0/certs/0.der"
hw_sign="$QUENZ_SOFTTOKEN_DIR/devices/QZ-HW-0003/keys/0/certs/0.der"
t make-picture --format gif89a --px 120 --out "$work/files/seal_picture.gif"
seal() {
  local maker=$1 out=$2
  shift 2
  t make-seal --maker-key "$work/ca/$maker/ca.key" --maker-cert "$work/ca/$maker/ca.pem" \
    --picture "$work/files/seal_picture.gif" --width-mm 42 --height-mm 42 --created $ca_from \
    --valid-from $ca_from --valid-to $ca_to --name 测试电子印章 --esid QZ-TEST-0001 --out "$work/seals/$out" "$@"
}
seal ca-sm2 seal_v4_list1.der --signer-cert "$sm2_sign" --signer-cert "$work/extra/sm2-revoked.der"
seal ca-sm2 seal_v4_sha256.der --signer-cert "$sm2_sign" --cert-list-type 2 --digest-name SHA256
seal ca-sm2 seal_v4_sm3.der --signer-cert "$sm2_sign" --cert-list-type 2 --digest-name SM3
seal ca-sm2 seal_v4_lc.der --signer-cert "$sm2_sign" --cert-list-type 2 --digest-name sha256
seal ca-sm2 seal_v4_sequence.der --signer-cert "$sm2_sign" --maker-signs-sequence
seal ca-sm2 seal_v4_other.der --signer-cert "$hw_sign"
seal ca-sm2 seal_v1.der --signer-cert "$sm2_sign" --format 1
seal ca-rsa seal_v4_rsa.der --signer-cert "$rsa_sign" --signer-cert "$work/extra/rsa-revoked.der"
seal ca-rsa seal_v1_rsa.der --signer-cert "$rsa_sign" --format 1
t make-seal --maker-key "$work/ca/ca-sm2/ca.key" --maker-cert "$work/ca/ca-sm2/ca.pem" \
  --picture "$work/files/seal_picture.gif" --width-mm 40 --height-mm 40 --created 20240101000000Z \
  --valid-from 20240101000000Z --valid-to 20240131235959Z --name 过期印章 --signer-cert "$sm2_sign" \
  --signer-cert "$rsa_sign" --out "$work/seals/seal_expired.der"

# Small seals (an 8-pixel picture) for the fuzz replays.
t make-picture --format gif89a --px 8 --out "$work/files/tiny.gif"
for format in 2 1; do
  t make-seal --maker-key "$work/ca/ca-sm2/ca.key" --maker-cert "$work/ca/ca-sm2/ca.pem" \
    --picture "$work/files/tiny.gif" --created $ca_from --valid-from $ca_from --valid-to $ca_to \
    --signer-cert "$sm2_sign" --format $format --out "$work/seals/small_v$format.der"
done

rm -rf "$out"
mv "$work" "$out"
trap - EXIT
