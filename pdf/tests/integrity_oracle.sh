#!/usr/bin/env bash
# What a signature signs, on documents signed with the developer tool and
# then changed by outside writers (mutool run scripts, pdfsig, byte edits):
# one table of cases, each with what our verify and integrity commands must
# say about the first signature "A". The outside judges where they have an
# opinion: mutool sign -v says "unchanged since signing" exactly for a
# signature that covers the whole document (it says "edits since signing"
# for any later update, allowed or not); pdfsig says "Total document signed"
# for exactly the same signatures.
set -euo pipefail
tool=${1:?usage: integrity_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
handler=${2:?usage: integrity_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
dir=${3:?usage: integrity_oracle.sh QUENZPDF HANDLER_LIBRARY FIXTURE_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/oracle_support.sh"

signer=$dir/signer
sign() {  # IN OUT NAME [PASSWORD]
  sign_as_signer "$1" "$2" --password "${4-}" --page 1 --name "$3"
}
pdfsig_add() {  # IN OUT NAME [PASSWORD]
  local pw=()
  [ -n "${4-}" ] && pw=(-upw "$4")
  pdfsig "${pw[@]}" -nssdir "sql:$signer/nss" -nick signer -add-signature -new-signature-field-name "$3" \
    "$1" "$2" > /dev/null 2>&1 || true
  [ -s "$2" ]
}
run_js() {  # IN OUT SCRIPT
  printf '%s\n' "$3" > "$work/script.js"
  mutool run "$work/script.js" "$1" "$2"
}
# A byte edit: the ByteRange of the first signature moved by DELTA at the
# front of the gap, the numbers kept in the room they had.
move_gap() {  # IN OUT DELTA
  "$python" - "$1" "$2" "$3" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
m = re.search(rb'/ByteRange \[0 (\d+) +(\d+) +(\d+) *\]', data)
b1, b2, b3 = (int(x) for x in m.groups())
d = int(sys.argv[3])
room = m.end() - m.start()
text = b'/ByteRange [0 %d %d %d]' % (b1 + d, b2, b3)
text = text[:-1] + b' ' * (room - len(text)) + b']'
open(sys.argv[2], 'wb').write(data[:m.start()] + text + data[m.end():])
PY
}

# The newest revision (signed to its end) ending in EOL after its "%%EOF"
# ("", "cr", "lf" or "crlf"), the last ByteRange rewritten in its room and
# the ranges signed again by the fixtures' signer.
re_end() {  # IN OUT EOL
  "$python" - "$1" "$2" "$3" "$signer" <<'PY'
import os, re, subprocess, sys, tempfile
data = open(sys.argv[1], 'rb').read()
eol = {'': b'', 'cr': b'\r', 'lf': b'\n', 'crlf': b'\r\n'}[sys.argv[3]]
data = data[:data.rindex(b'%%EOF') + 5] + eol
m = list(re.finditer(rb'/ByteRange *\[( *0 +(\d+) +(\d+) +(\d+) *)\]', data))[-1]
b1, b2 = int(m.group(2)), int(m.group(3))
text = b'0 %d %d %d' % (b1, b2, len(data) - b2)
data = data[:m.start(1)] + text + b' ' * (len(m.group(1)) - len(text)) + data[m.end(1):]
with tempfile.TemporaryDirectory() as t:
    open(os.path.join(t, 'content'), 'wb').write(data[:b1] + data[b2:])
    subprocess.run(['openssl', 'cms', '-sign', '-binary', '-outform', 'DER', '-md', 'sha256',
                    '-signer', sys.argv[4] + '/cert.pem', '-inkey', sys.argv[4] + '/key.pem',
                    '-in', os.path.join(t, 'content'), '-out', os.path.join(t, 'sig')], check=True)
    value = open(os.path.join(t, 'sig'), 'rb').read().hex().upper().encode()
room = b2 - b1 - 2
assert len(value) <= room
open(sys.argv[2], 'wb').write(data[:b1 + 1] + value + b'0' * (room - len(value)) + data[b2 - 1:])
PY
}

# ---- the documents --------------------------------------------------------------------
w=$work
sign "$dir/plain.pdf" "$w/single.pdf" A
sign "$w/single.pdf" "$w/second.pdf" B
pdfsig_add "$w/single.pdf" "$w/pdfsig-after.pdf" P
run_js "$w/single.pdf" "$w/info.pdf" \
  'var d = new PDFDocument(scriptArgs[0]); d.getTrailer().get("Info").put("Title", "Changed"); d.save(scriptArgs[1], "incremental");'
# The catalog's Extensions added and its Version raised.
run_js "$w/single.pdf" "$w/extensions.pdf" '
var d = new PDFDocument(scriptArgs[0]); var root = d.getTrailer().get("Root");
root.put("Version", d.newName("2.0"));
root.put("Extensions", { ADBE: { BaseVersion: d.newName("1.7"), ExtensionLevel: 8 } });
d.save(scriptArgs[1], "incremental");'
# Incremental saving attack: the page says something else.
run_js "$w/single.pdf" "$w/content.pdf" \
  'var d = new PDFDocument(scriptArgs[0]); d.findPage(0).get("Contents").writeStream("BT /F1 24 Tf 72 720 Td (Pay 900) Tj ET"); d.save(scriptArgs[1], "incremental");'
# Shadow hide: an opaque square over the page; shadow replace: the note
# given another appearance.
run_js "$w/single.pdf" "$w/overlay.pdf" '
var d = new PDFDocument(scriptArgs[0]);
var page = d.findPage(0);
var ap = d.addStream("1 g 0 0 595 842 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 595, 842] });
var square = d.addObject({ Type: "Annot", Subtype: "Square", Rect: [0, 0, 595, 842], AP: { N: ap } });
page.get("Annots").push(square);
d.save(scriptArgs[1], "incremental");'
run_js "$w/single.pdf" "$w/appearance.pdf" '
var d = new PDFDocument(scriptArgs[0]);
var note = d.findPage(0).get("Annots").get(0);
note.put("AP", { N: d.addStream("1 g 0 0 595 842 re f", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 595, 842] }) });
d.save(scriptArgs[1], "incremental");'
# Signature wrapping: the signature dictionary written again; the field's V
# pointed at a copy of it.
field_js='var d = new PDFDocument(scriptArgs[0]); var annots = d.findPage(0).get("Annots"); var f;
for (var i = 0; i < annots.length; ++i) if (String(annots.get(i).get("FT")) == "/Sig") f = annots.get(i);'
run_js "$w/single.pdf" "$w/wrapped.pdf" "$field_js"'
f.get("V").put("Reason", "wrapped"); d.save(scriptArgs[1], "incremental");'
run_js "$w/single.pdf" "$w/copied-v.pdf" "$field_js"'
var v = f.get("V"), copy = d.newDictionary();
v.forEach(function (key, value) { copy.put(key, value); });
f.put("V", d.addObject(copy)); d.save(scriptArgs[1], "incremental");'
# Universal forgery: Contents emptied, ByteRange taken away.
run_js "$w/single.pdf" "$w/no-contents.pdf" "$field_js"'
f.get("V").put("Contents", ""); d.save(scriptArgs[1], "incremental");'
run_js "$w/single.pdf" "$w/no-byterange.pdf" "$field_js"'
f.get("V").delete("ByteRange"); d.save(scriptArgs[1], "incremental");'
# The gap moved off the Contents string.
move_gap "$w/single.pdf" "$w/moved-gap.pdf" 2
# Bytes behind %%EOF: the document is refused as a whole.
{ cat "$w/single.pdf"; printf '9 0 obj <<>> endobj\n'; } > "$w/trailing.pdf"
# A cross-reference stream document changed by mutool.
sign "$dir/objstm.pdf" "$w/objstm-single.pdf" A
run_js "$w/objstm-single.pdf" "$w/objstm-content.pdf" \
  'var d = new PDFDocument(scriptArgs[0]); d.findPage(0).get("Contents").writeStream("0 g"); d.save(scriptArgs[1], "incremental");'
run_js "$w/objstm-single.pdf" "$w/objstm-info.pdf" \
  'var d = new PDFDocument(scriptArgs[0]); d.getTrailer().get("Info").put("Title", "Changed"); d.save(scriptArgs[1], "incremental");'
# AES: pdfsig encrypts what it writes again afresh.
sign "$dir/r4aes.pdf" "$w/aes-single.pdf" A
pdfsig_add "$w/aes-single.pdf" "$w/aes-pdfsig.pdf" P
sign "$dir/linear.pdf" "$w/linear-single.pdf" A
sign "$w/linear-single.pdf" "$w/linear-second.pdf" B
# pdfsig first (it lists its field only in an AcroForm it makes), then three
# signatures of ours: all four valid.
pdfsig_add "$dir/plain.pdf" "$w/four-0.pdf" P
sign "$w/four-0.pdf" "$w/four-1.pdf" A
sign "$w/four-1.pdf" "$w/four-2.pdf" B
sign "$w/four-2.pdf" "$w/four.pdf" C

# ---- the table ------------------------------------------------------------------------
# case | our verify of A (0, or the code and a fragment of the text) | integrity of A
table='
single         | 0                                             | whole document
second         | 0                                             | allowed updates
pdfsig-after   | 0                                             | allowed updates
info           | 0                                             | allowed updates
extensions     | 0                                             | allowed updates
objstm-info    | 0                                             | allowed updates
aes-pdfsig     | 0                                             | allowed updates
linear-second  | 0                                             | allowed updates
four           | 0                                             | allowed updates
content        | -96 content stream or other stream            | -96
objstm-content | -96 was changed after signing                 | -96
overlay        | -96 which is not a signature field            | -96
appearance     | -96 annotation                                | -96
wrapped        | -96 was written after the signed bytes         | -96
copied-v       | -96 was written after the signed bytes         | -96
no-contents    | -93                                           | -93
no-byterange   | -92 get signature ByteRange fail              | -92
moved-gap      | -95 check ByteRange fail                      | -95
'

while IFS='|' read -r name verdict integrity; do
  name=$(echo "$name" | xargs)
  [ -z "$name" ] && continue
  verdict=$(echo "$verdict" | sed 's/^ *//; s/ *$//')
  integrity=$(echo "$integrity" | sed 's/^ *//; s/ *$//')
  f=$w/$name.pdf
  line=$("$tool" verify --plugin "$handler" "$f" 2>&1 | grep '^A: ' || true)
  if [ "$verdict" = 0 ]; then
    case "$line" in "A: 0 valid"*) ;; *) fail "$name: verify: $line" ;; esac
  else
    case "$line" in "A: $verdict"*) ;; "A: ${verdict%% *} "*"${verdict#* }"*) ;; *) fail "$name: verify: $line" ;; esac
  fi
  check=$("$tool" integrity "$f" 2>&1 | grep '^A: ' || true)
  case "$check" in "A: $integrity"*) ;; *) fail "$name: integrity: $check" ;; esac
  # The outside judges on the same signature (mutool names it by the
  # number of its field).
  qpdf --json=2 --json-key=acroform "$f" > "$work/form.json" 2> /dev/null || true  # warnings exit 3
  number=$("$python" -c '
import json, sys
fields = json.load(sys.stdin)["acroform"]["fields"]
print(" ".join(f["object"].split()[0] for f in fields if f["fullname"] == "A"))' < "$work/form.json")
  mutool sign -v "$f" > "$work/mutool" 2>&1 || true
  edits=$(awk -v n="Verifying signature $number:" '$0 == n {a=1; next} /^Verifying signature/ {a=0}
    a && /unchanged since signing/ {print "none"} a && /edits since signing/ {print "edits"}' "$work/mutool")
  sigs=$(pdfsig -nocert "$f" 2>&1 || true)
  total=$(echo "$sigs" | awk '/Signature Field Name: A$/ {a=1; next} /Signature Field Name/ {a=0} a && /Total document signed/ {print "yes"}')
  if [ "$integrity" = "whole document" ]; then
    [ "$total" = yes ] || fail "$name: pdfsig does not call A the total document"
    [ "$edits" = none ] || fail "$name: mutool: $(cat "$work/mutool")"
  else
    [ -z "$total" ] || fail "$name: pdfsig calls A the total document while we say $integrity"
    # mutool has no opinion on a signature it cannot find or read.
    [ "$edits" != none ] || fail "$name: mutool sees no edits while we say $integrity"
  fi
done <<< "$table"

# Every signature of the document signed four times, and the last one
# alone the total document for pdfsig and for us.
lines=$("$tool" verify --plugin "$handler" "$w/four.pdf" 2>&1 || true)
[ "$(echo "$lines" | grep -c ': 0 valid')" = 4 ] || fail "four signatures: $lines"
"$tool" integrity "$w/four.pdf" | grep -qx "C: whole document" || fail "four signatures: C is not the whole document"
[ "$("$tool" integrity "$w/four.pdf" | grep -c ': allowed updates')" = 3 ] || fail "four signatures: integrity"
[ "$(pdfsig -nocert "$w/four.pdf" 2>&1 | grep -c 'Total document signed')" = 1 ] || fail "four signatures: pdfsig"
[ "$(pdfsig -nocert "$w/four.pdf" 2>&1 | grep -c 'Signature is Valid.')" = 4 ] || fail "four signatures: pdfsig validity"

# A signed revision ending in CR, LF, CR LF or nothing after its "%%EOF",
# signed by the test signer (A) or by pdfsig (P): a second signature of
# ours, one of pdfsig and an Info update after it leave every signature
# valid, for us and for pdfsig.
for eol in "" cr lf crlf; do
  e=$w/eol-${eol:-none}
  sign "$dir/plain.pdf" "$e-a0.pdf" A
  re_end "$e-a0.pdf" "$e-a.pdf" "$eol"
  pdfsig_add "$dir/plain.pdf" "$e-p0.pdf" P
  re_end "$e-p0.pdf" "$e-p.pdf" "$eol"
  for first in a p; do
    name=$(echo "$first" | tr ap AP)
    f=$e-$first.pdf
    sign "$f" "$f.ours.pdf" B
    pdfsig_add "$f" "$f.pdfsig.pdf" Q
    "$tool" setinfo "$f" "$f.info.pdf" Title Changed
    for after in "$f" "$f.ours.pdf" "$f.pdfsig.pdf" "$f.info.pdf"; do
      what="${eol:-no} line end, $name then $(basename "$after")"
      lines=$("$tool" verify --plugin "$handler" "$after" 2>&1 || true)
      echo "$lines" | grep -q "^$name: 0 valid" || fail "$what: $lines"
      [ "$(echo "$lines" | grep -c ': 0 valid')" = "$(echo "$lines" | grep -c '^[A-Z]: ')" ] || fail "$what: $lines"
      sigs=$(pdfsig -nocert "$after" 2>&1 || true)
      [ "$(echo "$sigs" | grep -c 'Signature is Valid.')" = "$(echo "$sigs" | grep -c 'Signature Field Name')" ] ||
        fail "$what: pdfsig: $sigs"
    done
  done
done

# Bytes behind %%EOF: nothing of it is verified.
if out=$("$tool" verify --plugin "$handler" "$w/trailing.pdf" 2>&1); then
  fail "bytes behind %%EOF: $out"
fi
echo "$out" | grep -q '(-12)' || fail "bytes behind %%EOF: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "changes after signing refused and allowed updates accepted, as mutool and pdfsig see coverage"
