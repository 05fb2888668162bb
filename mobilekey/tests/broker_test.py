#!/usr/bin/python3
"""The service's broker connection end to end: a real broker
(tools/broker.sh, mosquitto), the phone simulator (tools/phone_sim.py) and
`quenz-mktool pair` as the service's side, driven through its commands.

Each case runs in namespaces of its own (tests/support/isolate.sh), where
the first adapter is veth0 with the MAC 02:42:ac:11:00:02, so the base
topic is mk/0242AC1100020000:

    isolate.sh -- broker_test.py --tool build/bin/quenz-mktool CASE

Time limits here are sanity limits, far above what a step takes; only the
lower bounds of the time-outs are exact.
"""

import argparse
import glob
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(HERE, "tools")
sys.path.insert(0, TOOLS)
import mk_codec  # noqa: E402
import paho.mqtt.client as mqtt  # noqa: E402
from mk_case import LIMIT, Failure, check, run_case, wait_until  # noqa: E402

BASE = "mk/0242AC1100020000"
BROKER_USER = "mk-service"
BROKER_PASSWORD = "Broker-Pw-7d41e9"
TOOL = None


def random_hex(n):
    return os.urandom(n).hex()


class Broker:
    def __init__(self, work, pki=None, cert="server", tls_version=None, quiet=False):
        self.dir = os.path.join(work, "broker-%s" % random_hex(3))
        args = [os.path.join(TOOLS, "broker.sh"), "start", self.dir, "--user", BROKER_USER, "--password",
                BROKER_PASSWORD]
        if quiet:
            args.append("--quiet")
        if pki:
            args += ["--pki", pki, "--cert", cert]
            if tls_version:
                args += ["--tls-version", tls_version]
        run = subprocess.run(args, capture_output=True, text=True, timeout=LIMIT)
        check(run.returncode == 0, "broker.sh start: %s" % run.stderr)
        ports = dict(line.split() for line in run.stdout.splitlines())
        self.plain = int(ports["plain"])
        self.tls = int(ports["tls"]) if "tls" in ports else None

    def _do(self, command):
        run = subprocess.run([os.path.join(TOOLS, "broker.sh"), command, self.dir], capture_output=True, text=True,
                             timeout=LIMIT)
        check(run.returncode == 0, "broker.sh %s: %s" % (command, run.stderr))

    def kill(self):
        self._do("kill")

    def restart(self):
        self._do("restart")

    def stop(self):
        self._do("stop")

    def log(self):
        with open(os.path.join(self.dir, "mosquitto.log"), errors="replace") as f:
            return f.read()


class Proxy:
    """A TCP relay between the service and the broker that can hold the
    service's PUBLISH packets: while held, nothing the service publishes
    reaches the broker (so nothing is confirmed), while its other packets
    (acknowledgements of what it receives, pings) go on; released, the
    held packets go through."""

    def __init__(self, port):
        self.target = port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.held = False
        self.pending = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            upstream = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self._pump, args=(client, upstream, True), daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, False), daemon=True).start()

    @staticmethod
    def _packets(buffer):
        """Whole MQTT packets at the front of buffer, and the rest."""
        packets = []
        while len(buffer) >= 2:
            length, multiplier, at = 0, 1, 1
            while True:
                if at >= len(buffer):
                    return packets, buffer
                byte = buffer[at]
                length += (byte & 0x7F) * multiplier
                multiplier *= 128
                at += 1
                if not byte & 0x80:
                    break
            if len(buffer) < at + length:
                break
            packets.append(buffer[:at + length])
            buffer = buffer[at + length:]
        return packets, buffer

    def _pump(self, source, sink, from_service):
        buffer = b""
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if not from_service:
                    sink.sendall(data)
                    continue
                packets, buffer = self._packets(buffer + data)
                for packet in packets:
                    with self.lock:
                        if self.held and packet[0] >> 4 == 3:
                            self.pending.append((sink, packet))
                            continue
                    sink.sendall(packet)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def hold(self):
        with self.lock:
            self.held = True

    def release(self):
        with self.lock:
            for sink, packet in self.pending:
                sink.sendall(packet)
            self.pending = []
            self.held = False


