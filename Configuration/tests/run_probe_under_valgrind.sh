#!/usr/bin/env bash
# Loads the start-up probe library under valgrind, once unloading it with
# dlclose and once exiting without: no memory errors, no definite leaks, and
# the first line lands in the log file.
set -euo pipefail
host=$1 library=$2
root=$(mktemp -d /tmp/quenz_probe_vg_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir "$root/logs"
printf '{"quenz_app_seal": {"Enabled": true, "Level": 5, "Path": "%s/logs/"}}' "$root" >"$root/AppSealLogConfig.json"
for mode in log log-noclose; do
  QUENZ_SEALCLIENT_INSTALL_PREFIX=$root valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --show-leak-kinds=definite "$host" "$library" "$mode"
done
count=$(ls "$root/logs" | grep -c '^quenz_app_seal_[0-9]\{8\}_[0-9]*(0)\.log$' || true)
if [ "$count" != 2 ]; then
  echo "expected two log files, found: $(ls "$root/logs")"
  exit 1
fi
grep -q '>>>> QuenzStartupProbeLog' "$root"/logs/*.log
echo "valgrind: clean with and without dlclose"
