#!/usr/bin/env bash
# check_load_order.sh LIBRARY WORKER [watch]: the renderer's library never
# loads PDFium (ldd lists none); the worker program loads libstdc++ and the
# system FreeType before libpdfium, so their symbols win over the copies
# PDFium exports; with "watch" (builds without a sanitizer), the worker
# exports the allocation functions that watch PDFium's allocations.
set -euo pipefail
lib=$1
worker=$2
watch=${3:-}
if ldd "$lib" | grep -q pdfium; then
  echo "$lib loads PDFium:" >&2
  ldd "$lib" >&2
  exit 1
fi
echo "library: no PDFium"
mapfile -t needed < <(readelf -d "$worker" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
position() {
  local i
  for i in "${!needed[@]}"; do
    case ${needed[$i]} in $1*) echo "$i"; return ;; esac
  done
  echo -1
}
pdfium=$(position libpdfium.so)
stdcxx=$(position libstdc++.so)
freetype=$(position libfreetype.so)
echo "worker NEEDED: ${needed[*]}"
if [ "$pdfium" -lt 0 ] || [ "$stdcxx" -lt 0 ] || [ "$freetype" -lt 0 ]; then
  echo "libpdfium, libstdc++ or libfreetype missing from NEEDED" >&2
  exit 1
fi
if [ "$stdcxx" -gt "$pdfium" ] || [ "$freetype" -gt "$pdfium" ]; then
  echo "libstdc++ and libfreetype must come before libpdfium" >&2
  exit 1
fi
echo "load order ok"
if [ "$watch" = watch ]; then
  for f in malloc calloc realloc posix_memalign aligned_alloc memalign; do
    if ! nm -D --defined-only "$worker" | grep -qw "$f"; then
      echo "the worker does not export $f" >&2
      exit 1
    fi
  done
  echo "allocation functions exported"
fi
