#!/bin/sh
# usage: with_own_log_dir.sh LEVEL PROGRAM [ARGUMENTS...]
# Runs a test program with a log directory of its own, so that no other
# test's log is ever read for it: a fresh directory holds
# "AppSealLogConfig.json" (the engine's log at LEVEL, written into log/
# beside it), which the engine finds through
# QUENZ_SEALCLIENT_INSTALL_PREFIX; the program finds log/ through
# SEAL_TEST_LOG_DIR. The directory goes when the program ends.
set -eu
level=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/seal_log.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/log"
printf '{"quenz_app_seal": {"Enabled": true, "Level": %d, "Path": "%s/log/"}}\n' "$level" "$dir" \
  > "$dir/AppSealLogConfig.json"
status=0
QUENZ_SEALCLIENT_INSTALL_PREFIX=$dir SEAL_TEST_LOG_DIR=$dir/log "$@" || status=$?
exit "$status"
