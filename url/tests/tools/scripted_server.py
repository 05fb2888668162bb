#!/usr/bin/python3
"""A scripted peer for the network library's tests (standard library only).

    scripted_server.py [--host 127.0.0.1|::1] [--udp] [--connections N]
                       [--time-limit SECONDS] [--record DIR]
                       [--tls-cert PEM --tls-key PEM [--tls-version 1.2|1.3]]
                       (--script JSON | --script-file FILE)

Listens on the host (default 127.0.0.1) on an ephemeral port and prints
"PORT <n>" as its first line of standard output once it listens. Each TCP
connection runs the script in its own thread; the server ends after N
connections have run their scripts (default 1), or at the wall-clock limit
(default 30 s, exit status 3), whichever comes first.

The script is a JSON list of steps run in order; a list of such lists gives
connection i the script i (the last one for every later connection). Steps:

    {"send": "text"}            sends UTF-8 text ("send_hex": "0d0a" for bytes);
                                "delay": seconds to wait first; "trickle":
                                seconds to wait before each byte, sent
                                alone; "repeat": n sends the bytes n times
                                over
    {"sleep": seconds}          stays silent
    {"recv": n}                 reads n bytes (less when the peer closes)
    {"recv_until": "text"}      reads up to and including the text
    {"recv_request": true}      reads an HTTP request: its head and as many
                                bytes of body as its Content-Length says
    {"recv_all": true}          reads until the peer closes
    {"recv_tlv": n}             reads n BER elements (tag, length, content:
                                one LDAP message each)
    {"shutdown": "write"}       half-closes ("read" and "both" too)
    {"close": true}             closes; with "reset": true as a TCP reset
                                (SO_LINGER 0), so the peer's next write fails
    {"handshake": true}         TLS mode: the server side of the handshake
    {"unwrap": true}            TLS mode: sends the TLS close alert, then
                                goes on without TLS

Reading steps take their bytes in order: what one read brought beyond the
text of a "recv_until" stays for the next step.

A connection whose script ends without "close" is closed after it, and so
is one whose peer goes while a step sends or reads. What a
connection received is written to DIR/conn-<i>.bin (i from 0, in the order
of acceptance) when it ends.

With --tls-cert (the certificate, then the chain it sends, in PEM) and
--tls-key every connection speaks TLS: the handshake runs where the script
has a "handshake" step, else before its first step; steps before it see the
connection without TLS, so [{"sleep": 5}, {"handshake": true}] is a server
that stays silent during the handshake. --tls-version allows that version
only. The server name a client sends (SNI) is written to DIR/sni-<i>.txt;
the file is missing when the client sent none.

With --udp the server echoes every datagram back to its sender, records
datagram i as DIR/dgram-<i>.bin, and ends after N datagrams.
"""

import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time


def parse_args():
    parser = argparse.ArgumentParser(description="A scripted TCP or UDP peer for tests.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--udp", action="store_true")
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--time-limit", type=float, default=30.0)
    parser.add_argument("--record")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--tls-version", choices=["1.2", "1.3"])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--script")
    group.add_argument("--script-file")
    return parser.parse_args()


def load_script(args):
    if args.script_file:
        with open(args.script_file, encoding="utf-8") as f:
            script = json.load(f)
    else:
        script = json.loads(args.script or "[]")
    if not isinstance(script, list):
        raise SystemExit("scripted_server: the script is not a list")
    # One script for every connection, or one per connection.
    if script and all(isinstance(s, list) for s in script):
        return script
    return [script]


def family_of(host):
    return socket.AF_INET6 if ":" in host else socket.AF_INET


def record(directory, name, data):
    if directory:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


class Received:
    """What a connection brought, and how much of it the steps took."""

    def __init__(self):
        self.data = bytearray()
        self.taken = 0

    def more(self, conn, limit=65536):
        chunk = conn.recv(limit)
        self.data.extend(chunk)
        return len(chunk)

    def take(self, conn, n):
        wanted = self.taken + n
        while len(self.data) < wanted:
            if self.more(conn, wanted - len(self.data)) == 0:
                break
        self.taken = min(wanted, len(self.data))

    def take_until(self, conn, marker):
        while True:
            at = self.data.find(marker, self.taken)
            if at >= 0:
                self.taken = at + len(marker)
                return True
            if self.more(conn) == 0:
                self.taken = len(self.data)
                return False


def take_exactly(conn, received, n):
    """Takes n more bytes; False when the peer closes first."""
    wanted = received.taken + n
    received.take(conn, n)
    return received.taken == wanted


def recv_tlv(conn, received):
    """Takes one BER element (one-byte tag, definite length); False when the
    peer closes first."""
    start = received.taken
    if not take_exactly(conn, received, 2):
        return False
    first = received.data[start + 1]
    if first & 0x80:
        count = first & 0x7F
        if not take_exactly(conn, received, count):
            return False
        length = int.from_bytes(received.data[start + 2:start + 2 + count], "big")
    else:
        length = first
    return take_exactly(conn, received, length)


def content_length(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip() or b"0")
    return 0


