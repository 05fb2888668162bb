#!/usr/bin/env bash
# A directory server for the LDAP client's tests: slapd with a database of
# its own in DIR, on loopback.
#
#   slapd_fixture.sh start DIR [--port N] [--sizelimit N] [--lifetime SECONDS]
#   slapd_fixture.sh stop DIR
#
# start writes DIR/slapd.conf (core, cosine and inetorgperson schemas,
# back_mdb, suffix dc=test,dc=local, a root DN with a password; anonymous
# users may authenticate against userPassword and read everything else; with
# --sizelimit a server-wide size limit), loads DIR/data.ldif with slapadd,
# and starts `slapd -d stats` on ldap://127.0.0.1:PORT/ in the background
# under `timeout` (default lifetime 600 s, so a test that dies leaves no
# server for long). Without --port it takes a free port (another one if it
# was taken meanwhile). Its log goes to DIR/slapd.log. Once slapd answers a
# search, the port is written to DIR/port and printed as "PORT <n>".
#
# The directory (every user password is in DIR/passwords for the tests):
#   dc=test,dc=local
#     cn=a*b           three mail values, a 10-byte description
#     cn=reader        userPassword READER_PASSWORD
#     cn=plain         no password, a description in Chinese
#     ou=unit          organisational unit
#       cn=child1
#       cn=child2
#       ou=deeper
#         cn=grandchild
#
# stop ends the slapd whose pid file is in DIR and waits until it is gone.
set -euo pipefail

ROOT_DN="cn=admin,dc=test,dc=local"
ROOT_PASSWORD="root-secret-7"
READER_PASSWORD="reader-secret-1"

usage() {
  echo "usage: $0 start DIR [--port N] [--sizelimit N] [--lifetime SECONDS] | stop DIR" >&2
  exit 2
}

find_slapd() {
  for p in slapd /usr/sbin/slapd; do
    if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return; fi
  done
  echo "slapd_fixture: slapd is not installed" >&2
  exit 1
}

free_port() {
  /usr/bin/python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

write_config() {
  local dir=$1 sizelimit=$2 root_hash
  root_hash=$(slappasswd -s "$ROOT_PASSWORD")
  {
    echo "include /etc/ldap/schema/core.schema"
    echo "include /etc/ldap/schema/cosine.schema"
    echo "include /etc/ldap/schema/inetorgperson.schema"
    echo "pidfile $dir/slapd.pid"
    echo "argsfile $dir/slapd.args"
    echo "modulepath /usr/lib/ldap"
    echo "moduleload back_mdb"
    if [ -n "$sizelimit" ]; then echo "sizelimit $sizelimit"; fi
    echo "access to attrs=userPassword by anonymous auth by * none"
    echo "access to * by * read"
    echo "database mdb"
    echo "maxsize 16777216"
    echo "suffix \"dc=test,dc=local\""
    echo "rootdn \"$ROOT_DN\""
    echo "rootpw $root_hash"
    echo "directory $dir/db"
  } >"$dir/slapd.conf"
}

write_data() {
  local dir=$1 reader_hash
  reader_hash=$(slappasswd -s "$READER_PASSWORD")
  cat >"$dir/data.ldif" <<LDIF
dn: dc=test,dc=local
objectClass: dcObject
objectClass: organization
dc: test
o: Test

dn: cn=a*b,dc=test,dc=local
objectClass: inetOrgPerson
cn: a*b
sn: Star
description: ten bytes!
mail: first@test.local
mail: second@test.local
mail: third@test.local

dn: cn=reader,dc=test,dc=local
objectClass: inetOrgPerson
cn: reader
sn: Reader
userPassword: $reader_hash

dn: cn=plain,dc=test,dc=local
objectClass: inetOrgPerson
cn: plain
sn: Plain
description: 普通用户

dn: ou=unit,dc=test,dc=local
objectClass: organizationalUnit
ou: unit

dn: cn=child1,ou=unit,dc=test,dc=local
objectClass: inetOrgPerson
cn: child1
sn: One

dn: cn=child2,ou=unit,dc=test,dc=local
objectClass: inetOrgPerson
cn: child2
sn: Two

dn: ou=deeper,ou=unit,dc=test,dc=local
objectClass: organizationalUnit
ou: deeper

dn: cn=grandchild,ou=deeper,ou=unit,dc=test,dc=local
objectClass: inetOrgPerson
cn: grandchild
sn: Three
LDIF
  {
    echo "root $ROOT_DN $ROOT_PASSWORD"
    echo "reader cn=reader,dc=test,dc=local $READER_PASSWORD"
  } >"$dir/passwords"
}

# Waits until slapd (pid $2, the timeout wrapper) answers on port $3: 0, or
# 1 when it ended (the port was taken, or it failed; see the log).
wait_ready() {
  local dir=$1 pid=$2 port=$3 i
  for i in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    if LDAPNOINIT=1 ldapsearch -x -H "ldap://127.0.0.1:$port/" -b "" -s base -o nettimeout=2 \
      "(objectClass=*)" namingContexts >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

start() {
  local dir=$1
  shift
  local port="" sizelimit="" lifetime=600
  while [ $# -gt 0 ]; do
    case $1 in
      --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
      --sizelimit) [ $# -ge 2 ] || usage; sizelimit=$2; shift 2 ;;
      --lifetime) [ $# -ge 2 ] || usage; lifetime=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  local slapd
  slapd=$(find_slapd)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  rm -rf "$dir/db" "$dir/slapd.pid" "$dir/port"
  mkdir -p "$dir/db"
  write_config "$dir" "$sizelimit"
  write_data "$dir"
  "${slapd%slapd}slapadd" -q -f "$dir/slapd.conf" -l "$dir/data.ldif" >"$dir/slapadd.log" 2>&1 || {
    cat "$dir/slapadd.log" >&2
    exit 1
  }

  local attempt chosen pid
  for attempt in 1 2 3 4 5; do
    chosen=${port:-$(free_port)}
    timeout --signal=TERM "$lifetime" "$slapd" -d stats -f "$dir/slapd.conf" \
      -h "ldap://127.0.0.1:$chosen/" >>"$dir/slapd.log" 2>&1 </dev/null &
    pid=$!
    if wait_ready "$dir" "$pid" "$chosen"; then
      echo "$chosen" >"$dir/port"
      echo "PORT $chosen"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # A fixed port that does not work will not work on the next try either.
    [ -z "$port" ] || break
  done
  echo "slapd_fixture: slapd did not start; its log:" >&2
  cat "$dir/slapd.log" >&2
  exit 1
}

stop() {
  local dir=$1 pid i
  [ -f "$dir/slapd.pid" ] || return 0
  pid=$(cat "$dir/slapd.pid")
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

[ $# -ge 2 ] || usage
case $1 in
  start) start "${@:2}" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
