#!/usr/bin/env bash
# The suite's main job. Until the seal engine exists it reports what was
# built; it becomes: seal a sample PDF with a demo key device and verify it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}
echo "Built libraries:"
ls -1 "$build/lib" 2>/dev/null | grep -E '\.so$' | sed 's/^/  /' || true
echo "Built programs:"
ls -1 "$build/bin" 2>/dev/null | sed 's/^/  /' || true
