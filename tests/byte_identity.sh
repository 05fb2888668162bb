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
jobs=${QUENZ_JOBS:-3}
for t in quenzpdf seal_pdf quenz-token; do
  [ -x "$build/bin/$t" ] || { echo "byte_identity: $build/bin/$t is missing; run scripts/setup.sh" >&2; exit 2; }
done
commit=$(git -C "$root" rev-parse --verify "$base^{commit}")

# Under the build directory (below /work like the tree itself), so that
# ccache's base directory makes the earlier build hit the shared cache.
work=$(mktemp -d "$build/byte-identity.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- the earlier build ------------------------------------------------------------
echo "byte_identity: building $base ($commit)"
mkdir -p "$work/src"
git -C "$root" archive "$commit" | tar -x -C "$work/src"
[ -d "$root/.cache" ] && ln -s "$root/.cache" "$work/src/.cache"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
cmake -S "$work/src" -B "$work/src/build" -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 2; }
cmake --build "$work/src/build" -j "$jobs" --target quenzpdf seal_pdf > "$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; exit 2; }

# ---- fixtures, signer store, determinism --------------------------------------------
fixtures=$build/pdf/tests/fixtures
if [ ! -f "$fixtures/plain.pdf" ] || [ ! -f "$fixtures/signer/key.pem" ]; then
  fixtures=$work/fixtures
  "$root/pdf/tests/make_fixtures.sh" "$fixtures" > /dev/null
fi
picture=$fixtures/pictures/quad.bmp

export QUENZ_SOFTTOKEN_DIR=$work/store
mkdir -p "$QUENZ_SOFTTOKEN_DIR" "$work/no_log_config"
pin=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$pin" | "$build/bin/quenz-token" demo-store --pin - > /dev/null
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/no_log_config
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_SOFTTOKEN_SELECT=
export QUENZ_STUB_NOW=20240102030405Z

cat > "$work/still.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

/* The clocks stand still at one moment, and /dev/urandom reads one fixed
   stream from its start at each opening. */
static const time_t moment = 1704164645; /* 2024-01-02 03:04:05 UTC */

time_t time(time_t* t) {
  if (t) *t = moment;
  return moment;
}
int clock_gettime(clockid_t id, struct timespec* ts) {
  static int (*next)(clockid_t, struct timespec*);
  if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) {
    ts->tv_sec = moment;
    ts->tv_nsec = 0;
    return 0;
  }
  if (!next) next = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return next(id, ts);
}
int gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  tv->tv_sec = moment;
  tv->tv_usec = 0;
  return 0;
}

static unsigned char stream[1 << 16];
static FILE* fixed_stream(void) {
  unsigned x = 2463534242u;
  for (size_t i = 0; i < sizeof stream; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    stream[i] = (unsigned char)x;
  }
  return fmemopen(stream, sizeof stream, "rb");
}
FILE* fopen(const char* path, const char* mode) {
  static FILE* (*next)(const char*, const char*);
  if (path && strcmp(path, "/dev/urandom") == 0) return fixed_stream();
  if (!next) next = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  return next(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*next)(const char*, const char*);
  if (path && strcmp(path, "/dev/urandom") == 0) return fixed_stream();
  if (!next) next = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  return next(path, mode);
}
C
cc -shared -fPIC -O1 -o "$work/still.so" "$work/still.c" -ldl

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
differ=0 compared=0 written=0
for before in "$work/before"/*; do
  case $before in *.stderr) continue ;; esac
  after=$work/after/$(basename "$before")
  compared=$((compared + 1))
  case $before in *.pdf) written=$((written + 1)) ;; esac
  if [ ! -e "$after" ]; then
    echo "DIFFERS: $(basename "$before") is missing from this build's run"
    differ=$((differ + 1))
  elif ! cmp -s "$before" "$after"; then
    echo "DIFFERS: $(basename "$before"): $(cmp "$before" "$after" 2>&1 | head -1)"
    differ=$((differ + 1))
  fi
done
for after in "$work/after"/*; do
  [ -e "$work/before/$(basename "$after")" ] || { echo "DIFFERS: $(basename "$after") is new"; differ=$((differ + 1)); }
done
failed=$(grep -L '^0$' "$work/after"/*.status | wc -l)
echo "byte_identity: $compared results compared ($written PDF files written, $failed steps refused alike), $differ differ"
[ "$differ" -eq 0 ]