class Installation:
    """The service's settings and keys in a directory of their own; the log
    goes to its "log" directory."""

    def __init__(self, work, service_port, display_port, use_ssl=False, password=BROKER_PASSWORD, extra=None):
        self.dir = tempfile.mkdtemp(prefix="mk-install-", dir=work)
        self.log_dir = os.path.join(self.dir, "log")
        settings = {"Log": {"Path": self.log_dir},
                    "MQTT": {"ServiceAddress": "127.0.0.1:%d" % service_port,
                             "DisplayAddress": "127.0.0.1:%d" % display_port, "Topic": "mk",
                             "UserName": BROKER_USER, "Password": password, "UseSSL": use_ssl}}
        for section, values in (extra or {}).items():
            settings.setdefault(section, {}).update(values)
        self.write("QuenzMobileKey.json", json.dumps(settings))
        values = {"Salt": random_hex(32), "IV": random_hex(16), "SM4Key": random_hex(16), "SM4IV": random_hex(16)}
        self.keys_path = self.write("QuenzMobileKey.keys", json.dumps(values))
        self.keys = mk_codec.load_keys(self.keys_path)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(text)
        return path

    def log_text(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.log_dir, "*.log"))):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def log_count(self, what):
        return sum(1 for line in self.log_text().splitlines() if what in line)

    def wait_for_log(self, what, count=1, limit=LIMIT):
        wait_until(lambda: self.log_count(what) >= count, limit, "%d log line(s) with %r" % (count, what))

    def check_log(self, secrets=(BROKER_PASSWORD,)):
        """What every case ends with: the configuration block is there, and
        no file of the log directory holds the broker password."""
        check("========== MQTT Configurations ==========" in self.log_text(), "no configuration block in the log")
        for secret in secrets:
            for path in glob.glob(os.path.join(self.log_dir, "**"), recursive=True):
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        check(secret.encode() not in f.read(), "%s holds the broker password" % path)


