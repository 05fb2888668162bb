#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine, idempotent and quick when nothing is
# missing: apt packages, the pinned PDFium binary, then configure and build.
#
#   scripts/setup.sh            install what is missing and build into build/
#   QUENZ_BUILD_DIR=dir ...     build elsewhere
#   QUENZ_CMAKE_ARGS="..."      extra configure arguments
#   QUENZ_JOBS=n                parallel jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUENZ_BUILD_DIR:-$root/build}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- Debian packages ------------------------------------------------------
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/apt-packages.txt" | grep -v '^$')
missing=()
if command -v dpkg-query >/dev/null; then
  # One query for the whole list keeps a second run quick.
  declare -A installed=()
  while read -r name state; do
    if [ "$state" = installed ]; then installed[$name]=1; fi
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
  for p in "${wanted[@]}"; do
    # nodejs/npm may come from elsewhere; what matters is the command.
    case $p in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
else
  echo "setup: no dpkg here; install the packages of scripts/apt-packages.txt yourself" >&2
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The test scripts start their own servers; the packaged ones stay idle.
for svc in mosquitto slapd; do
  if command -v systemctl >/dev/null && systemctl is-active --quiet "$svc" 2>/dev/null; then
    as_root systemctl stop "$svc" || true
  fi
done

# --- PDFium (Debian has none): a prebuilt libpdfium.so from npm -----------
"$root/scripts/fetch-pdfium.sh"

# --- configure and build ---------------------------------------------------
# Configure every time (a few seconds): a component folder that appeared
# since the last run, or PDFium fetched after it, joins the build only then.
cmake -S "$root" -B "$build" ${QUENZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${QUENZ_JOBS:-$(nproc)}"
