#!/usr/bin/env bash
# Makes the PDF test documents in DIR with outside programs: a three-page
# ps2pdf document (a catalog /Lang string, an Info title with parentheses,
# a page-level string) and qpdf variants of it. Nothing binary is kept in
# the source tree.
set -euo pipefail
dir=${1:?usage: make_fixtures.sh DIR}
mkdir -p "$dir"
tmp=$(mktemp -d "$dir/.make.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/plain.ps" <<'PS'
%!PS
[ /Title (Seal test \(with parentheses\)) /Author (Quenz tests) /DOCINFO pdfmark
[ {Catalog} << /Lang (zh-CN) >> /PUT pdfmark
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Page one) show
[ /Rect [72 600 300 650] /Contents (A note on page one) /Subtype /Text /ANN pdfmark
showpage
72 720 moveto (Page two) show
0 1 30 { 20 mul 72 add 400 moveto (line) show } for
showpage
72 720 moveto (Page three) show showpage
PS

# Fixed dates keep the documents the same from run to run.
export SOURCE_DATE_EPOCH=1700000000
ps2pdf -dPDFSETTINGS=/default "$tmp/plain.ps" "$tmp/plain.pdf"
qpdf --object-streams=generate "$tmp/plain.pdf" "$tmp/objstm.pdf"
qpdf --linearize "$tmp/plain.pdf" "$tmp/linear.pdf"
qpdf --qdf "$tmp/plain.pdf" "$tmp/qdf.pdf"
qpdf --rotate=+90:2 "$tmp/plain.pdf" "$tmp/rotated.pdf"
qpdf --object-streams=generate --linearize "$tmp/plain.pdf" "$tmp/objstm-linear.pdf"

for f in plain objstm linear qdf rotated objstm-linear; do
  qpdf --check "$tmp/$f.pdf" > /dev/null
  mv "$tmp/$f.pdf" "$dir/$f.pdf"
done
echo "fixtures in $dir: $(ls "$dir" | tr '\n' ' ')"
