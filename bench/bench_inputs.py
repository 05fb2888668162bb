#!/usr/bin/env python3
"""Inputs and the summary of scripts/bench.sh.

  bench_inputs.py image-pdf OUT PAGES JPEG...   one JPEG drawn full-page on
                                                each page (the JPEGs in turn,
                                                each page its own image object)
  bench_inputs.py text-ps OUT PAGES             PostScript of PAGES pages of text
                                                (for ps2pdf)
  bench_inputs.py shown-strings OUT COUNT       one page whose one text object
                                                shows COUNT strings, "sealed"
                                                among them once
  bench_inputs.py table RUNS.tsv                the tables of medians, ratios
                                                and targets

RUNS.tsv rows: input, operation, tool, seconds, peak KiB, bytes of the input.
The successive seals are the input "series", operation "seal", tool
"n=<i>"; verifying after them is operation "verify", tool "one seal" (the
input sealed once) or "all seals".
"""
import statistics
import sys


def image_pdf(out, pages, jpegs):
    """A classic-xref PDF: catalog, one Pages node, per page a page, its
    content stream and its image (DCTDecode, the JPEG's bytes as they are)."""
    images = []
    for path in jpegs:
        with open(path, 'rb') as f:
            data = f.read()
        width, height = jpeg_size(data)
        images.append((data, width, height))
    offsets = {}
    with open(out, 'wb') as f:
        def obj(number, body, stream=None):
            offsets[number] = f.tell()
            f.write(b'%d 0 obj\n' % number)
            f.write(body)
            if stream is not None:
                f.write(b'\nstream\n')
                f.write(stream)
                f.write(b'\nendstream')
            f.write(b'\nendobj\n')

        f.write(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
        kids = b' '.join(b'%d 0 R' % (3 + 3 * i) for i in range(pages))
        obj(1, b'<< /Type /Catalog /Pages 2 0 R >>')
        obj(2, b'<< /Type /Pages /Count %d /Kids [%s] >>' % (pages, kids))
        for i in range(pages):
            page, content, image = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
            data, width, height = images[i % len(images)]
            obj(page, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R '
                      b'/Resources << /XObject << /Im0 %d 0 R >> >> >>' % (content, image))
            draw = b'q 595 0 0 842 0 0 cm /Im0 Do Q'
            obj(content, b'<< /Length %d >>' % len(draw), draw)
            obj(image, b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB '
                       b'/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>' % (width, height, len(data)), data)
        count = 3 + 3 * pages
        xref = f.tell()
        f.write(b'xref\n0 %d\n0000000000 65535 f\r\n' % count)
        for n in range(1, count):
            f.write(b'%010d 00000 n\r\n' % offsets[n])
        f.write(b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (count, xref))


def jpeg_size(data):
    """Width and height from the first start-of-frame marker."""
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            raise ValueError('not a JPEG')
        marker = data[at + 1]
        length = int.from_bytes(data[at + 2:at + 4], 'big')
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7:at + 9], 'big'), int.from_bytes(data[at + 5:at + 7], 'big')
        at += 2 + length
    raise ValueError('no frame in the JPEG')


def text_ps(out, pages):
    """PAGES pages of 60 numbered lines of text each, in Courier."""
    with open(out, 'w') as f:
        f.write('%!PS-Adobe-3.0\n/Courier findfont 9 scalefont setfont\n'
                '/line (The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.) def\n')
        f.write('1 1 %d {\n  /p exch def\n  72 800 moveto (Page ) show p 10 string cvs show\n'
                '  1 1 60 { /l exch def 72 790 l 12 mul sub moveto l 4 string cvs show ( ) show line show } for\n'
                '  showpage\n} for\n' % pages)


