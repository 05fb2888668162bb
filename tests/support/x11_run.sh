#!/usr/bin/env bash
# Runs a test program that shows windows (a GoogleTest program, say) on an
# X server of its own (Xvfb, 1280 x 800), with the steps of x11_steps.sh:
#
#   tests/support/x11_run.sh NAME PROGRAM [ARGUMENT]...
#
# Its exit status is the program's. When the program fails (or runs past
# the wait bound, QUENZ_TEST_WAIT) it prints the program's output, the
# program's time and a picture of the screen as it was left (NAME names
# the picture). Exit 77 (skipped) without Xvfb or import.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 NAME PROGRAM [ARGUMENT]..." >&2; exit 2; }
name=$1
shift
for tool in Xvfb import; do
  command -v $tool >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/x11_steps.sh"
steps_begin "$name" "$work"
x11_start
program_start "$name" "$@"
program_end "$name"
if [ "$program_status" != 0 ]; then test_fail "${1##*/} ended with status $program_status"; fi
cat "$work/$name.out" "$work/$name.err"
