#!/usr/bin/env bash
# Set up (idempotent), build, and run every test through CTest. The build
# treats warnings as errors (QUENZ_WERROR); QUENZ_CMAKE_ARGS given by the
# caller come after and may turn it off.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}
QUENZ_CMAKE_ARGS="-DQUENZ_WERROR=ON ${QUENZ_CMAKE_ARGS:-}" "$root/scripts/setup.sh"
cd "$build"
ctest --output-on-failure -j "${QUENZ_JOBS:-$(nproc)}" --timeout 600 "$@"
