#!/usr/bin/python3
"""The phone's side of the mobile key messages and QR codes, written from
their description alone (not from the service's code), for the tests and
for the phone application's makers.

Keys: the installation's "QuenzMobileKey.keys", a JSON object of
hexadecimal texts {"Salt": 32 bytes, "IV": 16, "SM4Key": 16, "SM4IV": 16}.

QR text:  mk[s]://2|id|address|topic|user|password|timestamp|mode[|code|info]
  id, timestamp, mode   lower-case hexadecimal
  address               8 upper-case digits of the IPv4 octets, ":", the port in hexadecimal
  password              Base64 of SM4-CBC(SM4Key, SM4IV, PKCS#7) of the broker password

Message key: PBKDF2-HMAC-SHA256(password = the whole QR text, salt = Salt,
2000 iterations, 32 bytes).

Message:  kind | encrypted flag | MAC flag | "%08x" id | [MAC 32] | body
  kinds 5 and 21 are protected: MAC = HMAC-SHA256(key, clear payload),
  body = AES-256-CBC(key, IV, PKCS#7) of the payload; both flags 1; an
  empty payload is the bare 11-byte header. Other kinds carry the payload
  in clear with both flags 0.

Command line (hexadecimal in and out; the QR text file may end in one
newline, which is not part of the text):

    mk_codec.py --keys K parse-qr --qr-text-file F      JSON of the fields
    mk_codec.py --keys K encode --qr-text-file F --kind N [--payload-hex H]
    mk_codec.py --keys K decode --qr-text-file F --hex H
    mk_codec.py --keys K encode-lines --qr-text-file F --kind N   payload lines in, message lines out
    mk_codec.py --keys K decode-lines --qr-text-file F            message lines in, "kind id payload" lines out

decode prints "kind K id XXXXXXXX payload HEX"; a message that fails prints
"error CODE" (the service's codes: -11 short, -1 kind, -4 MAC, -6 cipher).
Exit status 0, 1 when a message failed (decode), 2 for a usage or file
error.
"""

import argparse
import base64
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PROTECTED = (5, 21)
KINDS = (1, 2, 3, 4, 5, 17, 21)
HEADER = 11
MAC_LENGTH = 32
KEY_LENGTHS = {"Salt": 32, "IV": 16, "SM4Key": 16, "SM4IV": 16}


class CodecError(Exception):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code


def load_keys(path):
    with open(path) as f:
        document = json.load(f)
    keys = {}
    for name, length in KEY_LENGTHS.items():
        value = bytes.fromhex(document[name])
        if len(value) != length:
            raise ValueError("%s is not %d bytes" % (name, length))
        keys[name] = value
    return keys


def read_qr_text(path):
    with open(path, "rb") as f:
        text = f.read()
    return text[:-1] if text.endswith(b"\n") else text


def derive_key(keys, qr_text):
    return hashlib.pbkdf2_hmac("sha256", qr_text, keys["Salt"], 2000, 32)


def _cbc(algorithm, iv, data, encrypt):
    cipher = Cipher(algorithm, modes.CBC(iv))
    if encrypt:
        padder = padding.PKCS7(128).padder()
        padded = padder.update(data) + padder.finalize()
        e = cipher.encryptor()
        return e.update(padded) + e.finalize()
    d = cipher.decryptor()
    padded = d.update(data) + d.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def parse_qr(keys, qr_text):
    text = qr_text.decode("utf-8")
    if text.startswith("mks://"):
        tls, rest = True, text[len("mks://"):]
    elif text.startswith("mk://"):
        tls, rest = False, text[len("mk://"):]
    else:
        raise ValueError("no mk:// or mks:// scheme")
    fields = rest.split("|")
    if len(fields) not in (8, 10):
        raise ValueError("%d fields" % len(fields))
    address, port = fields[2].split(":")
    if len(address) != 8:
        raise ValueError("address field %r" % fields[2])
    octets = [int(address[i:i + 2], 16) for i in range(0, 8, 2)]
    cipher_text = base64.b64decode(fields[5], validate=True)
    password = _cbc(algorithms.SM4(keys["SM4Key"]), keys["SM4IV"], cipher_text, False)
    parsed = {
        "tls": tls,
        "version": int(fields[0], 10),
        "id": int(fields[1], 16),
        "address": "%d.%d.%d.%d:%d" % (octets[0], octets[1], octets[2], octets[3], int(port, 16)),
        "topic": fields[3],
        "user": fields[4],
        "password": password.decode("utf-8"),
        "timestamp": int(fields[6], 16),
        "connect_mode": int(fields[7], 16),
        "business_code": None,
        "business_info": None,
    }
    if len(fields) == 10:
        parsed["business_code"], parsed["business_info"] = fields[8], fields[9]
    return parsed


