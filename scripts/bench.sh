#!/usr/bin/env bash
# Sealing and verifying beside the tools a user would pick instead, on the
# same files in the same run: our seal_pdf and verify_pdf (RSA and SM2),
# mutool sign, pdfsig, and the floors cp + openssl dgst (with and without
# sync); walking every page (quenzpdf pages, pdfinfo -l, mutool pages);
# searching the text (quenzpdf search, pdftotext, mutool draw -F stext);
# 30 successive seals of one document and verifying it. Runs are
# interleaved (round after round over every command; the seals' order
# turns by one each round), each round starts with its files read into the
# page cache, and the table shows
# medians, peak RSS (/usr/bin/time -f %M), ratios and the targets. Never
# run by CI except as a smoke run (--smoke) that only catches crashes.
#
#   scripts/bench.sh [--dir DIR] [--rounds N] [--big-rounds N] [--inputs LIST] [--series N]
#                    [--build DIR] [--keep] [--smoke]
#
#   --dir DIR       work directory (default: a new one under $TMPDIR or /tmp;
#                   the 1 GB input needs about 3.5 GB free there)
#   --rounds N      rounds over the small inputs (default 7)
#   --big-rounds N  rounds over the 1 GB input (default 3)
#   --inputs LIST   of images55,images1g,text5k,aes5k,strings10k (default: all)
#   --series N      successive seals of the 55 MB input (default 30; 0: none)
#   --build DIR     the build to measure (default: build/ of this checkout)
#   --keep          keep the work directory (inputs, outputs, runs.tsv)
#   --smoke         tiny inputs, one round, three successive seals
#
# Inputs are made at bench time: pages of random-noise JPEGs (100 pages,
# about 55 MB and 1 GB), 5,000 pages of text through ps2pdf and qpdf
# --object-streams=generate, that file with qpdf --encrypt (AES-128), and
# one page of 10,000 strings shown in one text object (searched only).
# Our key devices are one-seal stores (tests/fixtures/one_seal_store.sh);
# the peers sign with an RSA 2048 key of their own, from a PKCS#12 file
# (mutool, on a field made beforehand with quenzpdf addfield) or an NSS
# database made with certutil and pk12util (pdfsig).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
dir=
rounds=7
big_rounds=3
inputs=images55,images1g,text5k,aes5k,strings10k
series=30
keep=0
smoke=0
while [ $# -gt 0 ]; do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --big-rounds) big_rounds=$2; shift 2 ;;
    --inputs) inputs=$2; shift 2 ;;
    --series) series=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --keep) keep=1; shift ;;
    --smoke) smoke=1; shift ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
done
if [ $smoke -eq 1 ]; then
  rounds=1 big_rounds=1 series=3 inputs=images55,text5k,aes5k,strings10k
fi

bin=$build/bin
for program in seal_pdf verify_pdf quenzpdf quenz-token stamp_cli; do
  [ -x "$bin/$program" ] || { echo "bench: $bin/$program is missing (build first)" >&2; exit 1; }
done
for tool in mutool pdfsig pdfinfo pdftotext qpdf ps2pdf convert certutil pk12util openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/apt-packages.txt)" >&2; exit 1; }
done
if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quenz-bench.XXXXXX")
else
  mkdir -p "$dir"
fi
dir=$(cd "$dir" && pwd)
[ $keep -eq 1 ] || trap 'rm -rf "$dir"' EXIT
case ",$inputs," in
  *,images1g,*)
    free_kb=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
    if [ "$free_kb" -lt $((3600 * 1024)) ]; then
      echo "bench: the 1 GB input needs about 3.5 GB free in $dir ($((free_kb / 1024)) MB free)" >&2
      exit 1
    fi ;;
esac
export LC_ALL=C.UTF-8 TZ=UTC
unset QUENZ_STUB_NOW QUENZ_STUB_FAULTS QUENZ_TRUST_DIR
helper=$root/bench/bench_inputs.py
runs=$dir/runs.tsv
: >"$runs"

machine() {
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), " \
    "$(free -g | awk '/^Mem:/ { print $2 }') GB memory, kernel $(uname -r)"
  echo "work directory: $dir on $(df -PT "$dir" | awk 'NR == 2 { print $2 }')"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg) ($1)"
}
machine "before"

# ---- keys ------------------------------------------------------------------
keys=$dir/keys
mkdir -p "$keys"
QUENZ_BUILD_DIR=$build "$root/tests/fixtures/one_seal_store.sh" "$keys/rsa" rsa >/dev/null
QUENZ_BUILD_DIR=$build "$root/tests/fixtures/one_seal_store.sh" "$keys/sm2" sm2 >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/peer.key" -out "$keys/peer.pem" -days 30 \
  -subj "/CN=Bench Signer" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/peer.key" -in "$keys/peer.pem" -out "$keys/peer.p12" -passout pass:bench \
  -name bench
