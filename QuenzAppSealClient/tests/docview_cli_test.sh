#!/usr/bin/env bash
# docview_cli on a four-page document of mixed sizes made by Ghostscript:
# clicks on a colour map to the page and point where the PDF has it, the
# grab is written, and a file the renderer refuses never reaches a window.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gs -q -o "$work/m.pdf" -sDEVICE=pdfwrite -c "<< /PageSize [595 842] >> setpagedevice 0 0 1 setrgbcolor 100 500 300 200 rectfill showpage << /PageSize [842 595] >> setpagedevice 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage << /PageSize [595 842] >> setpagedevice 0 1 0 setrgbcolor 50 50 100 100 rectfill showpage << /PageSize [595 842] >> setpagedevice 1 0 1 setrgbcolor 50 742 100 50 rectfill showpage"
convert -size 40x40 xc:yellow "$work/seal.png"

# expect "<output>" <page> <x> <y> <tolerance>
expect() {
    local line=$1 page=$2 x=$3 y=$4 tolerance=$5
    if [[ ! $line =~ ^page\ ([0-9]+)\ \((-?[0-9]+),\ (-?[0-9]+)\)$ ]]; then
        echo "unexpected output: $line" >&2; exit 1
    fi
    local dx=$((BASH_REMATCH[2] - x)) dy=$((BASH_REMATCH[3] - y))
    if [ "${BASH_REMATCH[1]}" != "$page" ] || [ ${dx#-} -gt "$tolerance" ] || [ ${dy#-} -gt "$tolerance" ]; then
        echo "got '$line', expected page $page ($x, $y) +-$tolerance" >&2; exit 1
    fi
}

out=$("$cli" "$work/m.pdf" --zoom 100 --size 900x700 --seal "$work/seal.png" 40x40 --click-colour 0000FF)
expect "$out" 0 100 142 1
out=$("$cli" "$work/m.pdf" --zoom 50 --size 700x1700 --grab "$work/view.png" --seal "$work/seal.png" 40x40 \
      --click-colour FF00FF)
expect "$out" 3 50 50 2
[ "$(identify -format '%wx%h' "$work/view.png")" = 700x1700 ] || { echo "view.png has the wrong size" >&2; exit 1; }
# The landscape page's red square, clicked without a seal picture.
out=$("$cli" "$work/m.pdf" --zoom 50 --size 700x1700 --click-colour FF0000)
expect "$out" 1 50 445 2

# No colour to click, and a file that is not a PDF.
if "$cli" "$work/m.pdf" --seal "$work/seal.png" 40x40 --click-colour 123456 >/dev/null 2>"$work/err"; then
    echo "a missing colour was clicked" >&2; exit 1
fi
grep -q 'no pixel of colour 123456' "$work/err"
echo 'not a PDF' >"$work/bad.pdf"
if "$cli" "$work/bad.pdf" --grab "$work/bad.png" 2>"$work/err"; then
    echo "a refused document was shown" >&2; exit 1
fi
grep -q 'the renderer refused' "$work/err"
[ ! -e "$work/bad.png" ]
echo "docview_cli: ok"
