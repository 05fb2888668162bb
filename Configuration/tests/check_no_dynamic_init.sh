#!/usr/bin/env bash
# The static parts that a library's load-time constructor uses must need no
# dynamic initialisation: the constructor may run before it. An object file
# with an .init_array section (or a _GLOBAL__sub_I_ function) has some.
set -euo pipefail
status=0
for archive in "$@"; do
  if objdump -h "$archive" | grep -q '\.init_array'; then
    echo "$archive: dynamic initialisation in:"
    objdump -h "$archive" | awk '/file format/ {obj=$1} /\.init_array/ {print "  " obj}'
    status=1
  fi
  if nm -A "$archive" 2>/dev/null | grep -q '_GLOBAL__sub_I_'; then
    nm -A "$archive" | grep '_GLOBAL__sub_I_' | sed 's/^/  /'
    status=1
  fi
done
[ $status = 0 ] && echo "no dynamic initialisation in $# archives"
exit $status