class Pair:
    """quenz-mktool pair as the service's side."""

    def __init__(self, inst, env=None, code=None, info=None):
        self.inst = inst
        environment = dict(os.environ, QUENZ_MOBILEKEY_INSTALL_PREFIX=inst.dir, QUENZ_MOBILEKEY_UI="headless")
        environment.update(env or {})
        args = [TOOL, "pair"]
        if code is not None:
            args += ["--code", code, "--info", info]
        self.proc = subprocess.Popen(args, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.stderr = ""
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.stderr_reader.start()
        id_line = self.line()
        qr_line = self.line()
        check(id_line.startswith("id ") and qr_line.startswith("qr "), "pair printed %r %r" % (id_line, qr_line))
        self.id_text = id_line[3:]
        self.id = int(self.id_text, 16)
        self.qr = qr_line[3:]
        self.qr_file = os.path.join(inst.dir, "qr-%s.txt" % self.id_text)
        with open(self.qr_file, "w") as f:
            f.write(self.qr + "\n")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr += line

    def line(self, limit=LIMIT):
        try:
            line = self.lines.get(timeout=limit)
        except queue.Empty:
            raise Failure("pair did not answer")
        check(line is not None, "pair ended: %s" % self.stderr)
        return line

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def send(self, data, timeout, cache=False, limit=None):
        """(rc, reply bytes, seconds taken)."""
        start = time.monotonic()
        self.command("send %s %d %d %s" % (self.id_text, timeout, 1 if cache else 0, data.hex()))
        line = self.line(limit or LIMIT + max(timeout, 0) * 2)
        elapsed = time.monotonic() - start
        words = line.split()
        check(words[0] == "send" and len(words) in (2, 3), "send answered %r" % line)
        return int(words[1]), bytes.fromhex(words[2]) if len(words) == 3 else b"", elapsed

    def status(self):
        self.command("status %s" % self.id_text)
        line = self.line()
        check(line.startswith("status "), "status answered %r" % line)
        return line[len("status "):]

    def wait_status(self, wanted, limit=LIMIT):
        start = time.monotonic()
        wait_until(lambda: self.status() == wanted, limit, "status %s" % wanted)
        return time.monotonic() - start

    def check_clean(self):
        """No sanitizer report (the program ends with _exit, so a report
        changes no exit status)."""
        self.stderr_reader.join(LIMIT)
        for marker in ("Sanitizer", "runtime error:"):
            check(marker not in self.stderr, "sanitizer report:\n" + self.stderr)

    def quit(self):
        self.command("quit")
        self.proc.wait(LIMIT)
        self.check_clean()

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(LIMIT)
        self.check_clean()


class Sim:
    """tools/phone_sim.py, its events read as they come."""

    def __init__(self, inst, pair, mode="echo", level="phone1", ca=None, max_seconds=120):
        args = ["/usr/bin/python3", os.path.join(TOOLS, "phone_sim.py"), "--keys", inst.keys_path,
                "--qr-text-file", pair.qr_file, "--mode", mode, "--level", level, "--max-seconds", str(max_seconds)]
        if ca:
            args += ["--ca", ca]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.events.append(json.loads(line))

    def find(self, event, **fields):
        with self.lock:
            return [e for e in self.events if e["event"] == event and all(e.get(k) == v for k, v in fields.items())]

    def wait_for(self, event, count=1, limit=LIMIT, **fields):
        return wait_until(lambda: len(self.find(event, **fields)) >= count and self.find(event, **fields), limit,
                          "%d simulator event(s) %s %r" % (count, event, fields))

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def end(self):
        if self.proc.poll() is None:
            self.command("quit")
            try:
                self.proc.wait(LIMIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Raw:
    """A client of the test's own on the broker (the service's account),
    for messages no phone would send."""

    def __init__(self, port):
        self.client = mqtt.Client(client_id="raw-%s" % random_hex(4), clean_session=True)
        self.client.username_pw_set(BROKER_USER, BROKER_PASSWORD)
        self.received = []
        self.subscribed = threading.Event()
        self.client.on_message = lambda c, u, m: self.received.append((m.topic, bytes(m.payload)))
        self.client.on_subscribe = lambda c, u, mid, q: self.subscribed.set()
        self.client.connect("127.0.0.1", port)
        self.client.loop_start()

    def subscribe(self, topic):
        self.subscribed.clear()
        self.client.subscribe(topic, 2)
        check(self.subscribed.wait(LIMIT), "not subscribed to %s" % topic)

    def publish(self, topic, payload):
        self.client.publish(topic, payload, qos=2).wait_for_publish()


def paired(work, mode="echo", extra=None, pki=None):
    """A broker, the service's side and a phone, paired: (broker, inst,
    pair, sim)."""
    broker = Broker(work, pki=pki)
    inst = Installation(work, broker.plain, broker.plain, extra=extra)
    pair = Pair(inst)
    inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE)
    sim = Sim(inst, pair, mode=mode)
    sim.wait_for("received", name="CONNECTED")
    pair.wait_status("online")
    return broker, inst, pair, sim


def make_pki(work):
    """tests/fixtures/make_pki.sh's CA and certificates in work/pki."""
    pki = os.path.join(work, "pki")
    subprocess.run([os.path.join(ROOT, "tests", "fixtures", "make_pki.sh"), pki], check=True, capture_output=True)
    return pki


def unix_name():
    u = os.uname()
    return u.nodename, "%s %s" % (u.sysname, u.machine)


# ---- the cases ---------------------------------------------------------------


def case_pairing(work):
    broker = Broker(work)
    # The service reaches the broker through the relay; the phone directly.
    proxy = Proxy(broker.plain)
    inst = Installation(work, proxy.port, broker.plain)
    pair = Pair(inst)
    check(pair.qr.startswith("mk://2|%s|7F000001:%X|%s|%s|" % (pair.id_text, broker.plain, BASE, BROKER_USER)),
          "QR text %r" % pair.qr)
    inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE)
    log = broker.log()
    ids = re.findall(r"New client connected from \S+ as ([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}) "
                     r"\(p\d, c1, k30, u'%s'\)" % BROKER_USER, log)
    check(len(ids) == 1, "one connection with a GUID as client id, clean session, keep-alive 30: %r" % ids)
    check(re.search(r"Received SUBSCRIBE from %s\n[^\n]*\t%s/\+ \(QoS 2\)" % (ids[0], BASE), log),
          "the broker saw no subscription to %s/+ at QoS 2:\n%s" % (BASE, log))
    check(re.search(r"Will message specified \(11 bytes\) \(r0, q2\)\.\n[^\n]*\t%s/pc-will" % BASE, log),
          "the will is not LOST on %s/pc-will at QoS 2:\n%s" % (BASE, log))

    # The phone's CONNECT arrives and CONNECTED goes out, but the broker
    # has not got it yet: the user is not online.
    proxy.hold()
    sim = Sim(inst, pair, mode="second-phone")
    inst.wait_for_log("User(%08X) connects, pushing CONNECTED message" % pair.id)
    time.sleep(0.5)
    check(pair.status() == "offline", "online before the broker confirmed CONNECTED")
    rc, reply, _ = pair.send(b"early", 5)
    check(rc == -1 and reply == b"", "a request before the confirmation: %d %r" % (rc, reply))
    inst.wait_for_log("User %08X is offline." % pair.id)
    check(not sim.find("received", name="CONNECTED"), "CONNECTED went through a held relay")
    proxy.release()

    got = sim.wait_for("received", name="CONNECTED", phone="phone1")[0]
    check(got["topic"] == BASE + "/phone1/data" and got["id"] == pair.id, "CONNECTED %r" % got)
    name, kind = unix_name()
    check(got["text"] == json.dumps({"system": {"name": name, "type": kind}}, separators=(",", ":"),
                                    ensure_ascii=False), "CONNECTED payload %r" % got["text"])
    pair.wait_status("online")

    # The second phone with the same QR code meets REJECT; the first stays.
    reject = sim.wait_for("received", name="REJECT", phone="phone2")[0]
    check(reject["topic"] == BASE + "/phone2/data" and reject["id"] == pair.id and reject["payload_hex"] == "",
          "REJECT %r" % reject)
    inst.wait_for_log("This QR code has been connected by another client, mobileId: %08X, connected topic: "
                      "%s/phone1, trying topic: %s/phone2" % (pair.id, BASE, BASE))
    check(not sim.find("received", name="CONNECTED", phone="phone2"), "the second phone was answered CONNECTED")
    check(pair.status() == "online", "the first phone lost its pairing")
    data = os.urandom(12)
    rc, reply, _ = pair.send(data, 10)
    check(rc == 0 and reply == b"resp:" + data, "the first phone answers: %d %r" % (rc, reply))
    check(sim.find("request", phone="phone1") and not sim.find("request", phone="phone2"), "request to phone2")
    sim.end()
    pair.quit()
    inst.check_log(secrets=(BROKER_PASSWORD, mk_codec.parse_qr(inst.keys, pair.qr.encode())["password"]))


