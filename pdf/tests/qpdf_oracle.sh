#!/usr/bin/env bash
# Outside oracle for the object parser, writer and stream decoding.
#
# For every uncompressed object of every fixture (objects inside object
# streams are never streams themselves):
#  - it parses at its offset as "N G obj", and writing it, parsing that text
#    and writing it again gives the same bytes;
#  - when it is a stream, decoding qpdf's raw bytes (--raw-stream-data) with
#    the dictionary qpdf prints gives exactly qpdf's --filtered-stream-data,
#    in one go and piece by piece; this covers cross-reference streams with
#    their predictor and object streams.
set -euo pipefail
tool=${1:?usage: qpdf_oracle.sh QUENZPDF FIXTURE_DIR}
dir=${2:?usage: qpdf_oracle.sh QUENZPDF FIXTURE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check_stream() {  # PDF NUMBER GENERATION
  local pdf=$1 id="$2,$3"
  streams=$((streams + 1))
  qpdf --show-object="$id" "$pdf" > "$work/shown"
  local first
  read -r first < "$work/shown"
  if [[ $first != "Object is stream"* ]]; then
    fail "$(basename "$pdf") object $2: qpdf does not see a stream"
    return
  fi
  qpdf --show-object="$id" --raw-stream-data "$pdf" > "$work/raw"
  qpdf --show-object="$id" --filtered-stream-data "$pdf" > "$work/expected"
  if ! "$tool" decode --dict-file "$work/shown" "$work/raw" > "$work/got"; then
    fail "$(basename "$pdf") object $2: decode failed"
  elif ! cmp -s "$work/got" "$work/expected"; then
    fail "$(basename "$pdf") object $2: decoded bytes differ from qpdf's"
  fi
  if ! "$tool" decode --streaming --dict-file "$work/shown" "$work/raw" | cmp -s - "$work/expected"; then
    fail "$(basename "$pdf") object $2: piece-by-piece decoding differs from qpdf's"
  fi
}

# One file per process, in parallel; each writes its counts to a file.
check_file() {  # PDF
  local pdf=$1 name line number generation offset first
  name=$(basename "$pdf")
  work=$(mktemp -d "$top/$name.XXXX")
  failures=0 streams=0 objects=0
  qpdf --show-xref "$pdf" > "$work/xref"
  while IFS= read -r line; do
    [[ $line == *uncompressed* ]] || continue
    number=${line%%/*}
    generation=${line#*/}; generation=${generation%%:*}
    offset=${line##*offset = }
    objects=$((objects + 1))
    if "$tool" object --offset "$offset" "$pdf" > "$work/written" 2> "$work/err"; then
      read -r first < "$work/written"
      if [ "$first" != "$number $generation obj" ]; then
        fail "$name object $number at $offset: parsed as '$first'"
        continue
      fi
      if ! "$tool" object "$work/written" > "$work/rewritten"; then
        fail "$name object $number: its written form does not parse"
      elif ! cmp -s "$work/written" "$work/rewritten"; then
        fail "$name object $number: writing is not stable"
      fi
      if grep -qxa stream "$work/written"; then check_stream "$pdf" "$number" "$generation"; fi
    elif [[ $(<"$work/err") == *"(-30)"* ]]; then
      # A stream whose Length is another object needs the document's
      # cross-reference data to be parsed; qpdf still judges its decoding.
      check_stream "$pdf" "$number" "$generation"
    else
      fail "$name object $number at $offset: $(<"$work/err")"
    fi
  done < "$work/xref"
  echo "$objects $streams $failures" > "$top/$name.counts"
}

top=$work
# The unencrypted documents of modest size (the encrypted ones need their
# document to decrypt; the 5,000-page ones have their own checks).
for name in plain objstm linear qdf rotated objstm-linear; do check_file "$dir/$name.pdf" & done
wait
failures=0 streams=0 objects=0
for counts in "$top"/*.counts; do
  read -r o s f < "$counts"
  objects=$((objects + o)) streams=$((streams + s)) failures=$((failures + f))
done
echo "checked $objects objects and $streams stream objects, $failures failures"
[ "$streams" -ge 25 ] || { echo "FAIL: too few stream objects checked"; exit 1; }
[ "$failures" -eq 0 ]