class Connection:
    """One accepted connection: its socket (wrapped once the TLS handshake
    has run), what it received, and the server name its client sent."""

    def __init__(self, sock, tls_context):
        self.sock = sock
        self.tls_context = tls_context
        self.received = Received()
        self.server_name = None

    def handshake(self):
        self.sock = self.tls_context.wrap_socket(self.sock, server_side=True, do_handshake_on_connect=False)
        try:
            self.sock.do_handshake()
        finally:
            # Kept even when the handshake fails after the client's hello.
            self.server_name = getattr(self.sock, "quenz_server_name", None)


def send_bytes(conn, data, step):
    """Sends data as the step says: at once, a byte at a time ("trickle"),
    or many times over ("repeat")."""
    if "trickle" in step:
        for i in range(len(data)):
            time.sleep(float(step["trickle"]))
            conn.sendall(data[i:i + 1])
    elif "repeat" in step:
        count = int(step["repeat"])
        # Blocks of about 64 KiB, so that a million small messages go out
        # quickly.
        per_block = max(1, 65536 // max(1, len(data)))
        block = data * per_block
        while count >= per_block:
            conn.sendall(block)
            count -= per_block
        conn.sendall(data * count)
    else:
        conn.sendall(data)


def run_step(c, step):
    """Runs one step; False when the connection is closed by it."""
    conn = c.sock
    received = c.received
    if "delay" in step:
        time.sleep(float(step["delay"]))
    if "send" in step:
        send_bytes(conn, step["send"].encode("utf-8"), step)
    elif "send_hex" in step:
        send_bytes(conn, bytes.fromhex(step["send_hex"]), step)
    elif "sleep" in step:
        time.sleep(float(step["sleep"]))
    elif "recv" in step:
        received.take(conn, int(step["recv"]))
    elif "recv_until" in step:
        received.take_until(conn, step["recv_until"].encode("utf-8"))
    elif "recv_request" in step:
        start = received.taken
        if received.take_until(conn, b"\r\n\r\n"):
            received.take(conn, content_length(bytes(received.data[start:received.taken])))
    elif "recv_tlv" in step:
        for _ in range(int(step["recv_tlv"])):
            if not recv_tlv(conn, received):
                break
    elif "recv_all" in step:
        while received.more(conn) > 0:
            pass
        received.taken = len(received.data)
    elif "shutdown" in step:
        how = {"read": socket.SHUT_RD, "write": socket.SHUT_WR, "both": socket.SHUT_RDWR}[step["shutdown"]]
        conn.shutdown(how)
    elif "close" in step:
        if step.get("reset"):
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        return False
    elif "handshake" in step:
        if c.tls_context is None:
            raise ValueError("a handshake step needs --tls-cert")
        c.handshake()
    elif "unwrap" in step:
        c.sock = conn.unwrap()
    elif step.get("delay") is None:
        raise ValueError("unknown step %r" % (step,))
    return True


def serve_connection(conn, index, script, directory, tls_context):
    c = Connection(conn, tls_context)
    if tls_context is not None and not any("handshake" in step for step in script):
        script = [{"handshake": True}] + list(script)
    try:
        for step in script:
            if not run_step(c, step):
                break
    except OSError:
        pass  # the peer went away or the handshake failed; what came so far is recorded
    finally:
        try:
            c.sock.close()
        except OSError:
            pass
        record(directory, "conn-%d.bin" % index, bytes(c.received.data))
        if c.server_name is not None:
            record(directory, "sni-%d.txt" % index, c.server_name.encode("utf-8"))


def make_tls_context(args):
    if not args.tls_cert:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    if args.tls_version:
        version = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}[args.tls_version]
        context.minimum_version = version
        context.maximum_version = version

    def remember_name(tls_socket, server_name, _context):
        tls_socket.quenz_server_name = server_name

    context.sni_callback = remember_name
    return context


def serve_tcp(args, scripts, deadline):
    tls_context = make_tls_context(args)
    listener = socket.socket(family_of(args.host), socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, 0))
    listener.listen(16)
    announce(listener)
    threads = []
    for index in range(args.connections):
        left = deadline - time.monotonic()
        if left <= 0:
            return 3
        listener.settimeout(left)
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return 3
        conn.settimeout(None)
        script = scripts[min(index, len(scripts) - 1)]
        thread = threading.Thread(target=serve_connection, args=(conn, index, script, args.record, tls_context),
                                  daemon=True)
        thread.start()
        threads.append(thread)
    listener.close()
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
        if thread.is_alive():
            return 3
    return 0


def serve_udp(args, deadline):
    server = socket.socket(family_of(args.host), socket.SOCK_DGRAM)
    server.bind((args.host, 0))
    announce(server)
    for index in range(args.connections):
        left = deadline - time.monotonic()
        if left <= 0:
            return 3
        server.settimeout(left)
        try:
            data, sender = server.recvfrom(65536)
        except socket.timeout:
            return 3
        record(args.record, "dgram-%d.bin" % index, data)
        server.sendto(data, sender)
    return 0


def announce(sock):
    sys.stdout.write("PORT %d\n" % sock.getsockname()[1])
    sys.stdout.flush()


def main():
    args = parse_args()
    scripts = load_script(args)
    deadline = time.monotonic() + args.time_limit
    if args.udp:
        return serve_udp(args, deadline)
    return serve_tcp(args, scripts, deadline)


if __name__ == "__main__":
    sys.exit(main())
