#!/usr/bin/env bash
# Byte identity of what the PDF library writes, against an earlier commit.
#
#   tests/byte_identity.sh [BASE]        (BASE: a commit, default main)
#
# Builds BASE's developer tool and sealing program in a temporary directory
# (ccache keeps it quick), then runs both builds on every PDF fixture of the
# oracle suites: the page-1 object touched (twice on one handle), the Info
# Title set, the document signed with the fixtures' test signer, and sealed
# by the seal engine with the demo RSA key device. Each run is deterministic:
# the clocks stand still (QUENZ_STUB_NOW for the seal engine, a preloaded
# shim for time() in the tool and OpenSSL) and the system random device reads
# a fixed stream (the new trailer ID, the AES vectors). Exit status and
# standard output are compared along with every output file; the script
# ends 0 when all are equal, 1 when any differs.
#
# The current build is ./build (QUENZ_BUILD_DIR), made by scripts/setup.sh;
# the fixtures are those of the pdf.fixtures test (made here when missing).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=${1:-main}
build=${QUENZ_BUILD_DIR:-$root/build}
for t in quenzpdf seal_pdf quenz-token; do
  [ -x "$build/bin/$t" ] || { echo "byte_identity: $build/bin/$t is missing; run scripts/setup.sh" >&2; exit 2; }
done
name=byte_identity
. "$root/tests/support/identity.sh"
identity_begin
identity_build_earlier quenzpdf seal_pdf

# ---- fixtures, signer store, determinism --------------------------------------------
fixtures=$build/pdf/tests/fixtures
if [ ! -f "$fixtures/plain.pdf" ] || [ ! -f "$fixtures/signer/key.pem" ]; then
  fixtures=$work/fixtures
  "$root/pdf/tests/make_fixtures.sh" "$fixtures" > /dev/null
fi
picture=$fixtures/pictures/quad.bmp

identity_demo_store
mkdir -p "$work/no_log_config"
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/no_log_config
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_SOFTTOKEN_SELECT=
export QUENZ_STUB_NOW=20240102030405Z

identity_still_shim

# ---- the runs ---------------------------------------------------------------------------
password_of() { [ "$1" = r3 ] && echo user || echo ""; }
# Runs one step in the output directory (outputs are named relative to it,
# so standard output is the same whichever build writes) and keeps its exit
# status and standard output beside its output file; a step that fails is
# compared like one that succeeds.
step() {  # NAME COMMAND...
  local name=$1
  shift
  set +e
  LD_PRELOAD=$work/still.so "$@" > "$name.stdout" 2> "$name.stderr"
  echo $? > "$name.status"
  set -e
}
run_all() {  # BIN_DIR OUT_DIR
  local bin=$1 out=$2 f name pw page
  mkdir -p "$out"
  cd "$out"
  for f in "$fixtures"/*.pdf; do
    name=$(basename "$f" .pdf)
    pw=$(password_of "$name")
    page=$("$build/bin/quenzpdf" pages --password "$pw" --page 1 "$f" 2> /dev/null | awk '{print $3 "/" $4}' || true)
    if [ -n "$page" ]; then
      step "$name.touch" "$bin/quenzpdf" touch --password "$pw" --again "$page" "$f" "$name.touch.pdf" "$page"
    fi
    step "$name.setinfo" "$bin/quenzpdf" setinfo --password "$pw" "$f" "$name.setinfo.pdf" Title "Byte identity 字节"
    step "$name.sign" "$bin/quenzpdf" sign --password "$pw" --page 1 --rect 100 200 250 260 --name Seal1 \
      --reason "identity" --picture "$picture" --cert "$fixtures/signer/cert.pem" --key "$fixtures/signer/key.pem" \
      "$f" "$name.sign.pdf"
    step "$name.seal" "$bin/seal_pdf" --in "$f" --out "$name.seal.pdf" --picture "$picture" \
      --device DEMO-RSA-0002 --page 1 --x 100 --y 150 --name Seal2 --pin-stdin < <(printf '%s\n' "$pin")
  done
  cd "$root"
}
echo "byte_identity: running $base's build"
run_all "$work/src/build/bin" "$work/before"
echo "byte_identity: running this build"
run_all "$build/bin" "$work/after"

# Messages on standard error may name the temporary paths; they are not
# compared, the exit status and standard output are.
identity_compare '*.stderr'
written=$(find "$work/before" -maxdepth 1 -name '*.pdf' | wc -l)
failed=$(grep -L '^0$' "$work/after"/*.status | wc -l)
echo "byte_identity: $compared results compared ($written PDF files written, $failed steps refused alike), $differ differ"
[ "$differ" -eq 0 ]