def case_echo(work):
    broker, inst, pair, sim = paired(work)
    data = os.urandom(20)
    rc, reply, _ = pair.send(data, 10, cache=True)
    check(rc == 0 and reply == b"resp:" + data, "first answer: %d %r" % (rc, reply))
    check(len(sim.find("request")) == 1, "one request")
    # The same request from the cache, without a message to the phone.
    rc, reply, _ = pair.send(data, 10, cache=True)
    check(rc == 0 and reply == b"resp:" + data, "cached answer: %d %r" % (rc, reply))
    time.sleep(0.5)
    check(len(sim.find("request")) == 1, "the cached request reached the phone")
    # Without the cache it goes out.
    rc, reply, _ = pair.send(data, 10, cache=False)
    check(rc == 0 and len(sim.find("request")) == 2, "an uncached request: %d" % rc)
    # A new CONNECT on that topic drops its cached answers.
    sim.command("connect")
    sim.wait_for("received", count=2, name="CONNECTED")
    pair.wait_status("online")
    rc, reply, _ = pair.send(data, 10, cache=True)
    check(rc == 0 and reply == b"resp:" + data and len(sim.find("request")) == 3,
          "after a new CONNECT the request reaches the phone: %d, %d requests" % (rc, len(sim.find("request"))))
    # Requests and answers travel protected: their clear bytes are in no
    # log line.
    log = inst.log_text()
    check(data.hex() not in log.lower() and data.hex().upper() not in log, "the request in clear in the log")
    check((b"resp:" + data).hex() not in log.lower(), "the answer in clear in the log")
    sim.end()
    pair.quit()
    inst.check_log()


