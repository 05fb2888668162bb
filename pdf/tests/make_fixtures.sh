#!/usr/bin/env bash
# Makes the PDF test documents in DIR with outside programs: a three-page
# ps2pdf document (a catalog /Lang string, an Info title with parentheses,
# a page-level string) and qpdf variants of it; encrypted variants; updates
# made by mutool and by a hybrid-reference writer; a document signed by
# pdfsig; a page tree with an inherited Rotate; and 5,000-page documents
# with and without object streams. For forms and signing: a document whose
# AcroForm Fields is an indirect array, pages with every rotation, a
# self-signed test signer (PEM files and an NSS store for pdfsig), and seal
# pictures (BMP and GIF variants) in pictures/. Nothing binary is kept in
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
[ {ThisPage} << /PieceName (Page string one) >> /PUT pdfmark
[ /Rect [72 600 300 650] /Contents (A note on page one) /Subtype /Text /ANN pdfmark
showpage
72 720 moveto (Page two) show
0 1 30 { 20 mul 72 add 400 moveto (line) show } for
showpage
72 720 moveto (Page three) show showpage
PS

# Fixed dates keep the documents the same from run to run, and so do fixed
# file names: ghostscript derives the document ID from the output's name, so
# it runs in the temporary directory on relative names (the directory's
# random name once gave an ID that it wrote as a literal string, not hex).
export SOURCE_DATE_EPOCH=1700000000
(cd "$tmp" && ps2pdf -dPDFSETTINGS=/default plain.ps plain.pdf)
qpdf --object-streams=generate "$tmp/plain.pdf" "$tmp/objstm.pdf"
qpdf --linearize "$tmp/plain.pdf" "$tmp/linear.pdf"
qpdf --qdf "$tmp/plain.pdf" "$tmp/qdf.pdf"
qpdf --rotate=+90:2 "$tmp/plain.pdf" "$tmp/rotated.pdf"
qpdf --object-streams=generate --linearize "$tmp/plain.pdf" "$tmp/objstm-linear.pdf"

tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/tools" && pwd)
t=$tmp

# Encryption: RC4 40 (R2), RC4 128 with a user password (R3), AES-128 (R4),
# RC4 128 with clear metadata (R4), AES-256 (R6), and object streams with
# AES or RC4 over the page-level string.
weak=--allow-weak-crypto
qpdf $weak --encrypt "" own 40 -- "$t/plain.pdf" "$t/r2.pdf"
qpdf $weak --encrypt user own 128 --use-aes=n -- "$t/plain.pdf" "$t/r3.pdf"
qpdf --encrypt "" own 128 --use-aes=y -- "$t/plain.pdf" "$t/r4aes.pdf"
qpdf $weak --encrypt "" own 128 --use-aes=n --cleartext-metadata -- "$t/plain.pdf" "$t/r4rc4-clearmeta.pdf"
qpdf --encrypt "" own 256 -- "$t/plain.pdf" "$t/r6.pdf"
qpdf --object-streams=generate --encrypt "" own 128 --use-aes=y -- "$t/plain.pdf" "$t/objstm-aes.pdf"
qpdf $weak --object-streams=generate --encrypt "" own 128 --use-aes=n -- "$t/plain.pdf" "$t/objstm-rc4.pdf"

# Incremental updates by another writer, over a classic table and over a
# cross-reference stream.
cat > "$t/update.js" <<'JS'
var doc = new PDFDocument(scriptArgs[0]);
doc.getTrailer().get("Info").put("Title", "Changed by an incremental update");
var extra = doc.addObject({ Type: "QuenzTest", Note: "new object" });
doc.getTrailer().get("Root").put("QuenzExtra", extra);
doc.save(scriptArgs[1], "incremental");
JS
mutool run "$t/update.js" "$t/plain.pdf" "$t/incremental.pdf"
mutool run "$t/update.js" "$t/objstm.pdf" "$t/incremental-stream.pdf"

# A hybrid-reference update made by our own script.
"$(command -v /usr/bin/python3 || command -v python3)" "$tools/make_hybrid.py" "$t/plain.pdf" "$t/hybrid.pdf"

# A throw-away self-signed signer: PEM files for our tool, the same key and
# certificate in a scratch NSS store for pdfsig.
s=$t/signer
mkdir -p "$s/nss"
certutil -N -d "sql:$s/nss" --empty-password
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$s/key.pem" -out "$s/cert.pem" -days 30 \
  -subj "/CN=Quenz Test Signer" 2> /dev/null
openssl pkcs12 -export -inkey "$s/key.pem" -in "$s/cert.pem" -out "$s/signer.p12" -passout pass: -name signer
pk12util -i "$s/signer.p12" -d "sql:$s/nss" -W "" > /dev/null
# Signed by poppler.
pdfsig -add-signature -nssdir "sql:$s/nss" -nick signer "$t/plain.pdf" "$t/signed.pdf" 2> /dev/null ||
  [ -s "$t/signed.pdf" ]

# The AcroForm's Fields made an indirect array (the poppler field kept).
cat > "$t/indirect-fields.js" <<'JS'
var doc = new PDFDocument(scriptArgs[0]);
var form = doc.getTrailer().get("Root").get("AcroForm");
form.put("Fields", doc.addObject(form.get("Fields")));
doc.save(scriptArgs[1], "incremental");
JS
mutool run "$t/indirect-fields.js" "$t/signed.pdf" "$t/indirect-fields.pdf"

# Rotate 180 on the Pages node, inherited by the pages (their own Rotate 0
# removed).
qpdf --qdf "$t/plain.pdf" "$t/inherit.qdf"
sed -e 's|^  /Type /Pages$|  /Rotate 180\n  /Type /Pages|' -e '/^  \/Rotate 0$/d' "$t/inherit.qdf" > "$t/inherit180.qdf"
fix-qdf "$t/inherit180.qdf" > "$t/inherit-rotate.pdf"

# Four pages turned by 0, 90, 180 and 270 degrees; and Rotate 90 inherited
# from the Pages node.
qpdf --empty --pages "$t/plain.pdf" 1-3,1 -- --rotate=+90:2 --rotate=+180:3 --rotate=+270:4 "$t/rotations.pdf"
sed -e 's|^  /Type /Pages$|  /Rotate 90\n  /Type /Pages|' -e '/^  \/Rotate 0$/d' "$t/inherit.qdf" > "$t/inherit90.qdf"
fix-qdf "$t/inherit90.qdf" > "$t/inherit90.pdf"

# 5,000 pages, flat from ps2pdf, and with object streams.
cat > "$t/big.ps" <<'PS'
%!PS
/Helvetica findfont 12 scalefont setfont
1 1 5000 { 72 720 moveto (Page ) show 20 string cvs show showpage } for
PS
(cd "$t" && ps2pdf big.ps big.pdf)
qpdf --object-streams=generate "$t/big.pdf" "$t/big-objstm.pdf"

# Seal pictures: four quadrants (red, blue / green, yellow) as a 24-bit BMP
# with a resolution (ImageMagick and netpbm write 0 by default, which BMP
# readers refuse), an odd width (padded rows), GIF87a from netpbm, GIF89a,
# a transparent and an interlaced GIF, and a noisy GIF whose LZW table fills.
p=$t/pictures
mkdir -p "$p"
convert -size 20x20 xc:red xc:blue +append \( -size 20x20 xc:green xc:yellow +append \) -append "$p/quad.png"
bmp() { convert "$1" -density 72 -units PixelsPerInch -type TrueColor "BMP3:$2"; }
bmp "$p/quad.png" "$p/quad.bmp"
convert -size 7x5 gradient:orange-navy "$p/odd.png"
bmp "$p/odd.png" "$p/odd.bmp"
convert "$p/quad.png" ppm:- | ppmtogif > "$p/g87.gif" 2> /dev/null
convert "$p/quad.png" "$p/g89.gif"
convert "$p/quad.png" -transparent blue "$p/transparent.gif"
convert "$p/odd.png" -interlace GIF "$p/interlaced.gif"
convert -size 10x37 gradient:white-purple ppm:- | ppmtogif -interlace > "$p/interlaced87.gif" 2> /dev/null
convert -size 300x200 xc: +noise Random -colors 256 "$p/noise.gif"
rm "$p"/*.png

for f in plain objstm linear qdf rotated objstm-linear r2 r3 r4aes r4rc4-clearmeta r6 objstm-aes objstm-rc4 \
  incremental incremental-stream hybrid signed inherit-rotate big big-objstm indirect-fields rotations inherit90; do
  password=""
  [ "$f" = r3 ] && password=user
  qpdf --password="$password" --check "$t/$f.pdf" > /dev/null
  mv "$t/$f.pdf" "$dir/$f.pdf"
done
rm -rf "$dir/signer" "$dir/pictures"
mv "$t/signer" "$t/pictures" "$dir/"
echo "fixtures in $dir: $(ls "$dir" | tr '\n' ' ')"
