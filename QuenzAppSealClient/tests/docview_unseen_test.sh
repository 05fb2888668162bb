#!/usr/bin/env bash
# docview_cli on a document whose later time stamp has a page-wide widget
# that paints a white box and another amount over the signed one: with
# flags that keep it off the screen (NoView; with Print; with
# ToggleNoView) the view shows what it shows with the widget Hidden, and a
# visible widget is still drawn.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# pdf FILE OBJECT...: objects 1.. as given, with the cross-reference table.
pdf() {
    local file=$1 text offsets=() n=0
    shift
    text=$'%PDF-1.7\n'
    for object in "$@"; do
        n=$((n + 1))
        offsets+=("${#text}")
        text+="$n 0 obj"$'\n'"$object"$'\nendobj\n'
    done
    local xref=${#text}
    text+="xref"$'\n'"0 $((n + 1))"$'\n'"0000000000 65535 f "$'\n'
    for offset in "${offsets[@]}"; do text+="$(printf '%010d 00000 n ' "$offset")"$'\n'; done
    text+="trailer"$'\n'"<< /Size $((n + 1)) /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n%%EOF\n'
    printf '%s' "$text" >"$file"
}

# stream DICTIONARY DATA
stream() {
    printf '<< %s /Length %d >>\nstream\n%s\nendstream' "$1" "${#2}" "$2"
}

# The signed page: a blue amount and a black line. The time stamp's
# widget covers the page: white, and a red amount where the blue one is.
widget_pdf() {
    local flags=$1 file=$2
    pdf "$file" \
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>" \
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>" \
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R /Annots [4 0 R] >>" \
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp1) /F $flags /Rect [0 0 595 842] /P 3 0 R /V 7 0 R /AP << /N 5 0 R >> >>" \
        "$(stream "/Type /XObject /Subtype /Form /BBox [0 0 595 842]" "1 1 1 rg 0 0 595 842 re f 1 0 0 rg 100 600 300 100 re f")" \
        "$(stream "" "0 0 1 rg 100 600 300 100 re f 0 0 0 rg 100 500 400 10 re f")" \
        "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange [0 0 0 0] /Contents <$(printf '0%.0s' {1..128})> >>"
}

for flags in 4 6 32 36 288; do
    widget_pdf "$flags" "$work/f$flags.pdf"
    qpdf --check "$work/f$flags.pdf" >/dev/null || { echo "the fixture with /F $flags is not a sound PDF" >&2; exit 1; }
    "$cli" "$work/f$flags.pdf" --zoom 50 --size 400x500 --grab "$work/f$flags.png"
done

# differing PNG PNG: how many pixels differ.
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

for flags in 32 36 288; do
    n=$(differing "$work/f$flags.png" "$work/f6.png")
    [ "$n" = 0 ] || { echo "the grab with /F $flags differs from the one with /F 6 in $n pixels" >&2; exit 1; }
done
n=$(differing "$work/f4.png" "$work/f6.png")
[ "$n" != 0 ] || { echo "the widget with /F 4 is not drawn" >&2; exit 1; }
# The page at half size sits at x 50, y 0 of the window: the amount at
# x 100..250, y 72..122, the line at y 168..172.
colour() {
    convert "$1" -format "%[hex:p{$2,$3}]" info:
}
expect_colour() {
    local got
    got=$(colour "$1" "$2" "$3")
    [ "$got" = "$4" ] || { echo "$1 at ($2, $3) is $got, expected $4 ($5)" >&2; exit 1; }
}
expect_colour "$work/f6.png" 175 97 0000FF "the signed amount"
expect_colour "$work/f6.png" 200 170 000000 "the signed line"
expect_colour "$work/f4.png" 175 97 FF0000 "the visible widget's amount"
expect_colour "$work/f4.png" 200 170 FFFFFF "the visible widget's white box"
echo "docview_unseen: ok"