def case_cache_off(work):
    broker, inst, pair, sim = paired(work, extra={"Global": {"UseCache": False}})
    data = os.urandom(8)
    for n in (1, 2):
        rc, reply, _ = pair.send(data, 10, cache=True)
        check(rc == 0 and reply == b"resp:" + data and len(sim.find("request")) == n,
              "with Global.UseCache false request %d reaches the phone" % n)
    sim.end()
    pair.quit()
    inst.check_log()


def case_silent(work):
    broker, inst, pair, sim = paired(work, mode="silent", extra={"Global": {"SignTimeOut": 2}})
    rc, reply, elapsed = pair.send(os.urandom(5), 3)
    check(rc == -2 and reply == b"", "silent phone: %d %r" % (rc, reply))
    check(3.0 <= elapsed < 15.0, "time-out 3 answered after %.2f s" % elapsed)
    inst.wait_for_log("Wait timeout, remove user(%08X)." % pair.id)
    sim.wait_for("received", name="DISCONNECT")
    pair.wait_status("offline")
    print("time-out 3: -2 after %.2f s" % elapsed)

    # Paired again, a time-out of 0 waits Global.SignTimeOut, not nothing.
    sim.command("connect")
    sim.wait_for("received", count=2, name="CONNECTED")
    pair.wait_status("online")
    rc, _, elapsed = pair.send(os.urandom(5), 0)
    check(rc == -2 and 2.0 <= elapsed < 10.0, "time-out 0 with SignTimeOut 2: %d after %.2f s" % (rc, elapsed))
    inst.wait_for_log("The request waits 2 seconds.")
    print("time-out 0 (SignTimeOut 2): -2 after %.2f s" % elapsed)
    sim.end()
    pair.quit()
    inst.check_log()


def case_delay(work):
    broker, inst, pair, sim = paired(work, mode="delay=2")
    data = os.urandom(6)
    rc, reply, elapsed = pair.send(data, 8)
    check(rc == 0 and reply == b"resp:" + data and 2.0 <= elapsed, "a late answer in time: %d after %.2f s" %
          (rc, elapsed))
    sim.end()
    pair.quit()
    inst.check_log()


def case_disconnect(work):
    broker, inst, pair, sim = paired(work, mode="disconnect")
    rc, _, elapsed = pair.send(os.urandom(5), 20)
    check(rc == -1 and elapsed < 20, "a phone leaving during the wait: %d after %.2f s" % (rc, elapsed))
    inst.wait_for_log("User(%08X) actively disconnected from topic: %s/phone1." % (pair.id, BASE))
    inst.wait_for_log("Fail to wait for response, wait return: -1, last error code: ")
    check(pair.status() == "offline", "still online")
    check(inst.log_count("Pushing DISCONNECT") == 0 and inst.log_count("Wait timeout") == 0,
          "the user was removed")
    sim.end()

    # A phone lost (its will, LOST) during the wait.
    sim = Sim(inst, pair, mode="lost")
    sim.wait_for("received", name="CONNECTED")
    pair.wait_status("online")
    rc, _, elapsed = pair.send(os.urandom(5), 20)
    check(rc == -1 and elapsed < 20, "a phone lost during the wait: %d after %.2f s" % (rc, elapsed))
    inst.wait_for_log("User(%08X) accidentally disconnected from topic: %s/phone1." % (pair.id, BASE))
    check(pair.status() == "offline" and inst.log_count("Pushing DISCONNECT") == 0, "removed after LOST")
    sim.end()
    pair.quit()
    inst.check_log()


