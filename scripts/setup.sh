#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine, idempotent and quick when nothing is
# missing: apt packages, the pinned PDFium binary, then configure and build.
#
#   scripts/setup.sh            install what is missing and build into build/
#   QUENZ_BUILD_DIR=dir ...     build elsewhere
#   QUENZ_CMAKE_ARGS="..."      extra configure arguments
#   QUENZ_JOBS=n                parallel jobs (default: all cores)
#   QUENZ_APT_LOCK_WAIT=seconds how long to wait for another package install (default 600)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}

# --- Debian packages (waits for another install's lock; leaves services alone)
"$root/scripts/install-packages.sh"

# --- PDFium (Debian has none): a prebuilt libpdfium.so from npm -----------
"$root/scripts/fetch-pdfium.sh"

# --- configure and build ---------------------------------------------------
# Configure every time (a few seconds): a component folder that appeared
# since the last run, or PDFium fetched after it, joins the build only then.
cmake -S "$root" -B "$build" ${QUENZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${QUENZ_JOBS:-$(nproc)}"