mkdir -p "$keys/nss"
certutil -N -d "sql:$keys/nss" --empty-password
pk12util -i "$keys/peer.p12" -d "sql:$keys/nss" -W bench >/dev/null

# ---- inputs ----------------------------------------------------------------
in=$dir/inputs
mkdir -p "$in"
# JPEGs of random noise (which no filter shrinks), four of them taken in
# turn: 100 pages of about 0.55 MB or 10 MB.
image_input() { # name pages side
  local name=$1 pages=$2 side=$3 jpegs=()
  for i in 1 2 3 4; do
    convert -size "${side}x$side" xc: +noise Random -quality 90 "$in/$name-$i.jpg"
    jpegs+=("$in/$name-$i.jpg")
  done
  python3 "$helper" image-pdf "$in/$name.pdf" "$pages" "${jpegs[@]}"
  rm -f "${jpegs[@]}"
}
text_input() { # name pages
  python3 "$helper" text-ps "$in/$1.ps" "$2"
  ps2pdf "$in/$1.ps" "$in/$1.plain.pdf"
  qpdf --object-streams=generate "$in/$1.plain.pdf" "$in/$1.pdf"
  rm -f "$in/$1.ps" "$in/$1.plain.pdf"
}
pages_of() { case $1 in images*) echo 100 ;; *) [ $smoke -eq 1 ] && echo 20 || echo 5000 ;; esac; }
for name in ${inputs//,/ }; do
  case $name in
    images55) if [ $smoke -eq 1 ]; then image_input images55 3 64; else image_input images55 100 580; fi ;;
    images1g) image_input images1g 100 2480 ;;
    text5k) text_input text5k "$(pages_of text5k)" ;;
    aes5k)
      [ -e "$in/text5k.pdf" ] || text_input text5k "$(pages_of text5k)"
      qpdf --encrypt "" owner 128 --use-aes=y -- "$in/text5k.pdf" "$in/aes5k.pdf" ;;
    strings10k) python3 "$helper" shown-strings "$in/strings10k.pdf" 10000 ;;
    *) echo "bench: no input $name" >&2; exit 2 ;;
  esac
done

# ---- one timed run -----------------------------------------------------------
size_of() { stat -c %s "$1"; }
# timed INPUT OPERATION TOOL SIZE COMMAND...: one run, its wall time and
# peak RSS appended to runs.tsv. A failing command ends the bench.
timed() {
  local name=$1 operation=$2 tool=$3 size=$4
  shift 4
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$dir/rss" "$@" >"$dir/out.txt" 2>"$dir/err.txt"; then
    echo "bench: $name $operation $tool failed: $*" >&2
    cat "$dir/out.txt" "$dir/err.txt" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$operation" "$tool" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" "$(tail -n1 "$dir/rss")" "$size" >>"$runs"
}
printf '123456\n' >"$keys/pin"
# Our programs with the key store of key set `alg` in the environment and
# the PIN on standard input. Words after the arguments go in front of the
# program (timed and its fields): the timed runs start our programs
# themselves, as the peers' are, since a shell around them would add its
# own start to every one of our times.
seal_ours() { # alg in out [timed name operation tool size]
  local alg=$1 input=$2 output=$3
  shift 3
  QUENZ_SOFTTOKEN_DIR=$keys/$alg "$@" "$bin/seal_pdf" --in "$input" --out "$output" --picture "$keys/$alg/seal.bmp" \
    --cert "$keys/$alg/devices/QZ-ONE-0001/keys/0/certs/0.der" --pin-stdin <"$keys/pin"
}
verify_ours() { # alg file [timed name operation tool size]
  local alg=$1 file=$2
  shift 2
  QUENZ_SOFTTOKEN_DIR=$keys/$alg "$@" "$bin/verify_pdf" "$file"
}

# Per input: our sealed documents for the verifications, the input with a
# field for mutool, and one run of each to check that everything works.
for name in ${inputs//,/ }; do
  case $name in strings*) continue ;; esac
  f=$in/$name.pdf
  seal_ours rsa "$f" "$in/$name.rsa.pdf" >/dev/null
  seal_ours sm2 "$f" "$in/$name.sm2.pdf" >/dev/null
  verify_ours rsa "$in/$name.rsa.pdf" >/dev/null
  verify_ours sm2 "$in/$name.sm2.pdf" >/dev/null
  "$bin/quenzpdf" addfield --page 1 --rect 100 100 219 219 --name Bench "$f" "$in/$name.field.pdf" >/dev/null
done

# The keyword is in every line of the text pages (300,000 matches over
# 5,000 pages, each printed) and once among the shown strings; pdftotext
# and mutool write all the text they find to a file.
search_round() { # name file size
  timed "$1" search ours "$3" "$bin/quenzpdf" search "$2" "$(case $1 in strings*) echo sealed ;; *) echo dozen ;; esac)"
  timed "$1" search pdftotext "$3" pdftotext "$2" "$dir/search.txt"
  timed "$1" search mutool "$3" mutool draw -q -F stext -o "$dir/search.stext" "$2"
  rm -f "$dir/search.txt" "$dir/search.stext"
}

