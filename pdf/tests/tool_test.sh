#!/usr/bin/env bash
# The developer tool's commands, end to end on a fixture.
set -euo pipefail
tool=${1:?usage: tool_test.sh QUENZPDF FIXTURE_DIR}
dir=${2:?usage: tool_test.sh QUENZPDF FIXTURE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pdf=$dir/objstm.pdf

# cat through every kind of input stream and sink gives the file back.
for via in file map memory auto:0 auto:1000000000; do
  "$tool" cat --via "$via" "$pdf" | cmp - "$pdf"
done
"$tool" cat --sink memory "$pdf" | cmp - "$pdf"
"$tool" cat --sink "file:$work/copy.pdf" "$pdf" | cmp - "$pdf"
cmp "$work/copy.pdf" "$pdf"

# encode then decode with the dictionary the encoder reports.
head -c 100000 /dev/urandom > "$work/data"
"$tool" encode --filter FlateDecode "$work/data" > "$work/packed" 2> "$work/dict"
grep -q '/Filter /FlateDecode' "$work/dict"
"$tool" decode --dict-file "$work/dict" "$work/packed" | cmp - "$work/data"
"$tool" encode --filter ASCIIHexDecode --dict '<< /Filter /FlateDecode >>' "$work/packed" > "$work/hex" 2> "$work/dict2"
grep -q 'ASCIIHexDecode' "$work/dict2"
"$tool" decode --streaming --dict-file "$work/dict2" "$work/hex" | cmp - "$work/data"
"$tool" encode --filter FlateDecode --parms '<< /Predictor 12 /Columns 4 >>' "$work/data" > "$work/rows" 2> "$work/dict3"
"$tool" decode --dict-file "$work/dict3" "$work/rows" | cmp - "$work/data"

# object on a text file; errors exit 1, usage errors 2.
printf '4 0 obj\n<< /MediaBox [0 0 595.2755905512 841.8897637795] /N 123456789012345678901 >>\nendobj\n' > "$work/obj"
"$tool" object "$work/obj" > "$work/out"
grep -q '595.2755905512     841.8897637795' "$work/out"
grep -q '/N 123456789012345678901' "$work/out"
printf '[[[[' > "$work/bad"
set +e
"$tool" object "$work/bad" 2> /dev/null; [ $? -eq 1 ] || { echo "a malformed object must exit 1"; exit 1; }
"$tool" nosuchcommand 2> /dev/null; [ $? -eq 2 ] || { echo "an unknown command must exit 2"; exit 1; }
"$tool" decode 2> /dev/null; [ $? -eq 2 ] || { echo "a missing argument must exit 2"; exit 1; }
set -e
"$tool" --help | grep -q '^  decode'
for command in addfield sign verify image; do "$tool" --help | grep -q "^  $command " || { echo "no $command"; exit 1; }; done
echo "tool commands work"