def shown_strings(out, count):
    """A page of COUNT short strings in Helvetica in one text object, each
    Tj followed by a Td along the row, rows of 100 down the page (so that no
    tool can pass over text off the page); "sealed" is the string at two
    thirds of the way."""
    parts = [b'BT /F1 5 Tf 20 820 Td']
    for i in range(count):
        parts.append(b'(sealed) Tj' if i == count * 2 // 3 else b'(w) Tj')
        parts.append(b'5.5 0 Td' if i % 100 != 99 else b'-544.5 -%s Td' % (b'%.3f' % (800.0 / max(1, count // 100))))
    parts.append(b'ET')
    content = b'\n'.join(parts)
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Count 1 /Kids [3 0 R] >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R '
        b'/Resources << /Font << /F1 5 0 R >> >> >>',
        b'<< /Length %d >>\nstream\n%s\nendstream' % (len(content), content),
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    ]
    with open(out, 'wb') as f:
        f.write(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(f.tell())
            f.write(b'%d 0 obj\n%s\nendobj\n' % (number, body))
        xref = f.tell()
        f.write(b'xref\n0 %d\n0000000000 65535 f\r\n' % (len(objects) + 1))
        for offset in offsets:
            f.write(b'%010d 00000 n\r\n' % offset)
        f.write(b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref))


SEAL_TOOLS = ['ours-rsa', 'ours-sm2', 'mutool', 'pdfsig', 'cp+sha256', 'cp+sync+sha256', 'cp+sm3', 'cp+sync+sm3']
VERIFY_TOOLS = ['ours-rsa', 'ours-sm2', 'mutool', 'pdfsig', 'sha256', 'sm3']
PAGES_TOOLS = ['ours', 'pdfinfo', 'mutool']
SEARCH_TOOLS = ['ours', 'pdftotext', 'mutool']
SERIES = 'series'


class runs:
    def __init__(self, path):
        self.times = {}
        self.rss = {}
        self.size = {}
        self.inputs = []
        with open(path) as f:
            for line in f:
                parts = line.rstrip('\n').split('\t')
                if len(parts) != 6:
                    continue
                name, operation, tool, seconds, kib, size = parts
                key = (name, operation, tool)
                self.times.setdefault(key, []).append(float(seconds))
                self.rss.setdefault(key, []).append(int(kib))
                self.size[key] = int(size)
                if name != SERIES and name not in self.inputs:
                    self.inputs.append(name)

    def median(self, name, operation, tool):
        values = self.times.get((name, operation, tool))
        return statistics.median(values) if values else None

    def peak_mib(self, name, operation, tool):
        values = self.rss.get((name, operation, tool))
        return max(values) / 1024.0 if values else None

    def count(self, name, operation, tool):
        return len(self.times.get((name, operation, tool), []))

    def input_mb(self, name):
        sizes = [s for (n, _, _), s in self.size.items() if n == name]
        return max(sizes) / 1e6 if sizes else 0.0


def cell(value, digits=3):
    return '' if value is None else '%.*f' % (digits, value)


def ratio(a, b):
    return a / b if a is not None and b else None


def table(path):
    r = runs(path)
    print('Medians in seconds (runs per cell in brackets); peak RSS of ours in MB.\n')
    print('| input | MB | seal: ours RSA / ours SM2 / mutool / pdfsig | floor cp+sha256 (with sync) | '
          'cp+sm3 (with sync) | verify: ours RSA / ours SM2 / mutool / pdfsig | sha256 / sm3 | '
          'pages: ours / pdfinfo / mutool | peak RSS seal / verify |')
    print('|---|---|---|---|---|---|---|---|---|')
    for name in r.inputs:
        if not r.count(name, 'seal', 'ours-rsa'):
            continue
        seal = [r.median(name, 'seal', t) for t in SEAL_TOOLS]
        verify = [r.median(name, 'verify', t) for t in VERIFY_TOOLS]
        pages = [r.median(name, 'pages', t) for t in PAGES_TOOLS]
        runs_seal = r.count(name, 'seal', 'ours-rsa')
        seal_rss = max([v for v in (r.peak_mib(name, 'seal', t) for t in ('ours-rsa', 'ours-sm2')) if v] or [0])
        verify_rss = max([v for v in (r.peak_mib(name, 'verify', t) for t in ('ours-rsa', 'ours-sm2')) if v] or [0])
        print('| %s | %.0f | %s (%d) | %s (%s) | %s (%s) | %s | %s | %s | %.0f / %.0f |' % (
            name, r.input_mb(name), ' / '.join(cell(v) for v in seal[:4]), runs_seal,
            cell(seal[4]), cell(seal[5]), cell(seal[6]), cell(seal[7]),
            ' / '.join(cell(v) for v in verify[:4]), ' / '.join(cell(v) for v in verify[4:]),
            ' / '.join(cell(v) for v in pages) if any(pages) else '', seal_rss, verify_rss))

    searched = [name for name in r.inputs if r.count(name, 'search', 'ours')]
    if searched:
        print('\n| input | MB | search: ours / pdftotext / mutool draw -F stext | ours / pdftotext | '
              'peak RSS ours / pdftotext / mutool |')
        print('|---|---|---|---|---|')
        for name in searched:
            times = [r.median(name, 'search', t) for t in SEARCH_TOOLS]
            print('| %s | %.1f | %s (%d) | %s | %s |' % (
                name, r.input_mb(name), ' / '.join(cell(v) for v in times), r.count(name, 'search', 'ours'),
                cell(ratio(times[0], times[1]), 2),
                ' / '.join(cell(r.peak_mib(name, 'search', t), 0) for t in SEARCH_TOOLS)))

    series = sorted((int(t[2:]), k) for k, t in [((n, o, t), t) for (n, o, t) in r.times if n == SERIES and o == 'seal'])
    if series:
        first, last = series[0][1], series[-1][1]
        per_mb = lambda key: statistics.median(r.times[key]) / (r.size[key] / 1e6)
        one = r.median(SERIES, 'verify', 'one seal')
        many = r.median(SERIES, 'verify', 'all seals')
        rss = max(max(v) for (n, _, _), v in r.rss.items() if n == SERIES) / 1024.0
        print('\n%d successive seals of one document: the first %.3f s (%.1f MB), the last %.3f s (%.1f MB); '
              'verifying it with one seal %s s, with %d seals %s s; peak RSS %.0f MB.' % (
                  len(series), statistics.median(r.times[first]), r.size[first] / 1e6,
                  statistics.median(r.times[last]), r.size[last] / 1e6, cell(one), len(series), cell(many), rss))

    print('\n| target | measured | limit | |')
    print('|---|---|---|---|')

    def target(text, value, limit, below=True):
        if value is None:
            return
        ok = value <= limit if below else value >= limit
        print('| %s | %.2f | %s %.2f | %s |' % (text, value, '≤' if below else '≥', limit, 'met' if ok else 'MISSED'))

    for name in r.inputs:
        search_target = lambda: target('%s: search / pdftotext' % name,
                                       ratio(r.median(name, 'search', 'ours'), r.median(name, 'search', 'pdftotext')),
                                       1.0)
        if not r.count(name, 'seal', 'ours-rsa'):
            search_target()
            continue
        if name.startswith('images'):
            target('%s: seal RSA / (cp + sync + sha256)' % name,
                   ratio(r.median(name, 'seal', 'ours-rsa'), r.median(name, 'seal', 'cp+sync+sha256')), 1.15)
        target('%s: seal RSA / mutool sign' % name,
               ratio(r.median(name, 'seal', 'ours-rsa'), r.median(name, 'seal', 'mutool')), 1.0)
        target('%s: seal SM2 / (cp + sync + sm3)' % name,
               ratio(r.median(name, 'seal', 'ours-sm2'), r.median(name, 'seal', 'cp+sync+sm3')), 1.1)
        target('%s: seal SM2 / mutool sign' % name,
               ratio(r.median(name, 'seal', 'ours-sm2'), r.median(name, 'seal', 'mutool')), 1.0)
        target('%s: peak RSS of seal and verify, MB' % name,
               max([v for v in (r.peak_mib(name, o, t) for o in ('seal', 'verify') for t in ('ours-rsa', 'ours-sm2'))
                    if v] or [0]), 64)
        if name.startswith('images') and r.input_mb(name) > 500:
            target('%s: verify throughput / sha256 throughput' % name,
                   ratio(r.median(name, 'verify', 'sha256'), r.median(name, 'verify', 'ours-rsa')), 0.9, below=False)
        target('%s: verify RSA / mutool sign -v' % name,
               ratio(r.median(name, 'verify', 'ours-rsa'), r.median(name, 'verify', 'mutool')), 1.0)
        if not name.startswith('images'):
            target('%s: pages / pdfinfo -l' % name,
                   ratio(r.median(name, 'pages', 'ours'), r.median(name, 'pages', 'pdfinfo')), 2.0)
        search_target()
    if series:
        n = len(series)
        # Every signature's digest covers the document up to it, so the bytes
        # to hash grow with the seals: beyond them, the signatures may cost
        # at most 15 % more than hashing.
        grown = r.size[(SERIES, 'verify', 'all seals')] / r.size[(SERIES, 'verify', 'one seal')]
        target('%d seals: verify / verify of one seal (limit 1.15 x bytes %.2f x)' % (n, grown), ratio(many, one),
               1.15 * grown)
        target('%d seals: s per MB of the last / of the first' % n, ratio(per_mb(last), per_mb(first)), 1.1)
        target('%d seals: peak RSS, MB' % n, rss, 64)


def main(argv):
    if len(argv) >= 5 and argv[1] == 'image-pdf':
        image_pdf(argv[2], int(argv[3]), argv[4:])
    elif len(argv) == 4 and argv[1] == 'text-ps':
        text_ps(argv[2], int(argv[3]))
    elif len(argv) == 4 and argv[1] == 'shown-strings':
        shown_strings(argv[2], int(argv[3]))
    elif len(argv) == 3 and argv[1] == 'table':
        table(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