def tampered(work, mode, code):
    broker, inst, pair, sim = paired(work, mode=mode)
    # 20 bytes: "resp:" + 20 is two cipher blocks.
    rc, reply, elapsed = pair.send(os.urandom(20), 2)
    check(rc == -2 and reply == b"" and elapsed >= 2.0, "%s: %d %r after %.2f s" % (mode, rc, reply, elapsed))
    sim.wait_for("sent", kind="DATA_RESPONSE", how=mode)
    inst.wait_for_log("Fail to decode message, because: %s" % code)
    check(inst.log_count("Response from topic") == 0, "a tampered answer reached the user")
    sim.end()
    pair.quit()
    inst.check_log()


def case_tamper_mac(work):
    tampered(work, "tamper-mac", "计算HMAC失败, errcode: -4.")


def case_tamper_cipher(work):
    tampered(work, "tamper-cipher", "解密失败, errcode: -6.")


def case_zero_flags(work):
    tampered(work, "zero-flags", "计算HMAC失败, errcode: -4.")


def case_replay(work):
    broker, inst, pair, sim = paired(work, mode="replay")
    first = b"first-" + os.urandom(6)
    rc, reply, _ = pair.send(first, 10)
    check(rc == 0 and reply == b"resp:" + first, "first answer %d %r" % (rc, reply))
    # The same answer again while no request waits: dropped.
    sim.wait_for("replayed")
    inst.wait_for_log("No request of user(%08X) waits for an answer, the answer is dropped." % pair.id)
    second = b"second-" + os.urandom(6)
    rc, reply, _ = pair.send(second, 10)
    check(rc == 0 and reply == b"resp:" + second, "the second request got %r" % reply)
    sim.end()
    pair.quit()
    inst.check_log()


def case_link_down(work):
    broker, inst, pair, sim = paired(work, mode="silent")
    loss = "Disconnect with broker, because: Current network adapter is unavailable."
    # A request waiting when the link goes: woken with -1.
    pair.command("send %s 30 0 %s" % (pair.id_text, os.urandom(4).hex()))
    inst.wait_for_log("Push DATE_REQUEST message successfully")
    start = time.monotonic()
    subprocess.run(["ip", "link", "set", "veth1", "down"], check=True)
    line = pair.line()
    elapsed = time.monotonic() - start
    check(line == "send -1", "the waiting request got %r" % line)
    check(pair.status() == "offline", "online after the link went down")
    check(elapsed < 10.0, "the loss took %.2f s" % elapsed)
    print("link down: request woken and user offline after %.2f s" % elapsed)
    time.sleep(2.5)
    check(inst.log_count(loss) == 1 and inst.log_count("Disconnect with broker") == 1,
          "the loss is logged %d times" % inst.log_count("Disconnect with broker"))
    check(inst.log_count("All users turn to offline status.") == 1, "users turned offline more than once")

    # The link back; the broker connection (on loopback) never broke, so
    # the phone pairs again at once...
    subprocess.run(["ip", "link", "set", "veth1", "up"], check=True)
    sim.command("connect")
    sim.wait_for("received", count=2, name="CONNECTED")
    pair.wait_status("online")
    inst.wait_for_log("Messages arrive from the broker again; the connection is up.")
    # ... and the next loss, of the broker this time, is handled again.
    broker.kill()
    pair.wait_status("offline")
    inst.wait_for_log("Disconnect with broker", count=2)
    sim.end()
    pair.quit()
    inst.check_log()


