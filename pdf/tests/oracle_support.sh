# Sourced by the oracle scripts: a work directory removed at exit, the
# system interpreter (version-manager shims start several processes) and a
# failure count that the checks run in the background add to as well.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=$(command -v /usr/bin/python3 || command -v python3)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); echo "$*" >> "$work/failed"; }

# The failures so far, those of background checks included (a background
# check counts in its own copy of $failures).
all_failures() { if [ -f "$work/failed" ]; then wc -l < "$work/failed"; else echo 0; fi; }

# The password of a fixture: r3 is opened with its user password.
password_of() { [ "$1" = r3 ] && echo user || echo ""; }

# The tool's sign command with the fixtures' signer and picture over one
# rectangle; the caller adds --page, --password and the like.
sign_as_signer() {  # IN OUT [OPTIONS]
  local in=$1 out=$2
  shift 2
  "$tool" sign --rect 100 200 250 260 --picture "$dir/pictures/quad.bmp" \
    --cert "$dir/signer/cert.pem" --key "$dir/signer/key.pem" "$@" "$in" "$out" > /dev/null
}
