#!/usr/bin/env bash
# The MQTT broker of the mobile key tests: mosquitto 2 on 127.0.0.1 with a
# plain listener and, given a PKI (tests/fixtures/make_pki.sh), a TLS
# listener, each on a free port; one account (password file) whose ACL
# limits it to "mk/#"; no anonymous clients, no persistence, every log type.
#
#   broker.sh start DIR --user NAME --password PASS [--pki PKI [--cert NAME] [--tls-version V]] [--quiet]
#       DIR new or empty; prints "plain PORT" and, with --pki, "tls PORT"
#       (also kept in DIR/ports); the TLS listener serves PKI/NAME.pem and
#       PKI/NAME.key (NAME "server" unless given), only TLS version V
#       ("tlsv1.2", "tlsv1.3") when given; returns once both listen.
#       --quiet logs no line per packet (for floods: a line quotes a whole
#       topic).
#   broker.sh stop DIR       SIGTERM to the broker's pid, SIGKILL after 10 s
#   broker.sh kill DIR       SIGKILL to the broker's pid
#   broker.sh restart DIR    starts the stopped broker again on the same ports
#
# The log stays in DIR/mosquitto.log (and DIR/mosquitto.out) for the
# tests' assertions; the pid is DIR/mosquitto.pid.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR --user NAME --password PASS [--pki PKI [--cert NAME] [--tls-version V]] [--quiet]" >&2
  echo "       $0 stop|kill|restart DIR" >&2
  exit 2
}

[ $# -ge 2 ] || usage
command=$1 dir=$2
shift 2

mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
[ -x "$mosquitto" ] || { echo "$0: mosquitto is missing" >&2; exit 77; }

running() {
  [ -f "$dir/mosquitto.pid" ] && kill -0 "$(cat "$dir/mosquitto.pid")" 2>/dev/null
}

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The bound of the tests' waits (tests/support/test_wait.h), in seconds.
wait_bound=${QUENZ_TEST_WAIT:-120}

launch() {
  [ -f "$dir/mosquitto.conf" ] || { echo "$0: no broker in $dir" >&2; exit 1; }
  if running; then echo "$0: the broker of $dir runs" >&2; exit 1; fi
  # Nothing of the caller's stays open in the broker: a test that reads
  # this script's output must see its end.
  "$mosquitto" -c "$dir/mosquitto.conf" </dev/null >>"$dir/mosquitto.out" 2>&1 &
  echo $! >"$dir/mosquitto.pid"
  local port started=$SECONDS
  for port in $(awk '{print $2}' "$dir/ports"); do
    until listening "$port"; do
      if ! running || [ $((SECONDS - started)) -ge "$wait_bound" ]; then
        if running; then
          echo "$0: the broker does not listen on $port after $((SECONDS - started)) s" >&2
        else
          echo "$0: the broker ended without listening on $port" >&2
        fi
        # What it said: its start-up errors go to the log file it was given.
        cat "$dir/mosquitto.out" >&2 || true
        tail -n 20 "$dir/mosquitto.log" >&2 2>/dev/null || true
        exit 1
      fi
      sleep 0.05
    done
  done
}

stop() {
  local signal=$1
  [ -f "$dir/mosquitto.pid" ] || { echo "$0: no broker pid in $dir" >&2; exit 1; }
  local pid
  pid=$(cat "$dir/mosquitto.pid")
  kill "-$signal" "$pid" 2>/dev/null || return 0
  local tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -eq 200 ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    sleep 0.05
  done
}

case $command in
  start)
    user="" password="" pki="" cert=server tls_version="" quiet=""
    while [ $# -gt 0 ]; do
      case $1 in
        --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
        --password) [ $# -ge 2 ] || usage; password=$2; shift 2 ;;
        --pki) [ $# -ge 2 ] || usage; pki=$(cd "$2" && pwd); shift 2 ;;
        --cert) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
        --tls-version) [ $# -ge 2 ] || usage; tls_version=$2; shift 2 ;;
        --quiet) quiet=1; shift ;;
        *) usage ;;
      esac
    done
    [ -n "$user" ] && [ -n "$password" ] || usage
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
      echo "$0: $dir is not empty" >&2
      exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 0700 "$dir"
    umask 077

    mosquitto_passwd -b -c "$dir/passwd" "$user" "$password"
    printf 'user %s\ntopic readwrite mk/#\n' "$user" >"$dir/acl"

    # Free ports of this moment, taken together so that they differ.
    count=1
    [ -z "$pki" ] || count=2
    read -r -a ports < <(/usr/bin/python3 - "$count" <<'EOF'
import socket, sys
sockets = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
print(" ".join(str(s.getsockname()[1]) for s in sockets))
EOF
)
    {
      echo "plain ${ports[0]}"
      [ -z "$pki" ] || echo "tls ${ports[1]}"
    } >"$dir/ports"

    {
      echo "per_listener_settings false"
      echo "allow_anonymous false"
      echo "password_file $dir/passwd"
      echo "acl_file $dir/acl"
      echo "persistence false"
      echo "log_dest file $dir/mosquitto.log"
      if [ -n "$quiet" ]; then
        printf 'log_type %s\n' error warning notice information
      else
        echo "log_type all"
      fi
      echo "log_timestamp true"
      echo "connection_messages true"
      # As root it would drop to the user mosquitto, who cannot read the
      # test's 0700 directories.
      if [ "$(id -u)" -eq 0 ]; then echo "user root"; fi
      echo "listener ${ports[0]} 127.0.0.1"
      if [ -n "$pki" ]; then
        echo "listener ${ports[1]} 127.0.0.1"
        echo "cafile $pki/ca.pem"
        echo "certfile $pki/$cert.pem"
        echo "keyfile $pki/$cert.key"
        [ -z "$tls_version" ] || echo "tls_version $tls_version"
      fi
    } >"$dir/mosquitto.conf"
    launch
    cat "$dir/ports"
    ;;
  stop) stop TERM ;;
  kill) stop KILL ;;
  restart)
    dir=$(cd "$dir" && pwd)
    launch
    ;;
  *) usage ;;
esac
