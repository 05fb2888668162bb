#!/usr/bin/env python3
"""The keyword search judged by poppler's pdftotext -bbox.

Usage: search_oracle.py QUENZPDF WORKDIR

Fixtures are made here at test time: pages in the standard 14 fonts through
mutool create; pages in WinAnsi, MacRoman and Differences encodings,
Chinese text in Type0 fonts naming each of the seven Adobe-GB1 CMaps
(strings converted by iconv), a ToUnicode font and Identity-H with
ToUnicode through a small PDF writer below; text turned and slanted by the
text matrix and the CTM; two content streams, a rotated page and an
encrypted copy (qpdf), also searched without its password; text objects,
text state and TJ arrays split over a page's content streams, and a text
object never closed; inline images and ASCII hex content; three pages whose middle one cannot be read. Each
match's rectangle must agree with the word pdftotext reports within 2
points on each side; for the standard 14 fonts without a FontDescriptor
the top is the FontBBox top, which lies above poppler's ascent by at most
a quarter of the font size (on the side the glyphs' tops face).
"""
import os
import re
import subprocess
import sys

QUENZPDF, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, **kw)


def path(name):
    return os.path.join(WORK, name)


# ---- a small PDF writer -------------------------------------------------------


def stream(dictionary, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return b"<< " + dictionary.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def write_pdf(name, objects):
    """objects[n-1] is object n (bytes or str); object 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objects, 1):
        if isinstance(o, str):
            o = o.encode("latin-1")
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path(name), "wb") as f:
        f.write(out)
    return path(name)


def page_pdf(name, font, content, extra=(), rotate=None):
    """One page (object 3) whose /F1 is object 5; content is object 4."""
    rot = " /Rotate %d" % rotate if rotate is not None else ""
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]%s /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>" % rot,
        stream("", content),
        font,
    ] + list(extra)
    return write_pdf(name, objects)


def hexstr(data):
    return "<" + data.hex().upper() + ">"


def iconv(text, encoding):
    return run(["iconv", "-f", "UTF-8", "-t", encoding], input=text.encode()).stdout


# ---- the judges ------------------------------------------------------------------


def page_height(pdf):
    out = run(["pdfinfo", pdf]).stdout.decode()
    m = re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", out)
    return float(m.group(2))


def poppler_words(pdf):
    """Every word pdftotext finds: (page, text, x1, y1, x2, y2) in PDF space."""
    out = run(["pdftotext", "-bbox", pdf, "-"]).stdout.decode("utf-8")
    words = []
    page = 0
    height = 0.0
    for line in out.splitlines():
        m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', line)
        if m:
            page += 1
            height = float(m.group(2))
            continue
        m = re.search(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*)</word>',
                      line)
        if m:
            x1, ymin, x2, ymax = (float(m.group(i)) for i in range(1, 5))
            words.append((page, m.group(5), x1, height - ymax, x2, height - ymin))
    return words


def search_pages(pdf, keyword, *options):
    """The exit status, the matches, the code that ended the search (else
    the first unreadable page's), the output, and the pages that could not
    be searched as (page, code)."""
    r = run([QUENZPDF, "search", *options, pdf, keyword])
    lines = r.stdout.decode().splitlines()
    matches = []
    unreadable = []
    code = None
    for line in lines:
        fields = line.split()
        m = re.fullmatch(r"page (\d+): (-\d+) .+", line)
        if len(fields) == 5 and re.fullmatch(r"\d+", fields[0]):
            matches.append((int(fields[0]),) + tuple(float(v) for v in fields[1:]))
        elif m:
            unreadable.append((int(m.group(1)), int(m.group(2))))
        else:
            code = int(fields[0])
    if code is None and unreadable:
        code = unreadable[0][1]
    return r.returncode, matches, code, r.stdout.decode() + r.stderr.decode(), unreadable


def search(pdf, keyword, *options):
    return search_pages(pdf, keyword, *options)[:4]


def close(a, b, tolerance=2.0):
    return abs(a - b) <= tolerance


# The side of a rectangle the glyphs' tops face, by the text's rotation.
TOP_SIDE = {0: 3, 90: 0, 180: 1, 270: 2}


def agree(what, match, word, top_slack=0.0, rotation=0):
    """Each side within 2 points; the side the tops face may lie further
    out by top_slack (x1 and y1 further down, x2 and y2 further up)."""
    ours = match[1:]
    theirs = word[2:]
    top = TOP_SIDE[rotation]
    ok = True
    for side in range(4):
        slack = top_slack if side == top else 0.0
        outward = ours[side] - theirs[side] if side >= 2 else theirs[side] - ours[side]
        ok = ok and -2 <= outward <= 2 + slack
    if not ok:
        fail("%s: rectangle %s, pdftotext word %s" % (what, ours, theirs))


def expect_one(what, pdf, keyword, word_text, size=12.0, standard=False, options=(), rotation=0):
    rc, matches, code, out = search(pdf, keyword, *options)
    if rc != 0 or len(matches) != 1:
        fail("%s: expected one match, got rc %d: %s" % (what, rc, out))
        return None
    words = [w for w in poppler_words(pdf) if w[1] == word_text]
    if len(words) != 1:
        fail("%s: pdftotext words %s" % (what, poppler_words(pdf)))
        return matches[0]
    agree(what, matches[0], words[0], 0.25 * size if standard else 0.0, rotation)
    return matches[0]


# ---- simple fonts ------------------------------------------------------------------


def mutool_page(name, font, size, text, rotate=None):
    spec = path(name + ".txt")
    with open(spec, "w") as f:
        f.write("%%MediaBox 0 0 612 792\n")
        if rotate is not None:
            f.write("%%%%Rotate %d\n" % rotate)
        f.write("%%%%Font F1 %s\n" % font)
        f.write("BT /F1 %g Tf 100 700 Td (%s) Tj ET\n" % (size, text))
    r = run(["mutool", "create", "-o", path(name), spec])
    if r.returncode != 0:
        fail("mutool create %s: %s" % (name, r.stderr.decode()))
    return path(name)


hello = mutool_page("hello.pdf", "Helvetica", 12, "Hello sealed world")
plain = expect_one("Helvetica 12 at (100, 700)", hello, "sealed", "sealed", standard=True)

rotated = mutool_page("rotated.pdf", "Helvetica", 12, "Hello sealed world", rotate=90)
rc, matches, _, out = search(rotated, "sealed")
if rc != 0 or len(matches) != 1 or plain is None or matches[0] != plain:
    fail("rotated page: %s, unrotated %s" % (out, plain))

for font in ["Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica-Bold",
             "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique",
             "Courier-BoldOblique"]:
    pdf = mutool_page("std-%s.pdf" % font, font, 10, "Hello sealed world")
    expect_one("standard font " + font, pdf, "sealed", "sealed", size=10, standard=True)

# Text matrices that turn and slant the text: each glyph's box goes through
# the whole matrix, so the rectangle lies where the glyphs are drawn. Also
# the CTM turned by 90 degrees and a Tm that turns the text back upright.
HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
turned = [
    ("Tm rotated by 90", "", "0 1 -1 0 300 400 Tm", 90),
    ("Tm rotated by 180", "", "-1 0 0 -1 300 400 Tm", 180),
    ("Tm rotated by 270", "", "0 -1 1 0 300 400 Tm", 270),
    ("Tm slanted", "", "1 0 0.15 1 100 400 Tm", 0),
    ("Tm tilted", "", "1 0.1 0 1 100 400 Tm", 0),
    ("CTM rotated by 90", "0 1 -1 0 300 400 cm", "", 90),
    ("CTM rotated by 90, Tm back", "0 1 -1 0 300 400 cm", "0 -1 1 0 100 -200 Tm", 0),
]
for i, (what, cm, tm, rotation) in enumerate(turned):
    pdf = page_pdf("turned-%d.pdf" % i, HELVETICA, "%s BT /F1 12 Tf %s (Hello sealed world) Tj ET" % (cm, tm))
    expect_one(what, pdf, "sealed", "sealed", standard=True, rotation=rotation)

# Encodings of simple fonts: the keyword's characters come from codes the
# encodings place differently.
encodings = [
    ("WinAnsiEncoding", "/WinAnsiEncoding", b"Caf\xe9 \x80uro sealed", "Caf\u00e9"),
    ("MacRomanEncoding", "/MacRomanEncoding", b"Caf\x8e \x80pfel sealed", "Caf\u00e9"),
    ("Differences", "<< /BaseEncoding /WinAnsiEncoding /Differences [1 /s /e /a /l /d] >>",
     b"Hello \x01\x02\x03\x04\x02\x05 world", "sealed"),
]
for name, encoding, text, keyword in encodings:
    pdf = page_pdf("enc-%s.pdf" % name, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding %s >>" % encoding,
                   "BT /F1 12 Tf 100 700 Td %s Tj ET" % hexstr(text))
    expect_one("encoding " + name, pdf, keyword, keyword, standard=True)

# ---- Chinese text ---------------------------------------------------------------------

CHINESE = "\u7535\u5b50\u7b7e\u7ae0"  # 电子签章
DESCRIPTOR = "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 4 /FontBBox [0 -120 1000 880] " \
             "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>"


def cid_font(name, cmap, data, to_unicode=None, ordering="GB1"):
    extra = [
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (%s) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 >>" % ordering,
        DESCRIPTOR,
    ]
    tu = ""
    if to_unicode is not None:
        extra.append(stream("", to_unicode))
        tu = " /ToUnicode 8 0 R"
    font = "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /%s /DescendantFonts [6 0 R]%s >>" % (
        cmap, tu)
    return page_pdf(name, font, "BT /F1 12 Tf 100 700 Td %s Tj ET" % hexstr(data), extra)


cmaps = [("GB-EUC-H", "GB2312"), ("GBpc-EUC-H", "GB2312"), ("GBK-EUC-H", "GBK"), ("GBKp-EUC-H", "GBK"),
         ("GBK2K-H", "GB18030"), ("UniGB-UCS2-H", "UCS-2BE"), ("UniGB-UTF16-H", "UTF-16BE")]
sign = CHINESE[2]
for cmap, encoding in cmaps:
    text = CHINESE + "\u7b7e\u540d"  # 电子签章签名: 签 twice
    pdf = cid_font("cmap-%s.pdf" % cmap, cmap, iconv(text, encoding))
    words = poppler_words(pdf)
    rc, matches, _, out = search(pdf, CHINESE)
    if rc != 0 or len(matches) != 1 or len(words) != 1:
        fail("CMap %s: %s / %s" % (cmap, out, words))
    else:
        # The word is the whole text: its left, bottom and top bound the match.
        m, w = matches[0], words[0]
        if not (close(m[1], w[2]) and close(m[2], w[3]) and close(m[4], w[5]) and close(m[3], w[2] + 48)):
            fail("CMap %s: rectangle %s, pdftotext word %s" % (cmap, m[1:], w[2:]))
    rc, matches, _, out = search(pdf, sign)
    if rc != 0 or len(matches) != 2 or (len(matches) == 2 and not close(matches[1][1], 100 + 4 * 12)):
        fail("CMap %s: %s twice expected: %s" % (cmap, sign, out))

TO_UNICODE = """/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CMapName /Custom def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
4 beginbfchar
<0001> <7535>
<0002> <5B50>
<0003> <7B7E>
<0004> <7AE0>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""
pdf = cid_font("identity-tounicode.pdf", "Identity-H", bytes([0, 1, 0, 2, 0, 3, 0, 4]), TO_UNICODE,
               ordering="Identity")
expect_one("Identity-H with ToUnicode", pdf, CHINESE, CHINESE)

SIMPLE_TO_UNICODE = """begincmap
1 begincodespacerange
<00> <FF>
endcodespacerange
1 beginbfrange
<41> <44> [<7535> <5B50> <7B7E> <7AE0>]
endbfrange
endcmap
"""
TO_UNICODE_FONT = "<< /Type /Font /Subtype /TrueType /BaseFont /Custom /FirstChar 65 /LastChar 68 " \
    "/Widths [1000 1000 1000 1000] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R /ToUnicode 7 0 R >>"
TO_UNICODE_EXTRA = ["<< /Type /FontDescriptor /FontName /Custom /Flags 32 /FontBBox [0 -120 1000 880] "
                    "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>",
                    stream("", SIMPLE_TO_UNICODE)]
pdf = page_pdf("tounicode.pdf", TO_UNICODE_FONT, "BT /F1 12 Tf 100 700 Td (ABCD) Tj ET", TO_UNICODE_EXTRA)
expect_one("ToUnicode font", pdf, CHINESE, CHINESE)

# ---- pages, streams, encryption, failures ---------------------------------------------

pages = []
for i, text in enumerate(["a seal and a seal", "nothing here", "one seal"]):
    pages.append(path("page%d.txt" % i))
    with open(pages[-1], "w") as f:
        f.write("%%MediaBox 0 0 612 792\n%%Font F1 Helvetica\nBT /F1 12 Tf 100 700 Td (" + text + ") Tj ET\n")
run(["mutool", "create", "-o", path("three.pdf")] + pages)
rc, matches, _, out = search(path("three.pdf"), "seal")
if rc != 0 or [m[0] for m in matches] != [1, 1, 3] or matches[0][1] >= matches[1][1]:
    fail("document order: %s" % out)
rc, matches, _, out = search(path("three.pdf"), "seal", "--page", "2")
if rc != 0 or [m[0] for m in matches] != [3]:
    fail("--page 2: %s" % out)

two = write_pdf("two-streams.pdf", [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
    "/Contents [4 0 R 5 0 R] >>",
    stream("", "BT /F1 12 Tf 100 700 Td (Hello) Tj ET"),
    stream("", "BT /F1 12 Tf 100 650 Td (sealed world) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
])
expect_one("second content stream", two, "sealed", "sealed", standard=True)

r = run(["qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", hello, path("encrypted.pdf")])
if r.returncode != 0:
    fail("qpdf --encrypt: " + r.stderr.decode())
rc, matches, _, out = search(path("encrypted.pdf"), "sealed", "--password", "user")
if rc != 0 or plain is None or matches != [plain]:
    fail("encrypted copy: %s" % out)
# Without the password no page can be read: the page is named with why.
rc, matches, code, out, unreadable = search_pages(path("encrypted.pdf"), "sealed")
if rc != 1 or matches or unreadable != [(1, -65)] or "page 1: -65 the document needs a verified password" not in out:
    fail("encrypted copy without its password: %s" % out)

type3 = write_pdf("type3.pdf", [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F3 6 0 R >> >> "
    "/Contents 4 0 R >>",
    stream("", "BT /F3 12 Tf 100 720 Td (sealed) Tj ET BT /F1 12 Tf 100 700 Td (Hello sealed world) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << >> /Encoding << /Differences [0 /a] >> /FirstChar 0 /LastChar 0 /Widths [0] >>",
])
rc, matches, code, out = search(type3, "sealed")
if rc != 0 or len(matches) != 1 or plain is None or matches[0] != plain:
    fail("unsupported font skipped: %s" % out)
rc, matches, code, out = search(type3, "sealed", "--strict")
if rc != 1 or code != -130:
    fail("unsupported font with --strict: %s" % out)

r = subprocess.run([QUENZPDF.encode(), b"search", hello.encode(), b"\xff"], capture_output=True, timeout=60)
if r.returncode != 1 or not r.stdout.decode().startswith("-76 "):
    fail("keyword not UTF-8: %s" % r.stdout)

loop = write_pdf("loop.pdf", [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
    "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    stream("", "BT /F1 12 Tf 100 700 Td (sealed) Tj ET"),
])
try:
    rc, matches, code, out = search(loop, "sealed")
    if rc != 1 or len(matches) != 1 or code is None or code >= 0:
        fail("looping page tree: %s" % out)
except subprocess.TimeoutExpired:
    fail("looping page tree: the search hangs")

huge = "1" + "0" * 400
nonfinite = page_pdf("nonfinite.pdf", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "%s 0 0 %s 0 0 cm BT /F1 12 Tf 100 700 Td (sealed) Tj ET" % (huge, huge))
rc, matches, code, out = search(nonfinite, "sealed")
if rc != 1 or matches or code != -119 or "nan" in out or "inf" in out:
    fail("non-finite matrix: %s" % out)

# ---- content other programs write -------------------------------------------------

# Inline images before the text, their data binary, ASCII hex, or holding
# the bytes "EI": the image is skipped and the text behind it found.
INLINE = "q 20 0 0 20 72 600 cm BI %s ID %s EI Q BT /F1 24 Tf 72 720 Td (inline audit) Tj ET"
inline_images = [
    ("binary gray 2x2", "/W 2 /H 2 /CS /G /BPC 8", "\x00)\xff("),
    ("ASCII hex", "/W 2 /H 2 /CS /G /BPC 8 /F /AHx", "00FF8040>"),
    ("samples holding EI", "/W 4 /H 2 /CS /G /BPC 8", "( EI )\xff)"),
]
for i, (what, entries, data) in enumerate(inline_images):
    pdf = page_pdf("inline-%d.pdf" % i, HELVETICA, INLINE % (entries, data))
    expect_one("inline image, " + what, pdf, "audit", "audit", size=24, standard=True)
    # The same image before text in a font whose descriptor gives the
    # ascent: the box agrees on every side within 2 points.
    content = INLINE.split(" BT ")[0] % (entries, data) + " BT /F1 12 Tf 100 700 Td (ABCD) Tj ET"
    pdf = page_pdf("inline-tounicode-%d.pdf" % i, TO_UNICODE_FONT, content, TO_UNICODE_EXTRA)
    expect_one("inline image, %s, a font with a descriptor" % what, pdf, CHINESE, CHINESE)

# Page content in ASCII hex, a line end behind the end marker.
hexed = b"BT /F1 24 Tf 72 720 Td (hex audit) Tj ET".hex().upper() + ">\n"
objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
    "/Contents 4 0 R >>",
    stream("/Filter /ASCIIHexDecode", hexed),
    HELVETICA,
]
expect_one("ASCII hex content with a line end behind it", write_pdf("hex-content.pdf", objects), "audit",
           "audit", size=24, standard=True)

# A page whose Contents is an array has one content split between tokens:
# a text object, its text state and a TJ array go on into the next stream,
# and text in a text object the content never closes is shown too. Each
# row is found as pdftotext finds it, once, and no page is named.
def streams_pdf(name, pages):
    """Catalog 1, Pages 2, font 3 (Helvetica), then each page followed by
    its content streams; pages[i] lists the streams of page i + 1."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, HELVETICA]
    kids = []
    for streams in pages:
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        contents = " ".join("%d 0 R" % (number + 1 + i) for i in range(len(streams)))
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                       ">> /Contents [%s] >>" % contents)
        objects += [stream("", s) for s in streams]
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(pages))
    return write_pdf(name, objects)


# Text 24 points high unless the row gives its height.
split_content = [
    ("a single stream, the control", [["BT /F1 24 Tf 72 720 Td (Potato) Tj ET"]]),
    ("ET alone in the next stream", [["BT /F1 24 Tf 72 720 Td (Potato) Tj", "ET"]]),
    ("a text object over three streams", [["BT /F1 24 Tf 72 720 Td (Pot) Tj", "(a) Tj", "(to) Tj ET"]]),
    # The horizontal scaling widens the word: lost with the text state,
    # the rectangle would be two thirds as wide.
    ("the text state, then Tj in the next stream", [["BT /F1 24 Tf 150 Tz 72 720 Td", "(Potato) Tj ET"]]),
    ("a text object never closed", [["BT /F1 24 Tf 72 720 Td (Potato) Tj"]]),
    ("a TJ array split between streams", [["BT /F1 24 Tf 72 720 Td [(Pot)", "(ato)] TJ ET"]]),
    ("a TJ array split after a line end, a number in it",
     [["BT /F1 24 Tf 72 720 Td [(Po) 0 (t)\n", "\n(ato)] TJ ET\n"]]),
    ("a cm in the stream before", [["q 0.5 0 0 0.5 36 300 cm", "BT /F1 24 Tf 72 720 Td (Pot) Tj", "(ato) Tj ET Q"]],
     12),
    # Page 1 ends inside a text object: page 2 starts with none, and no
    # font, so its first Tj shows nothing.
    ("two pages, the first ending inside a text object",
     [["BT /F1 24 Tf 72 720 Td", "(Potato) Tj"], ["(Potato) Tj ET BT /F1 24 Tf 72 600 Td (Potato) Tj ET"]]),
    ("four streams, the word three times",
     [["BT /F1 24 Tf 72 720 Td (Potato) Tj ET BT /F1 24 Tf 72 680 Td [(Pot)", "(ato)] TJ ET BT /F1 24 Tf 72 640 Td",
       "(Potato) Tj", "ET"]]),
]
for i, (what, pages, *height) in enumerate(split_content):
    pdf = streams_pdf("split-%d.pdf" % i, pages)
    rc, matches, code, out, unreadable = search_pages(pdf, "Potato")
    words = [w for w in poppler_words(pdf) if w[1] == "Potato"]
    if rc != 0 or unreadable or len(matches) != len(words) or not words:
        fail("%s: %s / pdftotext %s" % (what, out, words))
        continue
    # pdftotext gives a page's words top to bottom; the search, in the order
    # the content shows them.
    order = lambda m: (m[0], -m[4], m[1])
    for match, word in zip(sorted(matches, key=order), sorted(words, key=lambda w: (w[0], -w[5], w[2]))):
        if match[0] != word[0]:
            fail("%s: a match on page %d, pdftotext's word on page %d" % (what, match[0], word[0]))
        agree("%s, page %d" % (what, match[0]), match, word, 0.25 * (height[0] if height else 24))

# Three pages whose middle one cannot be searched: the matches of pages 1
# and 3 as pdftotext finds them, and page 2 named with why.
def three_pages(name, middle_content=None, kids="[3 0 R 4 0 R 5 0 R]", extra=(), middle_parent="2 0 R"):
    """Catalog 1, Pages 2 over pages 3, 4, 5 (contents 6, 7, 8), font 9."""
    page = "<< /Type /Page /Parent %s /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >> " \
           "/Contents %d 0 R >>"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids %s /Count 3 >>" % kids,
        page % ("2 0 R", 6),
        page % (middle_parent, 7),
        page % ("2 0 R", 8),
        stream("", "BT /F1 12 Tf 100 700 Td (page one audit) Tj ET"),
        middle_content or stream("", "BT /F1 12 Tf 100 700 Td (page two audit) Tj ET"),
        stream("", "BT /F1 12 Tf 100 650 Td (page three audit) Tj ET"),
        HELVETICA,
    ] + list(extra)
    return write_pdf(name, objects)


unreadable_middles = [
    ("junk in a compressed stream",
     three_pages("middle-junk.pdf", stream("/Filter /FlateDecode", "this is no deflate data")), -104),
    ("a page listed twice", three_pages("middle-twice.pdf", kids="[3 0 R 3 0 R 5 0 R]"), -161),
    ("a Parent naming the page's grandparent",
     three_pages("middle-parent.pdf", kids="[3 0 R 10 0 R 5 0 R]",
                 extra=["<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"]), -162),
]
for what, pdf, expected in unreadable_middles:
    rc, matches, code, out, unreadable = search_pages(pdf, "audit")
    if rc != 1 or [m[0] for m in matches] != [1, 3] or unreadable != [(2, expected)]:
        fail("unreadable middle page, %s: %s" % (what, out))
        continue
    if not out.splitlines()[-1].startswith("page 2: "):
        fail("unreadable middle page, %s: page 2 is named at the end: %s" % (what, out))
    words = [w for w in poppler_words(pdf) if w[1] == "audit" and w[0] in (1, 3)]
    if len(words) != 2:
        fail("unreadable middle page, %s: pdftotext words %s" % (what, poppler_words(pdf)))
        continue
    for match, word in zip(matches, words):
        agree("unreadable middle page, %s, page %d" % (what, match[0]), match, word, 0.25 * 12)

# The start page is the one that cannot be read: its content, or its
# place in the page tree (which the search cannot start from, -1).
for name, expected in [("middle-junk.pdf", -104), ("middle-parent.pdf", -1)]:
    rc, matches, code, out, unreadable = search_pages(path(name), "audit", "--page", "2")
    if rc != 1 or [m[0] for m in matches] != [3] or unreadable != [(2, expected)]:
        fail("unreadable start page, %s: %s" % (name, out))

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all search checks agree")
