#!/usr/bin/env bash
# Builds the standard software-token store that the platform tests (and the
# tests of the components over the cryptographic library) read.
#
#   make_std_store.sh QUENZ_TOKEN OUT
#
# OUT/store   the store (trust/, devices/)
# OUT/ca/     the two CAs (ca.pem, ca.key)
# OUT/files/  pictures and index bytes put on the devices
#
# Names, dates, usages, serial numbers and PINs are fixed; keys are random.
# Tests that change a store work on a copy.
set -euo pipefail
token=$1
out=$2
work="$out.tmp.$$"
rm -rf "$work"
mkdir -p "$work/ca" "$work/files"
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
convert -size 120x120 xc:white -fill none -stroke red -strokewidth 8 -draw "circle 60,60 60,10" \
  -comment 'QUENZSeal{"Width":"4.2cm","Height":"4.2cm"}' "gif:$work/files/seal_8130.gif"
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

rm -rf "$out"
mv "$work" "$out"
trap - EXIT
