#!/usr/bin/env bash
# check_load_order.sh LIBRARY: libstdc++ and the system FreeType come before
# libpdfium in LIBRARY's NEEDED list, so their symbols win over the copies
# PDFium exports.
set -euo pipefail
lib=$1
mapfile -t needed < <(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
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
echo "NEEDED: ${needed[*]}"
if [ "$pdfium" -lt 0 ] || [ "$stdcxx" -lt 0 ] || [ "$freetype" -lt 0 ]; then
  echo "libpdfium, libstdc++ or libfreetype missing from NEEDED" >&2
  exit 1
fi
if [ "$stdcxx" -gt "$pdfium" ] || [ "$freetype" -gt "$pdfium" ]; then
  echo "libstdc++ and libfreetype must come before libpdfium" >&2
  exit 1
fi
echo "load order ok"
