#!/usr/bin/env python3
"""Generates the built-in font tables of the PDF library (pdf/src/font_data/).

The tables are compiled into libQuenzPdf as constant data; nothing is read at
run time. This script makes them once from packaged copies of the published
sources (see README.md beside it for packages, versions and licences):

  standard_fonts_data.cpp     the 14 standard faces, their aliases, FontBBox
                              texts and advance widths by glyph name (AFM)
  encodings_data.cpp          the six built-in encodings
  glyph_list_data.cpp         Adobe Glyph List 2.0 with the ITC Zapf Dingbats list
  builtin_cmaps_data.cpp      seven Adobe-GB1 CMaps (code -> CID)
  adobe_gb1_unicode_data.cpp  Adobe-GB1 CID -> Unicode (BMP)

It checks counts, sample values and byte-wise order of every table and
stops with a message when anything differs. The output depends only on the
sources, so running it again gives the same bytes.

  generate_font_data.py [--out DIR]   write the tables (default: the tree's)
  generate_font_data.py --check       regenerate into a scratch directory and
                                      compare with the committed files;
                                      exit 77 when a source is not installed
"""

import argparse
import ast
import filecmp
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "src", "font_data"))

AFM_DIR = "/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts"  # python-matplotlib-data
AGL_DIR = "/usr/share/aglfn"  # aglfn
ENCODING_DIR = "/usr/lib/python3/dist-packages/reportlab/pdfbase"  # python3-reportlab
CMAP_DIR = "/usr/share/poppler/cMap/Adobe-GB1"  # poppler-data

SOURCES = {
    AFM_DIR: "python-matplotlib-data",
    AGL_DIR: "aglfn",
    ENCODING_DIR: "python3-reportlab",
    CMAP_DIR: "poppler-data",
}

NO_VALUE = 0xFFFFFFFF