def case_broker_restart(work):
    broker, inst, pair, sim = paired(work)
    broker.kill()
    pair.wait_status("offline")
    inst.wait_for_log("Disconnect with broker")
    inst.wait_for_log("All users turn to offline status.")
    rc, _, _ = pair.send(b"x", 5)
    check(rc == -1, "a request with the broker gone: %d" % rc)
    broker.restart()
    # The client reconnects by itself and subscribes again.
    inst.wait_for_log("Connect broker successfully", count=2, limit=90)
    inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE, count=2)
    sim.wait_for("subscribed", count=2, limit=60)
    sim.command("connect")
    sim.wait_for("received", count=2, name="CONNECTED")
    pair.wait_status("online")
    data = os.urandom(7)
    rc, reply, _ = pair.send(data, 10)
    check(rc == 0 and reply == b"resp:" + data, "after the reconnection: %d %r" % (rc, reply))
    check(inst.log_count("Disconnect with broker") == 1, "the loss is logged more than once")
    sim.end()
    pair.quit()
    inst.check_log()


def case_will(work):
    broker, inst, pair, sim = paired(work)
    will = "0300003030303030303030"
    # quit ends like the service: no MQTT DISCONNECT, so the will goes out.
    start = time.monotonic()
    pair.quit()
    got = sim.wait_for("will")[0]
    check(got["topic"] == BASE + "/pc-will" and got["hex"] == will, "will %r" % got)
    print("quit: will after %.2f s" % (time.monotonic() - start))

    pair = Pair(inst)
    inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE, count=2)
    sim2 = Sim(inst, pair, level="phone9")
    sim2.wait_for("received", name="CONNECTED")
    start = time.monotonic()
    pair.kill9()
    got = sim2.wait_for("will", limit=15)[0]
    elapsed = time.monotonic() - start
    check(got["topic"] == BASE + "/pc-will" and got["hex"] == will, "will %r" % got)
    check(elapsed < 15.0, "the will after %.2f s" % elapsed)
    print("kill -9: will after %.2f s" % elapsed)
    # Neither end was an orderly disconnect.
    log = broker.log()
    for guid in re.findall(r"New client connected from [^\n]* as ([0-9A-F-]{36}) ", log):
        check("Client %s closed its connection." % guid in log and "Client %s disconnected." % guid not in log,
              "the service's client %s did not just vanish" % guid)
    sim.end()
    sim2.end()
    inst.check_log()


def case_tls(work):
    pki = make_pki(work)
    broker = Broker(work, pki=pki)
    inst = Installation(work, broker.tls, broker.tls, use_ssl=True)
    pair = Pair(inst, env={"SSL_CERT_FILE": os.path.join(pki, "ca.pem")})
    check(pair.qr.startswith("mks://2|"), "QR text %r" % pair.qr)
    inst.wait_for_log("URL:      ssl://127.0.0.1:%d" % broker.tls)
    inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE)
    check(re.search(r"New connection from 127\.0\.0\.1:\d+ on port %d\.\n[^\n]*New client connected from [^\n]* as "
                    r"[0-9A-F-]{36} " % broker.tls, broker.log()), "the service is not on the TLS port")
    sim = Sim(inst, pair, ca=os.path.join(pki, "ca.pem"))
    sim.wait_for("received", name="CONNECTED")
    pair.wait_status("online")
    data = os.urandom(9)
    rc, reply, _ = pair.send(data, 10)
    check(rc == 0 and reply == b"resp:" + data, "over TLS: %d %r" % (rc, reply))
    sim.end()
    pair.quit()
    inst.check_log()


