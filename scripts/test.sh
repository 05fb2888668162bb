#!/usr/bin/env bash
# Set up (idempotent), build, and run every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cd "$build"
ctest --output-on-failure -j "${QUENZ_JOBS:-$(nproc)}" --timeout 600 "$@"
