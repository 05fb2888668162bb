#!/usr/bin/env bash
# check_exports.sh LIBRARY LIST: the defined dynamic symbols of LIBRARY must
# be exactly the names in LIST (one per line, '#' comments allowed). Only
# symbols other objects can bind to count: an unoptimised build may leave a
# local ('t') symbol in the dynamic table, which exports nothing.
set -euo pipefail
lib=$1 list=$2
want=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Zu]$/ {print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exported symbols of $lib differ from $list:"
  diff <(echo "$want") <(echo "$have") | sed -e 's/^</missing:/' -e 's/^>/extra:  /' | grep -E '^(missing|extra)'
  exit 1
fi
echo "$(echo "$have" | wc -l) exports match $list"