class TableError(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TableError(message)


def bytewise_sorted(names):
    return all(a.encode() < b.encode() for a, b in zip(names, names[1:]))


def read_text(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


# ---- standard 14 fonts ------------------------------------------------------

# Face, alias, built-in FontBBox texts (lower-left x, y, upper-right x, y),
# AFM file, own encoding. The FontBBox texts are the library's own: they
# equal the AFM files' except Courier's lower-left y (see KNOWN_BBOX_DIFFERENCES).
STANDARD_FACES = [
    ("Times-Roman", "TimesNewRoman", ("-168", "-218", "1000", "898"), "StandardEncoding"),
    ("Times-Bold", "TimesNewRoman,Bold", ("-168", "-218", "1000", "935"), "StandardEncoding"),
    ("Times-Italic", "TimesNewRoman,Italic", ("-169", "-217", "1010", "883"), "StandardEncoding"),
    ("Times-BoldItalic", "TimesNewRoman,BoldItalic", ("-200", "-218", "996", "921"), "StandardEncoding"),
    ("Helvetica", "Arial", ("-166", "-225", "1000", "931"), "StandardEncoding"),
    ("Helvetica-Bold", "Arial,Bold", ("-170", "-228", "1003", "962"), "StandardEncoding"),
    ("Helvetica-Oblique", "Arial,Italic", ("-170", "-225", "1116", "931"), "StandardEncoding"),
    ("Helvetica-BoldOblique", "Arial,BoldItalic", ("-174", "-228", "1114", "962"), "StandardEncoding"),
    ("Courier", "CourierNew", ("-23", "-253", "715", "805"), "StandardEncoding"),
    ("Courier-Bold", "CourierNew,Bold", ("-113", "-250", "749", "801"), "StandardEncoding"),
    ("Courier-Oblique", "CourierNew,Italic", ("-27", "-250", "849", "805"), "StandardEncoding"),
    ("Courier-BoldOblique", "CourierNew,BoldItalic", ("-57", "-250", "869", "801"), "StandardEncoding"),
    ("Symbol", None, ("-180", "-293", "1090", "1010"), "SymbolEncoding"),
    ("ZapfDingbats", None, ("-1", "-143", "981", "820"), "ZapfDingbatsEncoding"),
]
KNOWN_BBOX_DIFFERENCES = {("Courier", 1): ("-253", "-250")}
WIDTH_COUNTS = {"Symbol": 190, "ZapfDingbats": 202}  # 315 for the Times and Helvetica faces
WIDTH_SAMPLES = [
    ("Helvetica", "H", 722), ("Helvetica", "i", 222), ("Symbol", "alpha", 631),
    ("Times-Roman", "space", 250), ("ZapfDingbats", "a1", 974), ("Helvetica-Bold", "A", 722),
]


def parse_afm(face):
    """(FontBBox texts, {glyph: width}, [glyph name by code])"""
    text = read_text(os.path.join(AFM_DIR, face + ".afm"))
    bbox = re.search(r"^FontBBox\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", text, re.M)
    check(bbox, "%s.afm: no FontBBox" % face)
    widths, by_code = {}, [None] * 256
    for m in re.finditer(r"^C\s+(-?\d+)\s*;\s*WX\s+(\d+)\s*;\s*N\s+(\S+)\s*;", text, re.M):
        code, width, name = int(m.group(1)), int(m.group(2)), m.group(3)
        check(name not in widths, "%s.afm: %s twice" % (face, name))
        widths[name] = width
        if code >= 0:
            by_code[code] = name
    return bbox.groups(), widths, by_code


def standard_fonts(encodings):
    faces = []
    for name, alias, bbox, encoding in STANDARD_FACES:
        afm_bbox, widths, by_code = parse_afm(name)
        for i in range(4):
            if afm_bbox[i] != bbox[i]:
                check(KNOWN_BBOX_DIFFERENCES.get((name, i)) == (bbox[i], afm_bbox[i]),
                      "%s: FontBBox %s, AFM %s" % (name, bbox, afm_bbox))
        # The face's own encoding is the one its AFM file codes its glyphs in.
        check(by_code == encodings[encoding], "%s: AFM codes differ from %s" % (name, encoding))
        courier = name.startswith("Courier")
        if not courier:
            expected = WIDTH_COUNTS.get(name, 315)
            check(len(widths) == expected, "%s: %d widths, expected %d" % (name, len(widths), expected))
        faces.append((name, alias, bbox, encoding, None if courier else sorted(widths.items(), key=lambda w: w[0].encode())))
    by_name = {f[0]: dict(f[4] or []) for f in faces}
    for face, glyph, width in WIDTH_SAMPLES:
        check(by_name[face].get(glyph) == width, "%s %s: width %s, expected %d" % (face, glyph, by_name[face].get(glyph), width))
    return faces


# ---- encodings ----------------------------------------------------------------

ENCODING_FILES = [
    ("StandardEncoding", "standard"), ("MacRomanEncoding", "macroman"), ("WinAnsiEncoding", "winansi"),
    ("MacExpertEncoding", "macexpert"), ("SymbolEncoding", "symbol"), ("ZapfDingbatsEncoding", "zapfdingbats"),
]
ENCODING_SYMBOLS = {
    "StandardEncoding": "g_StandardEncodingName", "MacRomanEncoding": "g_MacRomanEncodingName",
    "WinAnsiEncoding": "g_WinAnsiEncodingName", "MacExpertEncoding": "g_MacExpertEncodingName",
    "SymbolEncoding": "g_SymbolEncodingName", "ZapfDingbatsEncoding": "g_ZapfDingbatsEncodingName",
}
# Codes that the source fills beyond the main table of the Latin character
# set (second codes for space and hyphen, WinAnsi's unused codes shown as
# bullets); they stay empty.
EXTRA_CODES = {
    "MacRomanEncoding": {0xCA: "space"},
    "WinAnsiEncoding": {0xA0: "space", 0xAD: "hyphen", 0x7F: "bullet", 0x81: "bullet", 0x8D: "bullet",
                        0x8F: "bullet", 0x90: "bullet", 0x9D: "bullet"},
}
ENCODING_SAMPLES = [
    ("WinAnsiEncoding", 0x80, "Euro"), ("MacRomanEncoding", 0x80, "Adieresis"), ("WinAnsiEncoding", 0x95, "bullet"),
    ("StandardEncoding", 0x80, None), ("StandardEncoding", 0x48, "H"), ("SymbolEncoding", 0x61, "alpha"),
    ("WinAnsiEncoding", 0x41, "A"), ("WinAnsiEncoding", 0x42, "B"), ("MacRomanEncoding", 0xDB, "currency"),
    ("MacExpertEncoding", 0x21, "exclamsmall"), ("ZapfDingbatsEncoding", 0x21, "a1"),
]
NAMED_CODES = {"StandardEncoding": 149, "MacRomanEncoding": 207, "WinAnsiEncoding": 216, "MacExpertEncoding": 165,
               "SymbolEncoding": 189, "ZapfDingbatsEncoding": 202}


def encodings():
    result = {}
    for name, stem in ENCODING_FILES:
        text = read_text(os.path.join(ENCODING_DIR, "_fontdata_enc_%s.py" % stem))
        m = re.search(r"^%s\s*=\s*(\(.*?\))\s*$" % name, text, re.S | re.M)
        check(m, "%s: not found in the source" % name)
        table = list(ast.literal_eval(m.group(1)))
        check(len(table) == 256, "%s: %d codes" % (name, len(table)))
        for code, glyph in EXTRA_CODES.get(name, {}).items():
            check(table[code] == glyph, "%s %02X: %s, expected the extra %s" % (name, code, table[code], glyph))
            table[code] = None
        check(sum(1 for g in table if g) == NAMED_CODES[name],
              "%s: %d named codes, expected %d" % (name, sum(1 for g in table if g), NAMED_CODES[name]))
        result[name] = table
    for name, code, glyph in ENCODING_SAMPLES:
        check(result[name][code] == glyph, "%s %02X: %s, expected %s" % (name, code, result[name][code], glyph))
    return result


# ---- glyph list -----------------------------------------------------------------

GLYPH_SAMPLES = [
    ("A", [0x41]), ("Euro", [0x20AC]), ("Adieresis", [0xC4]), ("alpha", [0x3B1]), ("H", [0x48]), ("i", [0x69]),
    ("dalethatafpatah", [0x5D3, 0x5B2]), ("a1", [0x2701]), ("space", [0x20]), ("bullet", [0x2022]),
]


def glyph_list():
    entries = {}
    for file in ("glyphlist.txt", "zapfdingbats.txt"):
        for line in read_text(os.path.join(AGL_DIR, file)).splitlines():
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            check(name not in entries, "glyph list: %s twice" % name)
            code_points = [int(v, 16) for v in values.split()]
            check(1 <= len(code_points) <= 4, "glyph list: %s has %d code points" % (name, len(code_points)))
            entries[name] = code_points
    check(len(entries) == 4482, "glyph list: %d entries, expected 4482" % len(entries))
    for name, code_points in GLYPH_SAMPLES:
        check(entries.get(name) == code_points, "glyph list: %s is %s" % (name, entries.get(name)))
    check("uni4E00" not in entries, "glyph list: uni4E00 is listed")
    return sorted(entries.items(), key=lambda e: e[0].encode())


# ---- Adobe-GB1 CMaps ---------------------------------------------------------------

def parse_cmap(name, own_entries_only=False):
    """(codespace ranges, cidrange entries, cidchar entries) in file order.
    A CMap that builds on another (usecmap) is read for its own entries only
    when own_entries_only is set, and refused otherwise."""
    text = re.sub(r"%[^\n]*", "", read_text(os.path.join(CMAP_DIR, name)))
    check(own_entries_only or "usecmap" not in text, "%s: usecmap is not supported" % name)
    hex_code = r"<([0-9A-Fa-f]+)>"

    def sections(keyword):
        return re.findall(r"begin%s(.*?)end%s" % (keyword, keyword), text, re.S)

    codespaces, ranges, singles = [], [], []
    for body in sections("codespacerange"):
        for low, high in re.findall(hex_code + r"\s*" + hex_code, body):
            check(len(low) == len(high) and len(low) in (2, 4, 6, 8), "%s: codespace <%s> <%s>" % (name, low, high))
            codespaces.append((int(low, 16), int(high, 16), len(low) // 2))
    for body in sections("cidrange"):
        for low, high, cid in re.findall(hex_code + r"\s*" + hex_code + r"\s*(\d+)", body):
            # Codes of a range differ only in their last byte, so the CID of
            # a code is the range's CID plus the code's distance from low.
            check(len(low) == len(high) and low[:-2] == high[:-2], "%s: cidrange <%s> <%s>" % (name, low, high))
            ranges.append((int(low, 16), int(high, 16), int(cid)))
    for body in sections("cidchar"):
        for code, cid in re.findall(hex_code + r"\s*(\d+)", body):
            singles.append((int(code, 16), int(cid)))
    return codespaces, ranges, singles


# Name, codespace ranges in order, first cidrange entries in order.
CMAPS = [
    ("GB-EUC-H", [(0x00, 0x80, 1), (0xA1A1, 0xFEFE, 2)], [(0x20, 0x20, 7716), (0x21, 0x7E, 814)]),
    ("GBpc-EUC-H", [(0x00, 0x80, 1), (0xA1A1, 0xFCFE, 2), (0xFD, 0xFF, 1)], [(0x20, 0x7E, 1), (0x80, 0x80, 7712)]),
    ("GBK-EUC-H", [(0x00, 0x80, 1), (0x8140, 0xFEFE, 2)], [(0x20, 0x20, 7716), (0x21, 0x7E, 814)]),
    ("GBKp-EUC-H", [(0x00, 0x80, 1), (0x8140, 0xFEFE, 2)], [(0x20, 0x7E, 1)]),
    ("GBK2K-H", [(0x00, 0x7F, 1), (0x81308130, 0xFE39FE39, 4), (0x8140, 0xFEFE, 2)], [(0x20, 0x7E, 1)]),
    ("UniGB-UCS2-H", [(0x0000, 0xD7FF, 2), (0xE000, 0xFFFF, 2)], [(0x0020, 0x007E, 1)]),
    ("UniGB-UTF16-H", [(0x0000, 0xD7FF, 2), (0xD800DC00, 0xDBFFDFFF, 4), (0xE000, 0xFFFF, 2)],
     [(0x0020, 0x007E, 1)]),
]
CID_SAMPLES = [("GBpc-EUC-H", 0xFD, 7713), ("GBpc-EUC-H", 0xFF, 7715), ("GB-EUC-H", 0xB0A1, 940),
               ("GBK-EUC-H", 0xB0A1, 940), ("UniGB-UCS2-H", 0x554A, 940), ("GB-EUC-H", 0x1F, NO_VALUE)]


def cid_of(ranges, singles, code):
    for c, cid in singles:
        if c == code:
            return cid
    for low, high, cid in ranges:
        if low <= code <= high:
            return cid + code - low
    return NO_VALUE


def builtin_cmaps():
    result = []
    for name, codespaces, first_ranges in CMAPS:
        found_codespaces, ranges, singles = parse_cmap(name)
        check(found_codespaces == codespaces, "%s: codespace ranges %s" % (name, found_codespaces))
        check(ranges[:len(first_ranges)] == first_ranges, "%s: first mappings %s" % (name, ranges[:3]))
        ranges.sort()
        singles.sort()
        # The lookup halves each sorted list and takes single codes first;
        # that equals the first match in CMap order only when no two entries
        # cover one code value, whatever their byte counts.
        spans = sorted([(low, high) for low, high, _ in ranges] + [(code, code) for code, _ in singles])
        for (_, high), (low, _) in zip(spans, spans[1:]):
            check(low > high, "%s: entries overlap at %X" % (name, low))
        result.append((name, codespaces, ranges, singles))
    by_name = {r[0]: r for r in result}
    for name, code, cid in CID_SAMPLES:
        got = cid_of(by_name[name][2], by_name[name][3], code)
        check(got == cid, "%s %X: CID %d, expected %d" % (name, code, got, cid))
    return result


# ---- Adobe-GB1 CID -> Unicode ------------------------------------------------------

CID_COUNT = 30284
CIDS_WITHOUT_UNICODE = (
    [0, 601, 694, 696, 697, 699, 737] + list(range(814, 940)) + [7705] + list(range(7712, 7717))
    + list(range(22127, 22353)) + [22355, 22356] + list(range(22358, 22375)) + list(range(22376, 22390))
    + [22394] + list(range(29059, 30284)))
UNICODE_SAMPLES = [(1, 0x20), (96, 0x3000), (573, 0xFF0C), (940, 0x554A), (982, 0x516B), (108, 0x2026)]


def codes_by_cid(name):
    """{CID: the codes of the CMap's own entries that reach it, in order}"""
    _, ranges, singles = parse_cmap(name, own_entries_only=True)
    by_cid = {}
    for low, high, cid in ranges:
        for code in range(low, high + 1):
            by_cid.setdefault(cid + code - low, []).append(code)
    for code, cid in singles:
        by_cid.setdefault(cid, []).append(code)
    return by_cid


def gbk_unicode(name):
    """{CID: the code points GBK gives the 2-byte codes of that CID}"""
    result = {}
    _, ranges, _ = parse_cmap(name, own_entries_only=True)
    for low, high, cid in ranges:
        if low <= 0xFF:
            continue
        for code in range(low, high + 1):
            try:
                text = code.to_bytes(2, "big").decode("gbk")
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                result.setdefault(cid + code - low, set()).add(ord(text))
    return result


def adobe_gb1_unicode():
    """The UCS-2 code of each CID: inverted UniGB-UCS2-H; a vertical form
    (a CID only UniGB-UCS2-V reaches) takes the code of its horizontal form.
    Where several codes reach one CID (a Kangxi radical and its ideograph,
    two ellipses), the one that GBK gives that CID is taken."""
    table = [NO_VALUE] * CID_COUNT
    for cmap, gbk_cmap, vertical in (("UniGB-UCS2-H", "GBK-EUC-H", False), ("UniGB-UCS2-V", "GBK-EUC-V", True)):
        gbk = None
        for cid, codes in sorted(codes_by_cid(cmap).items()):
            check(cid < CID_COUNT, "%s: CID %d" % (cmap, cid))
            if vertical and table[cid] != NO_VALUE:
                continue
            if len(codes) > 1:
                gbk = gbk if gbk is not None else gbk_unicode(gbk_cmap)
                chosen = [c for c in codes if c in gbk.get(cid, ())]
                check(len(chosen) == 1, "%s: CID %d has codes %s" % (cmap, cid, [hex(c) for c in codes]))
                codes = chosen
            table[cid] = codes[0]
    missing = [cid for cid, value in enumerate(table) if value == NO_VALUE]
    check(missing == CIDS_WITHOUT_UNICODE, "Adobe-GB1: %d CIDs without a code point, differing from the list" % len(missing))
    for cid, value in UNICODE_SAMPLES:
        check(table[cid] == value, "Adobe-GB1: CID %d gives %X, expected %X" % (cid, table[cid], value))
    return table


# ---- output -------------------------------------------------------------------------

HEADER = """\
// Generated by pdf/tools/font_data/generate_font_data.py; do not edit.
// Source: %s
// Packages, versions and licences: pdf/tools/font_data/README.md.
// clang-format off
"""


def wrap(items, indent="    ", width=110):
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += item + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def c_string(text):
    check(re.fullmatch(r"[\x21-\x7e]+", text) and '"' not in text and "\\" not in text, "name %r" % text)
    return '"%s"' % text


def emit_standard_fonts(faces):
    out = [HEADER % "the Core 14 AFM files, Copyright (c) 1985, 1987, 1989, 1990, 1991, 1992, 1993, 1997 "
                    "Adobe Systems Incorporated. All Rights Reserved.",
           '#include "font_data/standard_fonts.h"', "", '#include "font_data/encodings.h"', "",
           "namespace quenz::pdf {", "namespace {", ""]
    for name, _, _, _, widths in faces:
        if widths is None:
            continue
        out.append("constexpr glyph_width k_%s[%d] = {" % (symbol(name), len(widths)))
        out.append(wrap(["{%s, %d}," % (c_string(g), w) for g, w in widths]))
        out.append("};")
        out.append("")
    out += ["}  // namespace", "", "const std_font_face g_StdFontFaces[k_std_font_face_count] = {"]
    for name, alias, bbox, encoding, widths in faces:
        table = ("k_%s, %d" % (symbol(name), len(widths))) if widths else "nullptr, 0"
        out.append("    {%s, %s, {%s}, %s, %s}," % (
            c_string(name), c_string(alias) if alias else "nullptr", ", ".join(c_string(b) for b in bbox), table,
            ENCODING_SYMBOLS[encoding]))
    out += ["};", "", "}  // namespace quenz::pdf", ""]
    return "\n".join(out)


def symbol(face):
    return re.sub(r"[^A-Za-z0-9]", "_", face)


def emit_encodings(tables):
    out = [HEADER % "ReportLab's encoding tables (Copyright (c) 2000-2008, ReportLab Inc.), cut to the main table",
           '#include "font_data/encodings.h"', "", "namespace quenz::pdf {", ""]
    for name, _ in ENCODING_FILES:
        out.append("const char* const %s[256] = {" % ENCODING_SYMBOLS[name])
        for row in range(0, 256, 16):
            out.append("    // %02X" % row)
            for half in (row, row + 8):
                out.append(wrap([(c_string(g) if g else "nullptr") + "," for g in tables[name][half:half + 8]]))
        out += ["};", ""]
    out += ["}  // namespace quenz::pdf", ""]
    return "\n".join(out)


def emit_glyph_list(entries):
    out = [HEADER % "Adobe Glyph List 2.0 and ITC Zapf Dingbats Glyph List 2.0, Copyright 2002-2019 Adobe",
           '#include "font_data/glyph_list.h"', "", "namespace quenz::pdf {", "",
           "const glyph_list_entry g_GlyphNameAndCode[k_glyph_list_size] = {"]
    out.append(wrap(["{%s, %d, {%s}}," % (c_string(n), len(cps), ", ".join("0x%04X" % c for c in cps))
                     for n, cps in entries]))
    out += ["};", "", "}  // namespace quenz::pdf", ""]
    return "\n".join(out)


def emit_builtin_cmaps(cmaps):
    out = [HEADER % "Adobe's Adobe-GB1 CMap resources, Copyright 1990-2018 Adobe Systems Incorporated",
           '#include "font_data/builtin_cmaps.h"', "", "namespace quenz::pdf {", "namespace {", ""]
    for name, codespaces, ranges, singles in cmaps:
        s = symbol(name)
        out.append("constexpr codespace_range k_%s_codespaces[] = {" % s)
        out.append(wrap(["{0x%X, 0x%X, %d}," % c for c in codespaces]))
        out += ["};", "constexpr cid_range k_%s_ranges[] = {" % s]
        out.append(wrap(["{0x%X, 0x%X, %d}," % r for r in ranges]))
        out.append("};")
        if singles:
            out.append("constexpr cid_single k_%s_singles[] = {" % s)
            out.append(wrap(["{0x%X, %d}," % c for c in singles]))
            out.append("};")
        out.append("")
    out += ["}  // namespace", "", "const QuenzPdfBuiltInCMap g_BuiltInCMaps[k_builtin_cmap_count] = {"]
    for name, codespaces, ranges, singles in cmaps:
        s = symbol(name)
        out.append("    {%s, k_%s_codespaces, %d, k_%s_ranges, %d, %s, %d}," % (
            c_string(name), s, len(codespaces), s, len(ranges), ("k_%s_singles" % s) if singles else "nullptr",
            len(singles)))
    out += ["};", "", "}  // namespace quenz::pdf", ""]
    return "\n".join(out)


def emit_adobe_gb1_unicode(table):
    out = [HEADER % "UniGB-UCS2-H and UniGB-UCS2-V of Adobe's Adobe-GB1 CMap resources, Copyright 1990-2018 "
                    "Adobe Systems Incorporated",
           '#include "font_data/adobe_gb1_unicode.h"', "", "namespace quenz::pdf {", "",
           "// Indexed by CID; 0xFFFFFFFF where the CID has no code point.",
           "const uint32_t g_AdobeGB1Unicode[k_adobe_gb1_cid_count] = {"]
    out.append(wrap(["0x%X," % v for v in table]))
    out += ["};", "", "}  // namespace quenz::pdf", ""]
    return "\n".join(out)


def generate(out_dir):
    for path, package in SOURCES.items():
        if not os.path.isdir(path):
            raise FileNotFoundError("%s is missing: install the Debian package %s" % (path, package))
    tables = encodings()
    faces = standard_fonts(tables)
    glyphs = glyph_list()
    # Every glyph an encoding names or a face measures has code points.
    listed = {name for name, _ in glyphs}
    for name, table in tables.items():
        check(all(g in listed for g in table if g), "%s names a glyph the glyph list lacks" % name)
    for face in faces:
        check(all(g in listed for g, _ in face[4] or []), "%s measures a glyph the glyph list lacks" % face[0])
    files = {
        "encodings_data.cpp": emit_encodings(tables),
        "standard_fonts_data.cpp": emit_standard_fonts(faces),
        "glyph_list_data.cpp": emit_glyph_list(glyphs),
        "builtin_cmaps_data.cpp": emit_builtin_cmaps(builtin_cmaps()),
        "adobe_gb1_unicode_data.cpp": emit_adobe_gb1_unicode(adobe_gb1_unicode()),
    }
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return sorted(files)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=DEFAULT_OUT, help="directory to write the tables into")
    parser.add_argument("--check", action="store_true", help="compare a fresh generation with the committed files")
    args = parser.parse_args()
    try:
        if args.check:
            with tempfile.TemporaryDirectory() as scratch:
                names = generate(scratch)
                differing = [n for n in names
                             if not os.path.exists(os.path.join(args.out, n))
                             or not filecmp.cmp(os.path.join(scratch, n), os.path.join(args.out, n), shallow=False)]
            if differing:
                print("regenerated tables differ from the committed ones: " + ", ".join(differing), file=sys.stderr)
                return 1
            print("regenerated tables equal the committed ones: " + ", ".join(names))
            return 0
        names = generate(args.out)
        print("wrote " + ", ".join(names) + " to " + args.out)
        return 0
    except FileNotFoundError as e:
        print("skipped: %s" % e, file=sys.stderr)
        return 77 if args.check else 2
    except TableError as e:
        print("table check failed: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
