#!/usr/bin/env bash
# Outside judges for document parsing, pages, encryption and updates, run
# on the fixtures:
#  - every object equals qpdf --json=2 (strings decrypted with the same
#    password), every stream decodes to qpdf's --filtered-stream-data, the
#    pages are qpdf's --show-npages / --show-pages, Rotate is pdfinfo's;
#  - passwords: a wrong one fails (-67) and the right one still works;
#    AES-256 has no handler (-62);
#  - updates (touch, setinfo) pass qpdf --check, keep the input as a prefix,
#    chain Prev to the old startxref, set a Title pdfinfo reads, keep a page
#    string of an object stream encrypted; saving over the input is refused;
#  - 30 updates in a row on the hybrid file stay fast to parse.
set -euo pipefail
tool=${1:?usage: document_oracle.sh QUENZPDF FIXTURE_DIR}
dir=${2:?usage: document_oracle.sh QUENZPDF FIXTURE_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/oracle_support.sh"

# ---- objects, streams, pages ----------------------------------------------------
check_document() {  # NAME [PASSWORD]
  local name=$1 pw=${2-} pdf=$dir/$1.pdf w=$work/$1${2:+-$2}
  mkdir -p "$w"
  local ours=(--password "$pw") theirs=(--password="$pw")
  if ! "$tool" json --stream-data "${ours[@]}" "$pdf" > "$w/ours.json"; then fail "$name: json"; return; fi
  qpdf "${theirs[@]}" --json=2 --json-key=qpdf "$pdf" > "$w/qpdf.json"
  qpdf "${theirs[@]}" --json=2 --json-key=qpdf --json-stream-data=inline "$pdf" > "$w/qpdf-data.json"
  "$python" "$here/tools/compare_json.py" "$w/ours.json" "$w/qpdf.json" "$w/qpdf-data.json" > "$w/compare" || {
    fail "$name${pw:+ ($pw)}: objects or stream data differ from qpdf's"; head -5 "$w/compare"; }
  "$tool" pages "${ours[@]}" "$pdf" > "$w/pages"
  [ "$(sed -n 's/^pages: //p' "$w/pages")" = "$(qpdf "${theirs[@]}" --show-npages "$pdf")" ] ||
    fail "$name: page count"
  qpdf "${theirs[@]}" --show-pages "$pdf" | grep '^page' > "$w/qpdf-pages"
  sed -n 's/^\(page [0-9]*: [0-9]* [0-9]* R\) rotate .*/\1/p' "$w/pages" | cmp -s - "$w/qpdf-pages" ||
    fail "$name: page objects differ from qpdf --show-pages"
  local pdfinfo_pw=()
  [ "$pw" = user ] && pdfinfo_pw=(-upw user)
  [ "$pw" = own ] && pdfinfo_pw=(-opw own)
  pdfinfo "${pdfinfo_pw[@]}" -f 1 -l 9999 "$pdf" | sed -n 's/^Page *\([0-9]*\) rot: *\([0-9-]*\)$/\1 \2/p' > "$w/rot"
  # pdfinfo gives the rotation brought into 0..270.
  awk '/^page [0-9]/ {sub(":", "", $2); r = $7 % 360; if (r < 0) r += 360; print $2, r}' "$w/pages" |
    cmp -s - "$w/rot" || fail "$name: Rotate differs from pdfinfo"
}

for f in plain linear qdf objstm objstm-linear rotated incremental incremental-stream hybrid signed \
  inherit-rotate r2 r4aes r4rc4-clearmeta objstm-aes objstm-rc4; do
  check_document "$f" &
done
check_document r3 user &
check_document r3 own &
wait
echo "objects, streams and pages checked in ${SECONDS}s"

# A V4 Encrypt dictionary without Length takes the key length from its
# crypt filter: the AES document with that Length blanked out still reads
# as qpdf reads the original.
"$python" - "$dir/r4aes.pdf" "$work/r4aes-nolength.pdf" <<'PY'
import re, sys
data = bytearray(open(sys.argv[1], "rb").read())
number = re.findall(rb"/Encrypt (\d+) 0 R", data)[-1]
start = data.index(b"\n" + number + b" 0 obj") + 1
end = data.index(b"endobj", start)
# The dictionary's own Length, not its crypt filter's (nested one level deeper).
body = data[start:end]
entry = next(m for m in re.finditer(rb"/Length \d+", body)
             if body.count(b"<<", 0, m.start()) - body.count(b">>", 0, m.start()) == 1)
data[start + entry.start():start + entry.end()] = b" " * (entry.end() - entry.start())
open(sys.argv[2], "wb").write(data)
PY
"$tool" json "$work/r4aes-nolength.pdf" > "$work/nolength.json" || fail "r4aes without Length: json"
qpdf --json=2 --json-key=qpdf "$dir/r4aes.pdf" > "$work/r4aes.json"
"$python" "$here/tools/compare_json.py" "$work/nolength.json" "$work/r4aes.json" > "$work/nolength.compare" || true
# Only the Encrypt dictionary's missing Length may differ.
if grep -v '/Length' "$work/nolength.compare" | grep -q '^obj:'; then fail "r4aes without Length: objects differ"; fi

# The 5,000-page documents: count, and the last page as qpdf finds it.
for f in big big-objstm; do
  last=$(qpdf --show-pages "$dir/$f.pdf" | grep '^page' | tail -1)
  got=$("$tool" pages --page 5000 "$dir/$f.pdf" | sed -n 's/ rotate .*//p')
  [ "$got" = "$last" ] || fail "$f: page 5000 is '$got', qpdf says '$last'"
done

# ---- passwords ---------------------------------------------------------------------
expect_code() {  # CODE command...
  local code=$1
  shift
  local err
  if err=$("$@" 2>&1 > /dev/null); then fail "$*: succeeded"; return; fi
  [[ $err == *"($code)"* ]] || fail "$*: '$err' is not ($code)"
}
expect_code -65 "$tool" json "$dir/r3.pdf"
expect_code -67 "$tool" json --password wrong "$dir/r3.pdf"
expect_code -62 "$tool" info --password own "$dir/r6.pdf"
"$tool" info "$dir/r6.pdf" | grep -q 'encryption: standard, no handler' || fail "r6: not reported as without handler"

echo "passwords checked at ${SECONDS}s"
# ---- updates ---------------------------------------------------------------------------
check_update() {  # NAME IN OUT
  local name=$1 in=$2 out=$3 pw old
  pw=$(password_of "$name")
  qpdf --password="$pw" --check "$out" > /dev/null 2>&1 || fail "$name: qpdf --check fails on the update"
  cmp -s -n "$(stat -c %s "$in")" "$in" "$out" || fail "$name: the input is not a prefix of the update"
  old=$(tail -c 1024 "$in" | tr -d '\r' | grep -a -A1 '^startxref' | tail -1)
  mutool show ${pw:+-p "$pw"} "$out" trailer 2> /dev/null | tr -d '\t ' | grep -aqx "/Prev$old" ||
    fail "$name: the new trailer's Prev is not the old startxref $old"
}

update_document() {  # NAME
  local f=$1 pw root title
  pw=$(password_of "$f")
  root=$("$tool" json --password "$pw" "$dir/$f.pdf" | tail -1 | sed -n 's|.*"/Root":"\([0-9]*\) [0-9]* R".*|\1|p')
  if "$tool" touch --password "$pw" "$dir/$f.pdf" "$work/touch-$f.pdf" "$root"; then
    check_update "$f" "$dir/$f.pdf" "$work/touch-$f.pdf"
  else
    fail "$f: touch"
  fi
  if "$tool" setinfo --password "$pw" "$dir/$f.pdf" "$work/info-$f.pdf" Title 'Seal (test) é'; then
    check_update "$f" "$dir/$f.pdf" "$work/info-$f.pdf"
    title=$(pdfinfo ${pw:+-upw "$pw"} "$work/info-$f.pdf" | sed -n 's/^Title: *//p')
    [ "$title" = 'Seal (test) é' ] || fail "$f: pdfinfo reads the Title as '$title'"
  else
    fail "$f: setinfo"
  fi
}

for f in plain linear objstm incremental incremental-stream hybrid signed r2 r3 r4aes objstm-aes objstm-rc4; do
  update_document "$f" &
done
wait

# A page string kept in an encrypted object stream is written encrypted.
for f in objstm-aes objstm-rc4; do
  page=$("$tool" pages --page 1 "$dir/$f.pdf" | sed -n 's/^page 1: \([0-9]*\) .*/\1/p')
  "$tool" touch "$dir/$f.pdf" "$work/page-$f.pdf" "$page"
  qpdf --show-object="$page" "$work/page-$f.pdf" | grep -q '/PieceName (Page string one)' ||
    fail "$f: the touched page lost its string"
done

# Saving over the parsed file is refused and leaves it unchanged.
cp "$dir/plain.pdf" "$work/self.pdf"
expect_code -78 "$tool" setinfo "$work/self.pdf" "$work/self.pdf" Title x
cmp -s "$work/self.pdf" "$dir/plain.pdf" || fail "saving over the input changed it"

# 30 updates in a row on the hybrid file, each parsing the one before.
cp "$dir/hybrid.pdf" "$work/h0.pdf"
slowest=0
for i in $(seq 1 30); do
  ms=$("$tool" touch --time "$work/h$((i - 1)).pdf" "$work/h$i.pdf" 1 2>&1 | sed -n 's/^parse ms: //p')
  slowest=$(awk -v a="$slowest" -v b="$ms" 'BEGIN { print (b > a) ? b : a }')
done
qpdf --check "$work/h30.pdf" > /dev/null || fail "hybrid: qpdf --check fails after 30 updates"
echo "slowest of 30 hybrid parses: $slowest ms"
# The goal is 50 ms; the bound here leaves room for slow or sanitized builds.
awk -v s="$slowest" 'BEGIN { exit !(s < 500) }' || fail "hybrid: a parse took $slowest ms"

failures=$(all_failures)
echo "$failures failures"
[ "$failures" -eq 0 ]
