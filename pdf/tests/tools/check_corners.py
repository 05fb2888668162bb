#!/usr/bin/env python3
"""Checks the four corners of a seal on a page rendered at 72 dpi.

usage: check_corners.py PAGE.ppm ROTATE WIDTH HEIGHT X1 Y1 X2 Y2

PAGE.ppm is the page as pdftoppm -r 72 shows it (turned by ROTATE); WIDTH
and HEIGHT are the unrotated page size, X1 Y1 X2 Y2 the field's Rect in
page space. The seal picture has four quadrants, red and blue on top, green
and yellow below; seen upright on screen, the pixels just inside the corners
of the field's on-screen rectangle must have those colours. Prints what it
found; exits 1 when a corner differs.
"""
import sys

COLOURS = {
    "red": (255, 0, 0),
    "blue": (0, 0, 255),
    "green": (0, 128, 0),
    "yellow": (255, 255, 0),
}


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("not an 8-bit P6 file: %s" % path)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at:]


def to_screen(rotate, width, height, x, y):
    """Page point to screen pixel (top-left origin) for a page turned clockwise."""
    if rotate == 0:
        return x, height - y
    if rotate == 90:
        return y, x
    if rotate == 180:
        return width - x, y
    if rotate == 270:
        return height - y, width - x
    raise SystemExit("rotation %d" % rotate)


def main():
    if len(sys.argv) != 9:
        raise SystemExit(__doc__)
    path = sys.argv[1]
    rotate = int(sys.argv[2]) % 360
    width, height, x1, y1, x2, y2 = (float(v) for v in sys.argv[3:])
    image_width, image_height, pixels = read_ppm(path)
    corners = [to_screen(rotate, width, height, x, y) for x in (x1, x2) for y in (y1, y2)]
    left = min(c[0] for c in corners)
    right = max(c[0] for c in corners)
    top = min(c[1] for c in corners)
    bottom = max(c[1] for c in corners)
    inset = 4
    expected = {
        "top-left": ((left + inset, top + inset), "red"),
        "top-right": ((right - inset, top + inset), "blue"),
        "bottom-left": ((left + inset, bottom - inset), "green"),
        "bottom-right": ((right - inset, bottom - inset), "yellow"),
    }
    failed = False
    for name, ((px, py), colour) in expected.items():
        px, py = int(px), int(py)
        if not (0 <= px < image_width and 0 <= py < image_height):
            print("%s: (%d, %d) is off the page" % (name, px, py))
            failed = True
            continue
        at = 3 * (py * image_width + px)
        got = tuple(pixels[at:at + 3])
        want = COLOURS[colour]
        ok = all(abs(a - b) <= 40 for a, b in zip(got, want))
        print("%s at (%d, %d): %s, want %s %s" % (name, px, py, got, colour, "ok" if ok else "WRONG"))
        failed |= not ok
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