def qr_id(qr_text):
    return int(qr_text.split(b"://", 1)[1].split(b"|")[1], 16)


def encode(keys, key, message_id, kind, payload):
    protected = kind in PROTECTED
    flag = 1 if protected else 0
    out = bytes([kind, flag, flag]) + (b"%08x" % message_id)
    if protected and payload:
        out += hmac.new(key, payload, hashlib.sha256).digest()
        out += _cbc(algorithms.AES(key), keys["IV"], payload, True)
    else:
        out += payload
    return out


def decode(keys, key, data):
    """(kind, id, payload) or CodecError with the service's code."""
    if len(data) < HEADER:
        raise CodecError(-11)
    kind, encrypted, has_mac = data[0], data[1] != 0, data[2] != 0
    digits = b""
    for byte in data[3:HEADER]:
        if chr(byte) not in "0123456789abcdefABCDEF":
            break
        digits += bytes([byte])
    message_id = int(digits, 16) if digits else 0
    if kind not in KINDS:
        raise CodecError(-1)
    rest = data[HEADER:]
    mac = b""
    if has_mac and len(rest) >= MAC_LENGTH:
        mac, rest = rest[:MAC_LENGTH], rest[MAC_LENGTH:]
    if kind in PROTECTED and not (encrypted and has_mac):
        raise CodecError(-4)
    payload = rest
    if encrypted and rest:
        try:
            payload = _cbc(algorithms.AES(key), keys["IV"], rest, False)
        except ValueError:
            raise CodecError(-6)
    if has_mac and payload:
        if not hmac.compare_digest(hmac.new(key, payload, hashlib.sha256).digest(), mac):
            raise CodecError(-4)
    return kind, message_id, payload


def describe(kind, message_id, payload):
    return "kind %d id %08x payload %s" % (kind, message_id & 0xFFFFFFFF, payload.hex())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keys", required=True, help="the keys file")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("parse-qr")
    p.add_argument("--qr-text-file", required=True)
    p = sub.add_parser("encode")
    p.add_argument("--qr-text-file", required=True)
    p.add_argument("--kind", type=int, required=True)
    p.add_argument("--payload-hex", default="")
    p = sub.add_parser("decode")
    p.add_argument("--qr-text-file", required=True)
    p.add_argument("--hex", required=True)
    p = sub.add_parser("encode-lines")
    p.add_argument("--qr-text-file", required=True)
    p.add_argument("--kind", type=int, required=True)
    p = sub.add_parser("decode-lines")
    p.add_argument("--qr-text-file", required=True)
    args = parser.parse_args()

    try:
        keys = load_keys(args.keys)
        qr_text = read_qr_text(args.qr_text_file)
    except (OSError, ValueError, KeyError) as e:
        print("mk_codec.py: %s" % e, file=sys.stderr)
        return 2

    if args.command == "parse-qr":
        try:
            print(json.dumps(parse_qr(keys, qr_text), ensure_ascii=False))
        except ValueError as e:
            print("mk_codec.py: not a QR text: %s" % e, file=sys.stderr)
            return 2
        return 0

    key = derive_key(keys, qr_text)
    message_id = qr_id(qr_text)
    if args.command == "encode":
        print(encode(keys, key, message_id, args.kind, bytes.fromhex(args.payload_hex)).hex())
        return 0
    if args.command == "encode-lines":
        for line in sys.stdin:
            print(encode(keys, key, message_id, args.kind, bytes.fromhex(line.strip())).hex())
        return 0
    lines = [args.hex] if args.command == "decode" else [line.strip() for line in sys.stdin]
    status = 0
    for line in lines:
        try:
            print(describe(*decode(keys, key, bytes.fromhex(line))))
        except CodecError as e:
            print("error %d" % e.code)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
