#!/usr/bin/env bash
# The launcher of a GoogleTest program whose tests need namespaces of their
# own (tests/support/isolate.sh): each test process runs inside a new set.
# Listing the tests needs none. Where namespaces cannot be made the program
# runs as it is, and its tests skip themselves.
set -euo pipefail
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done
isolate=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/support/isolate.sh
status=0
"$isolate" -- "$@" || status=$?
if [ "$status" -eq 77 ]; then exec "$@"; fi
exit "$status"
