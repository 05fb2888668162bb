#!/usr/bin/env bash
# Whether a libFuzzer program sees the code it drives (fuzz builds only):
#
#   fuzz_coverage.sh FUZZER FLOOR RUNS [CORPUS...]
#
# Runs FUZZER for RUNS inputs from a fixed seed, over a scratch corpus and
# the CORPUS directories (read, never written), and fails unless the
# coverage it reports at the end (libFuzzer's "cov:", edges seen) reaches
# FLOOR. A fuzzer whose libraries are linked without coverage
# instrumentation counts only its harness and stays far below any floor
# worth the name; so does one that refuses every input early. A crash or a
# sanitizer report during the runs fails it too, with the fuzzer's output.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 FUZZER FLOOR RUNS [CORPUS...]" >&2
  exit 2
fi
fuzzer=$1 floor=$2 runs=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
if ! "$fuzzer" -runs="$runs" -seed=1 -artifact_prefix="$work/" "$work/corpus" "$@" >"$work/log" 2>&1; then
  echo "fuzz_coverage: $(basename "$fuzzer") stopped before its $runs runs:" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi
last=$(grep -E '^#[0-9]+.* cov: [0-9]+' "$work/log" | tail -n 1 || true)
cov=$(printf '%s\n' "$last" | sed -nE 's/.* cov: ([0-9]+).*/\1/p')
if [ -z "$cov" ]; then
  echo "fuzz_coverage: no coverage figure in the output of $(basename "$fuzzer"):" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi
echo "$(basename "$fuzzer"): $last"
if [ "$cov" -lt "$floor" ]; then
  echo "fuzz_coverage: coverage $cov after $runs runs, below the floor of $floor:" \
       "is the code it drives compiled with coverage instrumentation?" >&2
  exit 1
fi
