# What the byte-identity scripts share (sourced, not run): they build an
# earlier commit beside the current build, run both with the clocks and the
# random device held still, and compare what each run wrote. Used by
# tests/byte_identity.sh and jsonrpc/tests/response_identity.sh.
#
# Before sourcing, the script sets root (the source tree), build (the
# current build directory), base (the commit asked for) and name (the
# prefix of its messages).

# identity_begin: the commit ($commit), the build jobs ($jobs) and a work
# directory ($work) removed at exit. The work directory is under the build
# directory (below /work like the tree itself), so that ccache's base
# directory makes the earlier build hit the shared cache.
identity_begin() {
  jobs=${QUENZ_JOBS:-3}
  commit=$(git -C "$root" rev-parse --verify "$base^{commit}")
  work=$(mktemp -d "$build/${name//_/-}.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# identity_build_earlier TARGET...: the commit's tree in $work/src, built
# in $work/src/build with the current build's type; exits 2 with the log
# when the configuration or the build fails.
identity_build_earlier() {
  local build_type
  echo "$name: building $base ($commit)"
  mkdir -p "$work/src"
  git -C "$root" archive "$commit" | tar -x -C "$work/src"
  [ -d "$root/.cache" ] && ln -s "$root/.cache" "$work/src/.cache"
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  cmake -S "$work/src" -B "$work/src/build" -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 2; }
  cmake --build "$work/src/build" -j "$jobs" --target "$@" > "$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; exit 2; }
}

# identity_demo_store: the demo key devices in QUENZ_SOFTTOKEN_DIR
# ($work/store), made by the current build with a fresh PIN ($pin).
identity_demo_store() {
  export QUENZ_SOFTTOKEN_DIR=$work/store
  mkdir -p "$QUENZ_SOFTTOKEN_DIR"
  pin=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$pin" | "$build/bin/quenz-token" demo-store --pin - > /dev/null
}

# identity_still_shim: $work/still.so, for LD_PRELOAD in every run.
identity_still_shim() {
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
}

# identity_compare [SKIP]: every file of $work/before against its namesake
# in $work/after (those whose names match the pattern SKIP passed over),
# and every file only the after run wrote; prints a line for each
# difference and sets compared and differ.
identity_compare() {
  local skip=${1:-} before after
  differ=0 compared=0
  for before in "$work/before"/*; do
    if [ -n "$skip" ]; then
      case $before in $skip) continue ;; esac
    fi
    after=$work/after/$(basename "$before")
    compared=$((compared + 1))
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
}
