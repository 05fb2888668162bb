#!/usr/bin/env bash
# Where the PIN goes when the cryptographic library asks for it, traced by
# strace: sealing with a key device that needs a PIN, no PIN given, a
# scripted PIN entry program answering a wrong PIN and then the right one.
# Every program started (arguments and environment: execve with -v) and
# every write of every process is in the trace; each PIN must appear in
# exactly one write, the PIN entry program's own answer on its socket, and
# nowhere else: not in an argument, the environment, another process's
# writes (the engine's log among them), nor in the log directory.
#
#   trace_pin_prompt.sh SEAL_PDF QUENZ_TOKEN PINENTRY_DOUBLE WORK_DIR
#
# Exit status 77 (skipped) where strace is missing or may not trace.
set -euo pipefail
seal=$1 token=$2 double=$3 work=$4
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "strace may not trace here"; exit 77; }
rm -rf "$work"
mkdir -p "$work/store" "$work/config/log"
work=$(cd "$work" && pwd)

right=Pin-4d7e91-Right wrong=Pin-4d7e91-Wrong
export QUENZ_SOFTTOKEN_DIR=$work/store LANG=C.UTF-8 LC_ALL=C.UTF-8
export QUENZ_TRUST_DIR= QUENZ_STUB_FAULTS= QUENZ_STUB_NOW= QUENZ_SOFTTOKEN_SELECT=
"$token" init >/dev/null
"$token" create-ca --out "$work/ca" --alg rsa2048 --subject "/C=CN/O=测试单位/CN=测试 CA" --install-trust >/dev/null
printf '%s\n' "$right" | "$token" create-device --serial QZ-PIN-0007 --label "PIN token" --type 2 \
  --sign-requires-pin --pin - >/dev/null
key=$("$token" gen-key --device QZ-PIN-0007 --alg rsa2048 --usage sign | tr -dc '0-9')
"$token" issue-cert --device QZ-PIN-0007 --key "$key" --ca "$work/ca" --subject "/C=CN/O=测试单位/CN=李四" \
  --usage sign >/dev/null
"$token" make-picture --format gif89a --px 60 --out "$work/seal.gif" >/dev/null
cat > "$work/sample.ps" <<'PS'
%!PS
<< /PageSize [595 842] >> setpagedevice
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/sample.pdf" "$work/sample.ps"

# The engine's log at VERBOSE, where a careless line would show a PIN.
printf '{"quenz_app_seal": {"Enabled": true, "Level": 5, "Path": "%s/config/log/"}}\n' "$work" \
  > "$work/config/AppSealLogConfig.json"
export QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/config
printf '%s\n%s\n' "$wrong" "$right" > "$work/answers"
export DISPLAY=:47 QUENZ_PINENTRY=$double PINENTRY_DOUBLE_ANSWERS=$work/answers PINENTRY_DOUBLE_LOG=$work/asked
# LeakSanitizer cannot run under ptrace; a sanitizer build checks leaks
# in its other tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
strace -f -v -s 65536 -e trace=execve,write -o "$work/trace" \
  "$seal" --in "$work/sample.pdf" --out "$work/sealed.pdf" --picture "$work/seal.gif" --device QZ-PIN-0007 \
  > "$work/seal.out"
qpdf --check "$work/sealed.pdf" >/dev/null
pdfsig "$work/sealed.pdf" | grep -q "Signature is Valid" || { echo "the seal does not verify" >&2; exit 1; }
[ "$(grep -c '^GETPIN$' "$work/asked")" -eq 2 ] || { echo "not asked twice" >&2; exit 1; }
grep -q "^SETDESC Unable to verify password, because: PIN incorrect, you can retry 5 more times." "$work/asked" \
  || { echo "the second question does not say the tries left" >&2; exit 1; }

# The PIN entry program's processes: the double, whatever it runs.
doubles=$(grep -F "execve(\"$double\"" "$work/trace" | awk '{print $1}' | sort -u)
[ -n "$doubles" ] || { echo "the PIN entry program never ran" >&2; exit 1; }
for pin in "$right" "$wrong"; do
  hits=$(grep -F -- "$pin" "$work/trace" || true)
  count=$(printf '%s\n' "$hits" | grep -c . || true)
  if [ "$count" -ne 1 ]; then
    echo "the PIN $pin appears $count times in the trace:" >&2
    printf '%s\n' "$hits" >&2
    exit 1
  fi
  pid=$(printf '%s\n' "$hits" | awk '{print $1}')
  case $hits in
    *"write(1, \"D $pin\\n\""*) ;;
    *) echo "the PIN $pin is written other than as the program's answer: $hits" >&2; exit 1 ;;
  esac
  printf '%s\n' "$doubles" | grep -qx -- "$pid" || { echo "the PIN $pin is written by $pid, not the program" >&2; exit 1; }
  if grep -rqF -- "$pin" "$work/config/log" "$work/asked" "$work/seal.out"; then
    echo "the PIN $pin is in a log" >&2
    exit 1
  fi
done
echo "each PIN crossed the program's socket once and went nowhere else"
