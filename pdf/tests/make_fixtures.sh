#!/usr/bin/env bash
# Makes the PDF test documents in DIR with outside programs: a three-page
# ps2pdf document (a catalog /Lang string, an Info title with parentheses,
# a page-level string) and qpdf variants of it; encrypted variants; updates
# made by mutool and by a hybrid-reference writer; a document signed by
# pdfsig; a page tree with an inherited Rotate; and 5,000-page documents
# with and without object streams. Nothing binary is kept in the source tree.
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

# Fixed dates keep the documents the same from run to run.
export SOURCE_DATE_EPOCH=1700000000
ps2pdf -dPDFSETTINGS=/default "$tmp/plain.ps" "$tmp/plain.pdf"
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

# Signed by poppler with a throw-away certificate in a scratch NSS store.
mkdir "$t/nss"
certutil -N -d "sql:$t/nss" --empty-password
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/key.pem" -out "$t/cert.pem" -days 2 \
  -subj "/CN=Quenz Test Signer" 2> /dev/null
openssl pkcs12 -export -inkey "$t/key.pem" -in "$t/cert.pem" -out "$t/signer.p12" -passout pass: -name signer
pk12util -i "$t/signer.p12" -d "sql:$t/nss" -W "" > /dev/null
pdfsig -add-signature -nssdir "sql:$t/nss" -nick signer "$t/plain.pdf" "$t/signed.pdf" 2> /dev/null ||
  [ -s "$t/signed.pdf" ]

# Rotate 180 on the Pages node, inherited by the pages (their own Rotate 0
# removed).
qpdf --qdf "$t/plain.pdf" "$t/inherit.qdf"
sed -i -e 's|^  /Type /Pages$|  /Rotate 180\n  /Type /Pages|' -e '/^  \/Rotate 0$/d' "$t/inherit.qdf"
fix-qdf "$t/inherit.qdf" > "$t/inherit-rotate.pdf"

# 5,000 pages, flat from ps2pdf, and with object streams.
cat > "$t/big.ps" <<'PS'
%!PS
/Helvetica findfont 12 scalefont setfont
1 1 5000 { 72 720 moveto (Page ) show 20 string cvs show showpage } for
PS
ps2pdf "$t/big.ps" "$t/big.pdf"
qpdf --object-streams=generate "$t/big.pdf" "$t/big-objstm.pdf"

for f in plain objstm linear qdf rotated objstm-linear r2 r3 r4aes r4rc4-clearmeta r6 objstm-aes objstm-rc4 \
  incremental incremental-stream hybrid signed inherit-rotate big big-objstm; do
  password=""
  [ "$f" = r3 ] && password=user
  qpdf --password="$password" --check "$t/$f.pdf" > /dev/null
  mv "$t/$f.pdf" "$dir/$f.pdf"
done
echo "fixtures in $dir: $(ls "$dir" | tr '\n' ' ')"
