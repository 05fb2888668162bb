#!/usr/bin/env bash
# Set up (idempotent), build, and run the main job.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUENZ_BUILD_DIR=${QUENZ_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
exec "$root/scripts/main-job.sh"