def case_tls_refused(work):
    pki = make_pki(work)
    empty = os.path.join(work, "no-ca.pem")
    open(empty, "w").close()
    # A good certificate of the trusted CA for another host; then the
    # right host with a CA nobody trusts.
    for cert, ca, reason in (("other", os.path.join(pki, "ca.pem"), None),
                             ("server", empty, "certificate verify failed")):
        broker = Broker(work, pki=pki, cert=cert)
        inst = Installation(work, broker.tls, broker.tls, use_ssl=True)
        pair = Pair(inst, env={"SSL_CERT_FILE": ca})
        inst.wait_for_log("Fail to connect to broker, because: ", limit=60)
        if reason:
            inst.wait_for_log("TLS to the broker failed: ")
            check(reason in inst.log_text(), "the reason %r is not logged" % reason)
        # A phone that could reach the broker over its plain port finds
        # nobody listening: the service never subscribed.
        raw = Raw(broker.plain)
        raw.publish(BASE + "/phone1", mk_codec.encode(inst.keys, b"", pair.id, 1, b""))
        time.sleep(1.0)
        check(pair.status() == "offline", "a user turned online (%s)" % cert)
        check(inst.log_count("Connect broker successfully") == 0, "connected to %s" % cert)
        check(not re.search(r"New client connected from [^\n]* as [0-9A-F-]{36} ", broker.log()),
              "the broker took the service (%s)" % cert)
        rc, _, _ = pair.send(b"x", 5)
        check(rc == -1, "a request without a connection: %d" % rc)
        pair.quit()
        inst.check_log()
        broker.stop()


def case_bad_messages(work):
    broker, inst, pair, sim = paired(work)
    raw = Raw(broker.plain)
    raw.subscribe(BASE + "/intruder/data")
    header = b"%08x" % pair.id
    cases = [
        (b"hello", "Fail to predecode message from %s/junk, because: 解码消息失败, errcode: -11." % BASE),
        (b"\x06\x00\x00" + header, "Fail to predecode message from %s/junk, because: 无效消息类型, errcode: -1." % BASE),
        (b"\x01\x00\x00" + b"0000fffe", "No this user, mobileId: 0000FFFE."),
    ]
    for payload, line in cases:
        before = inst.log_count(line)
        raw.publish(BASE + "/junk", payload)
        inst.wait_for_log(line, count=before + 1)
    # A message of the user's from another topic: REJECT there, nothing else.
    raw.publish(BASE + "/intruder", b"\x02\x00\x00" + header)
    wait_until(lambda: raw.received, what="REJECT on the intruder's topic")
    topic, message = raw.received[0]
    check(topic == BASE + "/intruder/data" and message == b"\x04\x00\x00" + header, "REJECT %r %r" % (topic, message))
    check(pair.status() == "online", "a foreign DISCONNECT took the user offline")
    data = os.urandom(4)
    rc, reply, _ = pair.send(data, 10)
    check(rc == 0 and reply == b"resp:" + data, "the user still answers: %d" % rc)
    check(pair.proc.poll() is None, "pair ended")
    # Command lines pair cannot read are answered, not taken.
    for line in ("send zz 5 0 00", "send %s 5 2 00" % pair.id_text, "send %s x 0 00" % pair.id_text,
                 "send %s 5 0 abc" % pair.id_text, "status 123456789", "remove", "nonsense"):
        pair.command(line)
        answer = pair.line()
        check(answer.startswith("error usage: "), "%r answered %r" % (line, answer))
    check(pair.status() == "online" and len(sim.find("request")) == 1, "a bad command line did something")
    sim.end()
    pair.quit()
    inst.check_log()


def case_login_refused(work):
    broker = Broker(work)
    wrong = "Wrong-Pw-0b3c"
    inst = Installation(work, broker.plain, broker.plain, password=wrong)
    pair = Pair(inst)
    inst.wait_for_log("Fail to connect to broker, because: ", limit=60)
    check(inst.log_count("Connect broker successfully") == 0, "connected with a wrong password")
    rc, _, _ = pair.send(b"x", 5)
    check(rc == -1 and pair.status() == "offline", "a request without a connection: %d" % rc)
    pair.quit()
    inst.check_log(secrets=(BROKER_PASSWORD, wrong))


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    TOOL = args.tool
    return run_case(CASES[args.case], "mk-broker-")


if __name__ == "__main__":
    sys.exit(main())