# Reads files whole, untimed, so that every tool finds them in the page
# cache: a machine that pages out cold memory (proactive reclaim) would
# otherwise bill re-reading the input from disk to whichever command of a
# round comes first, always the same one.
warm() {
  local file
  for file in "$@"; do
    if [ -e "$file" ]; then cat "$file" >/dev/null; fi
  done
}

# One of the eight ways of sealing (or its floor) an input, by number.
seal_step() { # number name file out size
  local name=$2 f=$3 out=$4 size=$5 md=sha256
  if [ "$1" -ge 6 ]; then md=sm3; fi
  case $1 in
    0) seal_ours rsa "$f" "$out" timed "$name" seal ours-rsa "$size" ;;
    1) timed "$name" seal mutool "$size" mutool sign -s "$keys/peer.p12" -P bench -o "$out" "$in/$name.field.pdf" ;;
    2) seal_ours sm2 "$f" "$out" timed "$name" seal ours-sm2 "$size" ;;
    3) timed "$name" seal pdfsig "$size" pdfsig -nssdir "sql:$keys/nss" -add-signature -nick bench "$f" "$out" ;;
    4 | 6) timed "$name" seal "cp+$md" "$size" bash -c 'cp "$1" "$2" && openssl dgst -'$md' "$2"' _ "$f" "$out" ;;
    5 | 7)
      timed "$name" seal "cp+sync+$md" "$size" bash -c 'cp "$1" "$2" && sync "$2" && openssl dgst -'$md' "$2"' _ "$f" "$out" ;;
  esac
  rm -f "$out"
}

one_round() { # name round
  local name=$1 f=$in/$1.pdf out=$dir/out.pdf
  local size step
  size=$(size_of "$f")
  warm "$f" "$in/$name.field.pdf" "$in/$name.rsa.pdf" "$in/$name.sm2.pdf"
  case $name in strings*) search_round "$name" "$f" "$size"; return ;; esac
  # The order turns by one each round: the first seal of a round can meet
  # a machine still busy with what came before (on the bench's virtual
  # machine, a gigabyte written to fresh page cache at a third of the
  # usual speed), and no tool should always be the one that does.
  for ((step = 0; step < 8; ++step)); do
    seal_step $(((step + $2 - 1) % 8)) "$name" "$f" "$out" "$size"
  done
  verify_ours rsa "$in/$name.rsa.pdf" timed "$name" verify ours-rsa "$size"
  timed "$name" verify mutool "$size" mutool sign -v "$in/$name.rsa.pdf"
  verify_ours sm2 "$in/$name.sm2.pdf" timed "$name" verify ours-sm2 "$size"
  timed "$name" verify pdfsig "$size" pdfsig -nssdir "sql:$keys/nss" -nocert "$in/$name.rsa.pdf"
  timed "$name" verify sha256 "$size" openssl dgst -sha256 "$f"
  timed "$name" verify sm3 "$size" openssl dgst -sm3 "$f"
  case $name in
    images*) ;;
    *)
      local pages
      pages=$(pages_of "$name")
      timed "$name" pages ours "$size" "$bin/quenzpdf" pages "$f"
      timed "$name" pages pdfinfo "$size" pdfinfo -l "$pages" "$f"
      timed "$name" pages mutool "$size" mutool pages "$f"
      search_round "$name" "$f" "$size" ;;
  esac
}

for ((round = 1; round <= rounds; ++round)); do
  for name in ${inputs//,/ }; do
    if [ "$name" = images1g ] && [ $round -gt "$big_rounds" ]; then continue; fi
    one_round "$name" "$round"
  done
  echo "round $round of $rounds done" >&2
done

# ---- successive seals --------------------------------------------------------
if [ "$series" -gt 0 ] && [ -e "$in/images55.pdf" ]; then
  doc=$in/images55.pdf
  for ((n = 1; n <= series; ++n)); do
    next=$dir/series-$n.pdf
    seal_ours rsa "$doc" "$next" timed series seal "n=$n" "$(size_of "$doc")"
    [ "$doc" = "$in/images55.pdf" ] || rm -f "$doc"
    doc=$next
  done
  warm "$in/images55.rsa.pdf" "$doc"
  for ((round = 1; round <= rounds; ++round)); do
    verify_ours rsa "$in/images55.rsa.pdf" timed series verify "one seal" "$(size_of "$in/images55.rsa.pdf")"
    verify_ours rsa "$doc" timed series verify "all seals" "$(size_of "$doc")"
  done
  rm -f "$doc"
fi

echo
machine "after"
python3 "$helper" table "$runs"
