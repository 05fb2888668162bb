#!/usr/bin/env python3
"""Appends a hybrid-reference update to a PDF with a classic table.

usage: make_hybrid.py IN OUT

The update holds a new Info dictionary inside an object stream, a
cross-reference stream that lists only that compressed object (and has no
Root), and a classic table listing the object stream and the stream itself,
whose trailer points at the stream with XRefStm: what a writer for both
kinds of reader produces.
"""
import re
import sys

ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}


def first_id(trailer):
    """The bytes of the first string of the trailer's ID array. Writers give
    it in hex or as a literal string: ghostscript writes whichever form is
    shorter for the bytes at hand."""
    at = re.search(rb"/ID\s*\[\s*", trailer).end()
    if trailer[at:at + 1] == b"<":
        return bytes.fromhex(trailer[at + 1:trailer.index(b">", at)].decode())
    out, depth, i = bytearray(), 0, at + 1
    while True:
        c = trailer[i:i + 1]
        i += 1
        if c == b"\\":
            e = trailer[i:i + 1]
            i += 1
            if re.fullmatch(rb"[0-7]", e):
                digits = re.match(rb"[0-7]{1,3}", trailer[i - 1:i + 2]).group()
                out.append(int(digits, 8) & 0xFF)
                i += len(digits) - 1
            elif e == b"\r":
                i += trailer[i:i + 1] == b"\n"
            elif e != b"\n":
                out += ESCAPES.get(e, e)
            continue
        if c == b")" and depth == 0:
            return bytes(out)
        depth += (c == b"(") - (c == b")")
        out += c


def main():
    data = open(sys.argv[1], "rb").read()
    startxref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    trailer = data[data.rindex(b"trailer"):]
    size = int(re.search(rb"/Size\s+(\d+)", trailer).group(1))
    root = re.search(rb"/Root\s+(\d+\s+\d+\s+R)", trailer).group(1)
    ids = first_id(trailer).hex().upper().encode()
    info_n, objstm_n, xref_n = size, size + 1, size + 2

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    body = b"<< /Title (Hybrid title) /Producer (hybrid maker) >>"
    header = b"%d 0 " % info_n
    objstm_offset = len(out)
    out += (b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Length %d >>\nstream\n"
            % (objstm_n, len(header), len(header) + len(body)))
    out += header + body + b"\nendstream\nendobj\n"
    # One row: type 2, in object stream objstm_n at index 0.
    rows = bytes([2]) + objstm_n.to_bytes(4, "big") + (0).to_bytes(2, "big")
    xref_offset = len(out)
    out += (b"%d 0 obj\n<< /Type /XRef /W [1 4 2] /Index [%d 1] /Size %d /Length %d >>\nstream\n"
            % (xref_n, info_n, xref_n + 1, len(rows)))
    out += rows + b"\nendstream\nendobj\n"
    table_offset = len(out)
    out += b"xref\n%d 2\n" % objstm_n
    out += b"%010d 00000 n\r\n%010d 00000 n\r\n" % (objstm_offset, xref_offset)
    out += (b"trailer\n<< /Size %d /Root %s /Info %d 0 R /ID [<%s> <%s>] /Prev %d /XRefStm %d >>\n"
            % (xref_n + 1, root, info_n, ids, ids, startxref, xref_offset))
    out += b"startxref\n%d\n%%%%EOF\n" % table_offset
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
