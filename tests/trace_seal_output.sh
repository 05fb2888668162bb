#!/usr/bin/env bash
# What the sealing program does with its output, traced by strace: the
# temporary file is opened once (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and
# renamed over the destination; its path is never opened again (the PDF
# library writes and reads back through that one descriptor).
#
#   trace_seal_output.sh SEAL_PDF SAMPLE_DIR WORK_DIR
#
# SAMPLE_DIR is the sealed-sample fixture (store, sample.pdf, red.bmp).
# Exit status 77 (skipped) where strace is missing or may not trace.
set -euo pipefail
seal=$1 sample=$2 work=$3
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work/out"
strace -f -o /dev/null true 2>/dev/null || { echo "strace may not trace here"; exit 77; }

export QUENZ_SOFTTOKEN_DIR=$sample/store QUENZ_SEALCLIENT_INSTALL_PREFIX=$sample/no_log_config
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_STUB_NOW= QUENZ_SOFTTOKEN_SELECT=
# LeakSanitizer cannot run under ptrace; a sanitizer build checks leaks
# in its other tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
out=$work/out/sealed.pdf
strace -f -e trace=openat,rename -o "$work/trace" \
  "$seal" --in "$sample/sample.pdf" --out "$out" --picture "$sample/red.bmp" --device DEMO-RSA-0002 >/dev/null
test -s "$out"

work_pattern=$(printf '%s' "$work" | sed 's/[][\.*^$+?(){}|]/\\&/g')
temporary='"'"$work_pattern"'/out/\.sealed\.pdf\.[0-9a-f]{12}\.sealing"'
opens=$(grep -E "openat\(AT_FDCWD, $temporary" "$work/trace" || true)
echo "$opens"
if [ "$(printf '%s\n' "$opens" | grep -c .)" -ne 1 ]; then
  echo "the temporary file was opened other than once" >&2
  exit 1
fi
case $opens in
  *O_RDWR\|O_CREAT\|O_EXCL\|O_NOFOLLOW*", 0600) = "[0-9]*) ;;
  *) echo "not opened O_CREAT|O_EXCL|O_NOFOLLOW with mode 0600" >&2; exit 1 ;;
esac
path=$(printf '%s\n' "$opens" | grep -oE "$temporary" | tr -d '"')
grep -F "rename(\"$path\", \"$out\") = 0" "$work/trace" || { echo "no rename of $path to $out" >&2; exit 1; }
echo "one open, renamed"
