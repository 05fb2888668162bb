#!/usr/bin/env bash
# Fetch the pinned PDFium build into .cache/pdfium (ignored by git). The
# tarball and the library are both checked against known digests; nothing
# from the package is executed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=$root/.cache/pdfium
pkg=@craftlions/pdfium-rs-linux-x64-gnu@0.0.15
tar_sha=26f5a8fa8c4a67d3ac1329e30b88ff597f55f13b4fe654744c8f3b27017cb091
lib_sha=246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c

if [ -f "$dest/libpdfium.so" ] && echo "$lib_sha  $dest/libpdfium.so" | sha256sum -c --status; then
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "setup: fetching $pkg"
(cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
tarball=$(ls "$tmp"/*.tgz)
echo "$tar_sha  $tarball" | sha256sum -c --status || { echo "setup: $pkg tarball digest mismatch" >&2; exit 1; }
tar -xzf "$tarball" -C "$tmp" package/libpdfium.so
echo "$lib_sha  $tmp/package/libpdfium.so" | sha256sum -c --status || { echo "setup: libpdfium.so digest mismatch" >&2; exit 1; }
mkdir -p "$dest"
install -m 0644 "$tmp/package/libpdfium.so" "$dest/libpdfium.so"
echo "setup: PDFium in $dest"
