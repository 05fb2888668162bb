#!/usr/bin/env python3
"""Compares the developer tool's JSON of a document with qpdf --json=2.

usage: compare_json.py OURS.json QPDF.json [QPDF-DATA.json]

Every object qpdf lists must be in ours with an equal value. Strings: ours
are always "b:HEX" of the decrypted value; qpdf gives "u:TEXT" when the value
is text, so ours must encode that text (PDFDocEncoding, or UTF-16BE / UTF-8
behind their byte-order marks). Numbers compare as decimals, names after
undoing #XX escapes. With QPDF-DATA.json (qpdf --json-stream-data=inline),
the decoded data of every stream must equal ours (json --stream-data).
Exit 0 when everything matches.
"""
import base64
import json
import re
import sys
from decimal import Decimal

# PDFDocEncoding where it differs from Latin-1 (code -> Unicode).
PDFDOC = {
    0x18: 0x02D8, 0x19: 0x02C7, 0x1A: 0x02C6, 0x1B: 0x02D9, 0x1C: 0x02DD, 0x1D: 0x02DB, 0x1E: 0x02DA,
    0x1F: 0x02DC, 0x80: 0x2022, 0x81: 0x2020, 0x82: 0x2021, 0x83: 0x2026, 0x84: 0x2014, 0x85: 0x2013,
    0x86: 0x0192, 0x87: 0x2044, 0x88: 0x2039, 0x89: 0x203A, 0x8A: 0x2212, 0x8B: 0x2030, 0x8C: 0x201E,
    0x8D: 0x201C, 0x8E: 0x201D, 0x8F: 0x2018, 0x90: 0x2019, 0x91: 0x201A, 0x92: 0x2122, 0x93: 0xFB01,
    0x94: 0xFB02, 0x95: 0x0141, 0x96: 0x0152, 0x97: 0x0160, 0x98: 0x0178, 0x99: 0x017D, 0x9A: 0x0131,
    0x9B: 0x0142, 0x9C: 0x0153, 0x9D: 0x0161, 0x9E: 0x017E, 0xA0: 0x20AC,
}


def as_text(data):
    if data[:2] == b"\xfe\xff":
        return data[2:].decode("utf-16-be", errors="strict")
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8", errors="strict")
    return "".join(chr(PDFDOC.get(b, b)) for b in data)


def name(text):
    return re.sub(r"#([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), text)


def same(ours, theirs, where, problems):
    if isinstance(theirs, dict):
        if not isinstance(ours, dict):
            problems.append(f"{where}: ours is not a dictionary")
            return
        a = {name(k): v for k, v in ours.items()}
        b = {name(k): v for k, v in theirs.items()}
        if set(a) != set(b):
            problems.append(f"{where}: keys differ: ours {sorted(a)} qpdf {sorted(b)}")
            return
        for k in b:
            same(a[k], b[k], f"{where}{k}", problems)
    elif isinstance(theirs, list):
        if not isinstance(ours, list) or len(ours) != len(theirs):
            problems.append(f"{where}: arrays differ")
            return
        for i, (x, y) in enumerate(zip(ours, theirs)):
            same(x, y, f"{where}[{i}]", problems)
    elif isinstance(theirs, str) and theirs.startswith(("u:", "b:")):
        if not isinstance(ours, str) or not ours.startswith("b:"):
            problems.append(f"{where}: ours is not a string: {ours!r}")
            return
        data = bytes.fromhex(ours[2:])
        if theirs.startswith("b:"):
            if data != bytes.fromhex(theirs[2:]):
                problems.append(f"{where}: bytes {ours} differ from qpdf's {theirs}")
        else:
            try:
                text = as_text(data)
            except UnicodeDecodeError:
                text = None
            if text != theirs[2:]:
                problems.append(f"{where}: {data!r} is not qpdf's text {theirs[2:]!r}")
    elif isinstance(theirs, str) and theirs.startswith("/"):
        if not isinstance(ours, str) or name(ours) != name(theirs):
            problems.append(f"{where}: name {ours!r} is not {theirs!r}")
    elif isinstance(theirs, Decimal) and not isinstance(theirs, bool):
        if not isinstance(ours, Decimal) or ours != theirs:
            problems.append(f"{where}: number {ours} is not {theirs}")
    elif ours != theirs:
        problems.append(f"{where}: {ours!r} is not {theirs!r}")


def main():
    ours = json.load(open(sys.argv[1]), parse_float=Decimal, parse_int=Decimal)
    qpdf = json.load(open(sys.argv[2]), parse_float=Decimal, parse_int=Decimal)
    objects = qpdf["qpdf"][1]
    problems = []
    for key, value in objects.items():
        if key not in ours:
            problems.append(f"{key}: missing from ours")
            continue
        mine = ours[key]
        if "stream" in mine:
            mine = {"stream": {"dict": mine["stream"]["dict"]}}
        same(mine, value, key, problems)
    if len(sys.argv) > 3:
        data = json.load(open(sys.argv[3]))["qpdf"][1]
        for key, value in data.items():
            if "stream" not in value or "data" not in value["stream"]:
                continue
            theirs = base64.b64decode(value["stream"]["data"])
            mine = base64.b64decode(ours.get(key, {}).get("stream", {}).get("data", ""))
            if mine != theirs:
                problems.append(f"{key}: decoded data ({len(mine)} bytes) differs from qpdf's ({len(theirs)} bytes)")
    for p in problems[:40]:
        print(p)
    print(f"{len(objects)} objects compared, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
