#!/usr/bin/python3
"""The service's request handlers as a requester meets them: the program
itself with its settings and keys in an installation directory of the
test's own, a real broker (tools/broker.sh), the headless QR window (its
files in a directory of the test's), the phone simulator
(tools/phone_sim.py) pairing from the window's "qrcode.txt", requests
written by tools/mk_request.py's requester, and the real configuration
tool for the auto-show choice, traced by strace.

Each case runs in namespaces of its own (tests/support/isolate.sh), where
the service's fixed names in /tmp cannot meet another test's:

    tests/support/isolate.sh -- mobilekey/tests/handlers_test.py CASE

The programs default to build/bin; --service and --config-tool name others.
"road" prints each step: it is the whole road of a request, from the QR
code to EXIT. Time limits are sanity limits far above what a step takes;
only the lower bounds of the time-outs are exact.
"""

import argparse
import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "tools"))
sys.path.insert(0, HERE)
import mk_codec  # noqa: E402
from broker_test import BASE, BROKER_PASSWORD, Broker, Installation, Raw, Sim  # noqa: E402
from mk_case import LIMIT, Failure, check, run_case, wait_until  # noqa: E402
from mk_request import SERVICE_GUID, Requester, encode_frame, write_all  # noqa: E402

SERVICE = os.path.join(ROOT, "build", "bin", "QuenzMobileKey")
CONFIG_TOOL = os.path.join(ROOT, "build", "bin", "QuenzMobileKeyConfigTool")
SERVICE_FIFO = "/tmp/PIPE-" + SERVICE_GUID
TOOL_NAME = "QuenzMobileKeyConfigTool"
ALERT_TITLE = "移动电子密钥"

SHOW_QRCODE, REQUEST, REMOVE_USER, GET_USER_COUNT, GET_USER_ID, GET_USER_STATUS, GET_QRCODE, SET_OPTION, \
    GET_OPTION, EXIT, OPTION_CHANGED = range(180, 191)


def step(text):
    print("-- " + text, flush=True)


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def show_record(force, timeout, code=b"", info=b""):
    return i32(force, timeout) + code + info


def request_record(user_id, timeout, use_cache, data):
    return i32(user_id, timeout, use_cache) + struct.pack("<I", len(data)) + data


class Service:
    """The program under `timeout` (and strace when asked), with the
    installation's settings and a headless QR window in `ui_dir`."""

    def __init__(self, inst, ui_dir, trace=None, limit=110):
        env = dict(os.environ, QUENZ_MOBILEKEY_INSTALL_PREFIX=inst.dir, QUENZ_MOBILEKEY_UI="headless",
                   QUENZ_MOBILEKEY_UI_DIR=ui_dir)
        command = [SERVICE]
        if trace:
            # LeakSanitizer cannot run under ptrace (it would fail the
            # traced tool); the untraced cases check leaks.
            env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
            # One file a process: no call is split across lines.
            command = ["strace", "-ff", "-s", "4096", "-e", "trace=execve", "-o", trace] + command
        self.proc = subprocess.Popen(["timeout", "-k", "5", str(limit)] + command, env=env, start_new_session=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + LIMIT
        while True:
            if self.proc.poll() is not None:
                raise Failure("the service ended at start: %s" % self.proc.communicate()[1].decode(errors="replace"))
            try:
                os.close(os.open(SERVICE_FIFO, os.O_WRONLY | os.O_NONBLOCK))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Failure("the service did not open its FIFO")
                time.sleep(0.02)
        self.requester = Requester()
        self.stderr = ""

    def ask(self, type_, data=b"", limit=LIMIT, pid=None):
        """(status, reply data) of one request."""
        self.requester.send(type_, data, pid=pid)
        reply = self.requester.read_reply(limit)
        check(reply is not None, "no reply to type %d" % type_)
        check(reply.type == type_, "reply of type %d to type %d" % (reply.type, type_))
        return reply.status, reply.data

    def send(self, type_, data=b""):
        self.requester.send(type_, data)

    def reply(self, limit=LIMIT):
        reply = self.requester.read_reply(limit)
        check(reply is not None, "no reply")
        return reply.status, reply.data

    def finish(self, limit=LIMIT):
        """Its exit status once it has ended; fails on a sanitizer report
        (the service ends with _exit, which leaves the status alone)."""
        try:
            _, err = self.proc.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            self.close()
            raise Failure("the service did not end")
        err = err.decode("utf-8", "replace")
        self.stderr = err
        check("Sanitizer" not in err and "runtime error:" not in err, "sanitizer report:\n" + err)
        return self.proc.returncode

    def close(self):
        self.requester.close()
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.communicate()


class Window:
    """The headless QR window's files."""

    def __init__(self, work):
        self.dir = os.path.join(work, "ui")
        os.mkdir(self.dir, 0o700)

    def path(self, name):
        return os.path.join(self.dir, name)

    def is_open(self):
        try:
            with open(self.path("state")) as f:
                return f.read() == "open" and os.path.exists(self.path("qrcode.txt"))
        except OSError:
            return False

    def wait_open(self):
        wait_until(self.is_open, LIMIT, "the QR window")
        with open(self.path("qrcode.txt"), "rb") as f:
            return f.read().rstrip(b"\n")

    def command(self, word):
        with open(self.path("command.new"), "w") as f:
            f.write(word)
        os.rename(self.path("command.new"), self.path("command"))

    def alerts(self):
        try:
            with open(self.path("alerts.log"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


def free_port():
    """A port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_up(work, extra=None, quiet=False):
    broker = Broker(work, quiet=quiet)
    # The service's and the phone's addresses are the same broker; what
    # GET_OPTION answers for them must still tell them apart.
    inst = Installation(work, broker.plain, broker.plain, extra=extra)
    return broker, inst, Window(work)


def settings(inst):
    with open(os.path.join(inst.dir, "QuenzMobileKey.json")) as f:
        return json.load(f)


def edit_settings(inst, change):
    values = settings(inst)
    for section, keys in change.items():
        values.setdefault(section, {}).update(keys)
    inst.write("QuenzMobileKey.json", json.dumps(values))


def qr_file(work, text):
    path = tempfile.mktemp(prefix="qr-", suffix=".txt", dir=work)
    with open(path, "wb") as f:
        f.write(text + b"\n")
    return types.SimpleNamespace(qr_file=path)


def check_statuses(service, rows):
    """rows: (type, data, status, reply data or None for any)."""
    for type_, data, status, expected in rows:
        got, reply = service.ask(type_, data)
        check(got == status and (expected is None or reply == expected),
              "type %d with %s answered %d %s, not %d %s" %
              (type_, data.hex(), got, reply.hex(), status, expected.hex() if expected is not None else "*"))


# ---- the cases ---------------------------------------------------------------


def case_options(work):
    broker, inst, window = set_up(work, extra={
        "Global": {"AutoShow": True},
        "MQTT": {"DisplayAddress": "127.0.0.1:1884", "ServiceAddress": "127.0.0.1:%d" % free_port()},
    })
    service = Service(inst, window.dir)
    try:
        display = b"127.0.0.1:1884"
        address = settings(inst)["MQTT"]["ServiceAddress"].encode()
        log_path = settings(inst)["Log"]["Path"].encode()
        check_statuses(service, [
            (GET_OPTION, i32(0, 0), 1, b"\x01"),
            (GET_OPTION, i32(0, 1), -12, b""),
            (GET_OPTION, i32(1, 1), 1, display),
            (GET_OPTION, i32(1, 0), -12, b""),
            (GET_OPTION, i32(2, 1), 1, address),
            (GET_OPTION, i32(3, 0), 1, b"\x00"),
            (GET_OPTION, i32(9, 0), 1, b"\x01"),
            (GET_OPTION, i32(10, 1), 1, log_path),
            (GET_OPTION, i32(10, 0), -12, b""),
            # Without SET_OPTION the process follows Global.AutoShow.
            (GET_OPTION, i32(4, 0), 1, b"\x01"),
            (GET_OPTION, i32(4, 1), -12, b""),
            # Short records: the missing kind reads 0 (boolean), a missing
            # option 0.
            (GET_OPTION, b"", 1, b"\x01"),
            (GET_OPTION, i32(1), -12, b""),
            (GET_OPTION, i32(1) + b"\x01\x00", -12, b""),
        ] + [(GET_OPTION, i32(option, kind), -13, b"") for option in (5, 6, 7, 8, 11, -1, 200) for kind in (0, 1)]
          # A kind other than 0 and 1 is neither: no value of any option.
          + [(GET_OPTION, i32(option, kind), -2, b"") for option in (0, 1, 4, 10, 5) for kind in (2, 3, -1, 0x7FFFFFFF)])

        step("SET_OPTION 4 is the requesting process's own choice")
        check_statuses(service, [
            (SET_OPTION, i32(4), 1, b""),
            (GET_OPTION, i32(4, 0), 1, b"\x00"),
            (SET_OPTION, i32(4) + bytes.fromhex("0000000000000001"), 1, b""),
            (GET_OPTION, i32(4, 0), 1, b"\x01"),
            (SET_OPTION, i32(4) + bytes(8), 1, b""),
            (GET_OPTION, i32(4, 0), 1, b"\x00"),
            # Longer than 8 bytes: reported, and a yes all the same.
            (SET_OPTION, i32(4) + bytes(11) + b"\x02", 1, b""),
            (GET_OPTION, i32(4, 0), 1, b"\x01"),
            (SET_OPTION, i32(4) + bytes(9), 1, b""),
            (GET_OPTION, i32(4, 0), 1, b"\x00"),
            (SET_OPTION, i32(4) + b"\x01", 1, b""),
            # Other options change nothing.
            (SET_OPTION, i32(0) + b"\x00", 1, b""),
            (GET_OPTION, i32(0, 0), 1, b"\x01"),
        ])
        status, data = service.ask(GET_OPTION, i32(4, 0), pid=os.getpid() + 100000)
        check((status, data) == (1, b"\x01"), "another process: %d %r" % (status, data))
        service.ask(SET_OPTION, i32(4), pid=os.getpid() + 100000)
        status, data = service.ask(GET_OPTION, i32(4, 0), pid=os.getpid() + 100000)
        check((status, data) == (1, b"\x00"), "another process's own choice: %d %r" % (status, data))
        status, data = service.ask(GET_OPTION, i32(4, 0))
        check((status, data) == (1, b"\x01"), "one process's choice changed another's: %d %r" % (status, data))

        step("OPTION_CHANGED loads the file again")
        edit_settings(inst, {"Global": {"AutoShow": False}, "MQTT": {"DisplayAddress": "127.0.0.1:1999"}})
        check_statuses(service, [(GET_OPTION, i32(0, 0), 1, b"\x01")])
        check_statuses(service, [
            (OPTION_CHANGED, i32(0), 1, b""),
            (GET_OPTION, i32(0, 0), 1, b"\x00"),
            (GET_OPTION, i32(1, 1), 1, b"127.0.0.1:1999"),
            (OPTION_CHANGED, b"", 1, b""),
        ])
        status, data = service.ask(GET_OPTION, i32(4, 0), pid=os.getpid() + 200000)
        check((status, data) == (1, b"\x00"), "a process without a choice after the reload: %d %r" % (status, data))

        step("records of any length, unknown types")
        rows = [(200, b"", 0, b""), (179, i32(4, 0), 0, b""), (191, b"", 0, b"")]
        for type_ in (REQUEST, REMOVE_USER, GET_USER_COUNT, GET_USER_ID, GET_USER_STATUS, SET_OPTION, GET_OPTION,
                      OPTION_CHANGED):
            for data in (b"", b"\x01", b"\x01\x02\x03"):
                rows.append((type_, data, None, None))
        for type_, data, status, expected in rows:
            got, reply = service.ask(type_, data)
            check(status is None or (got, reply) == (status, expected), "type %d: %d %r" % (type_, got, reply))
        # A data length past the record's end: no data, nobody to send to.
        check_statuses(service, [
            (REQUEST, i32(7, 1, 0) + struct.pack("<I", 0xFFFFFFFF) + b"abc", 0, b""),
            (REQUEST, i32(7, 1, 0) + struct.pack("<I", 4) + b"abc", 0, b""),
            (GET_USER_COUNT, b"", 0, b""),
            (GET_USER_ID, i32(0), -8, b""),
            (GET_USER_STATUS, i32(7), -8, b""),
        ])
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
        # Each over-long SET_OPTION value is one ERROR line in the log,
        # nothing on standard error.
        reports = [line for line in inst.log_text().splitlines() if "Assertion failed: dest_size >= src_size" in line]
        check(len(reports) == 2 and all("[ERROR]" in line for line in reports), "reports in the log: %r" % reports)
        check("Assertion failed" not in service.stderr, "on standard error: %r" % service.stderr)
    finally:
        service.close()


def case_show_qrcode(work):
    broker, inst, window = set_up(work, extra={"Global": {"AutoShow": False}})
    service = Service(inst, window.dir)
    try:
        step("force 0 with auto-show off: -9, no window")
        check_statuses(service, [(SHOW_QRCODE, show_record(0, 60, b"AB", b"x"), -9, b"")])
        check(not os.path.exists(window.path("qrcode.txt")), "a window was shown")

        step("force 1 while AutoShow and option 4 are false: the window opens; a 10-byte record")
        check_statuses(service, [(SET_OPTION, i32(4), 1, b"")])
        service.send(SHOW_QRCODE, show_record(1, 60, b"AB"))
        text = window.wait_open()
        check(text.startswith(b"mk://2|") and text.endswith(b"|01") and text.count(b"|") == 7,
              "a 10-byte record made business fields: %r" % text)
        lines = inst.log_text().splitlines()
        check(inst.log_count("force        : 1") == 1 and inst.log_count("timeout      : 60") == 2,
              "the record's fields in the log")
        check(any(line.endswith("Business code:   ") for line in lines), "a business code in the log")
        window.command("close")
        check(service.reply() == (-4, b""), "closed by the user")

        step("the process's own choice lets the window pop up with force 0")
        check_statuses(service, [(SET_OPTION, i32(4) + bytes.fromhex("0000000000000001"), 1, b"")])
        service.send(SHOW_QRCODE, show_record(0, 60, b"CD", b"order-77"))
        text = window.wait_open()
        check(text.endswith(b"|01|CD|order-77"), "business fields: %r" % text)
        window.command("close")
        check(service.reply() == (-4, b""), "closed by the user")

        step("time-out 1: -10")
        start = time.monotonic()
        status, data = service.ask(SHOW_QRCODE, show_record(1, 1))
        elapsed = time.monotonic() - start
        check((status, data) == (-10, b"") and elapsed >= 1.0, "time-out: %d after %.2f s" % (status, elapsed))

        step("a business info too long for a QR code: -9")
        check_statuses(service, [(SHOW_QRCODE, show_record(1, 60, b"EF", b"i" * 3000), -9, b"")])
        check(not window.is_open(), "a window is open")

        step("short records")
        check_statuses(service, [(SET_OPTION, i32(4), 1, b""), (SHOW_QRCODE, b"", -9, b""), (SHOW_QRCODE, b"\x01\x00", -9, b"")])
        # force 1 in 7 bytes: the time-out is missing (0, none) and no
        # business field starts in the middle of it.
        service.send(SHOW_QRCODE, i32(1) + b"\x05\x00\x00")
        text = window.wait_open()
        check(text.endswith(b"|01"), "a 7-byte record made business fields: %r" % text)
        window.command("close")
        check(service.reply() == (-4, b""), "closed by the user")

        step("GET_QRCODE: the text without a window")
        status, text = service.ask(GET_QRCODE, b"GH" + b"info")
        check(status == 1 and text.startswith(b"mk://2|") and text.endswith(b"|01|GH|info"), "GET_QRCODE %r" % text)
        check(not window.is_open(), "GET_QRCODE showed a window")
        status, text = service.ask(GET_QRCODE, b"GH")
        check(status == 1 and text.endswith(b"|01"), "GET_QRCODE with two bytes: %r" % text)
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
        inst.check_log()
    finally:
        service.close()


def exec_lines(trace):
    """The traced execve calls that started: (program, argv text)."""
    calls = []
    for path in glob.glob(trace + ".*"):
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        for line in lines:
            if "execve(" not in line or "= -1" in line or "resumed" in line:
                continue
            at = line.index("execve(") + len("execve(")
            program = line[at:].split('"')[1]
            argv = line[line.index("[", at):line.index("]", at) + 1]
            calls.append((program, argv))
    return calls


def toggle_auto_show(service, window, while_open=None):
    """Opens the QR window, flips its auto-show switch (after `while_open`,
    when given, ran with the window open) and closes it; the alert the flip
    raised."""
    service.send(SHOW_QRCODE, show_record(1, 60))
    window.wait_open()
    if while_open:
        while_open()
    before = len(window.alerts())
    window.command("toggle")
    wait_until(lambda: len(window.alerts()) > before, LIMIT, "an alert")
    window.command("close")
    check(service.reply() == (-4, b""), "closed by the user")
    return window.alerts()[-1]


def case_auto_show(work):
    probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("strace may not trace here", file=sys.stderr)
        return 77
    broker, inst, window = set_up(work, extra={"Global": {"AutoShow": True, "AllowChangeAutoShow": True}})
    tool = os.path.join(inst.dir, TOOL_NAME)
    shutil.copy(CONFIG_TOOL, tool)
    json_path = os.path.join(inst.dir, "QuenzMobileKey.json")
    trace = os.path.join(work, "execve.trace")
    service = Service(inst, window.dir, trace=trace)

    def toggle_once():
        return toggle_auto_show(service, window)

    try:
        step("toggle with the real configuration tool")
        alert = toggle_once()
        check(alert == "1\t%s\t修改成功" % ALERT_TITLE, "alert %r" % alert)
        check(settings(inst)["Global"]["AutoShow"] is False, "Global.AutoShow did not flip in the file")
        check_statuses(service, [(GET_OPTION, i32(0, 0), 1, b"\x00")])
        calls = exec_lines(trace)
        tools = [c for c in calls if c[0].endswith("/" + TOOL_NAME)]
        expected = '["%s", "-filename=%s", "-auto-show=false"]' % (tool, json_path)
        check(len(tools) == 1 and tools[0] == (tool, expected), "execve of the tool: %r" % tools)
        check(not [c for c in calls if c[0].endswith("/sh") or c[0].endswith("/bash")], "a shell ran: %r" % calls)
        print("traced: execve(%s, %s)" % tools[0])

        step("the tool missing: the system's reason, no reload")
        os.unlink(tool)
        edit_settings(inst, {"Global": {"AutoShow": True}})
        alert = toggle_once()
        check(alert == "3\t%s\t修改失败，No such file or directory" % ALERT_TITLE, "alert %r" % alert)
        check_statuses(service, [(GET_OPTION, i32(0, 0), 1, b"\x00")])

        step("a tool that exits 3")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\nexit 3\n")
        os.chmod(tool, 0o700)
        alert = toggle_once()
        check(alert == "3\t%s\t修改失败，exit status 3" % ALERT_TITLE, "alert %r" % alert)
        check_statuses(service, [(GET_OPTION, i32(0, 0), 1, b"\x00")])
        check(settings(inst)["Global"]["AutoShow"] is True, "the file changed")

        step("AllowChangeAutoShow false: a toggle changes nothing")
        edit_settings(inst, {"Global": {"AllowChangeAutoShow": False}})
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b"")])
        before = len(window.alerts())
        service.send(SHOW_QRCODE, show_record(1, 60))
        window.wait_open()
        window.command("toggle")
        wait_until(lambda: not os.path.exists(window.path("command")), LIMIT, "the command taken")
        window.command("close")
        check(service.reply() == (-4, b""), "closed by the user")
        check(len(window.alerts()) == before, "an alert without a change")
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
        check(len([c for c in exec_lines(trace) if TOOL_NAME in c[0]]) == 2, "the tool ran again")
        inst.check_log()
    finally:
        service.close()
    return 0


def case_road(work):
    broker, inst, window = set_up(work, extra={"Global": {"AutoShow": False, "UseCache": True}})
    step("broker on 127.0.0.1:%d, installation %s" % (broker.plain, inst.dir))
    service = Service(inst, window.dir)
    sims = []
    try:
        step("SHOW_QRCODE (force 1): the window shows the QR code")
        service.send(SHOW_QRCODE, show_record(1, 100, b"AB", b"road"))
        qr = window.wait_open()
        step("the phone pairs from qrcode.txt")
        first = Sim(inst, qr_file(work, qr), mode="echo", max_seconds=100)
        sims.append(first)
        status, data = service.reply()
        user = mk_codec.parse_qr(inst.keys, qr)["id"]
        check(status == 1 and data == i32(user), "SHOW_QRCODE answered %d %r, the QR id is %08X" % (status, data, user))
        first.wait_for("received", name="CONNECTED")
        step("paired: user %08X" % user)

        check_statuses(service, [
            (GET_USER_COUNT, b"", 1, b""),
            (GET_USER_ID, i32(0), user, b""),
            (GET_USER_STATUS, i32(user), 1, b""),
        ])

        payload = b"road-echo-" + os.urandom(6).hex().encode()
        step("REQUEST %r" % payload.decode())
        check_statuses(service, [(REQUEST, request_record(user, 10, 0, payload), 1, b"resp:" + payload)])
        check(len(first.find("request")) == 1, "one phone request")
        step("the same with use_cache: twice, the second from the cache")
        check_statuses(service, [(REQUEST, request_record(user, 10, 1, payload), 1, b"resp:" + payload)])
        check_statuses(service, [(REQUEST, request_record(user, 10, 1, payload), 1, b"resp:" + payload)])
        time.sleep(0.3)
        check(len(first.find("request")) == 2, "the cached request reached the phone: %d" % len(first.find("request")))

        step("OPTION_CHANGED after the file changed: the new AutoShow, the old cache setting")
        edit_settings(inst, {"Global": {"AutoShow": True, "UseCache": False}})
        check_statuses(service, [
            (OPTION_CHANGED, i32(0), 1, b""),
            (GET_OPTION, i32(0, 0), 1, b"\x01"),
            (REQUEST, request_record(user, 10, 1, payload), 1, b"resp:" + payload),
        ])
        time.sleep(0.3)
        check(len(first.find("request")) == 2, "the cache was switched off by the reload")

        step("a second pairing with a silent phone")
        service.send(SHOW_QRCODE, show_record(0, 100, b"CD", b"silent"))
        qr2 = window.wait_open()
        second = Sim(inst, qr_file(work, qr2), mode="silent", level="phone2", max_seconds=100)
        sims.append(second)
        status, data = service.reply()
        user2 = mk_codec.parse_qr(inst.keys, qr2)["id"]
        check(status == 1 and data == i32(user2) and user2 != user, "second SHOW_QRCODE: %d %r" % (status, data))
        check_statuses(service, [(GET_USER_COUNT, b"", 2, b""),
                                 (GET_USER_ID, i32(0), min(user, user2), b""),
                                 (GET_USER_ID, i32(1), max(user, user2), b""),
                                 (GET_USER_ID, i32(2), -7, b"")])
        step("REQUEST to the silent phone with time-out 3")
        start = time.monotonic()
        status, data = service.ask(REQUEST, request_record(user2, 3, 0, b"no answer"))
        elapsed = time.monotonic() - start
        check((status, data) == (0, b"") and 3.0 <= elapsed < 15.0, "silent phone: %d after %.2f s" % (status, elapsed))
        step("answered 0 after %.2f s" % elapsed)
        wait_until(lambda: service.ask(GET_USER_STATUS, i32(user2))[0] == -11, LIMIT, "user 2 offline")
        check_statuses(service, [(GET_USER_ID, i32(-1), -7, b""), (GET_USER_COUNT, b"", 1, b"")])

        step("REMOVE_USER: the phone sees DISCONNECT")
        check_statuses(service, [(REMOVE_USER, i32(user), 1, b"")])
        first.wait_for("received", name="DISCONNECT")
        wait_until(lambda: service.ask(GET_USER_COUNT)[0] == 0, LIMIT, "no user online")
        check_statuses(service, [(GET_USER_ID, i32(-1), -8, b""), (GET_USER_ID, i32(0), -8, b""),
                                 (GET_USER_STATUS, i32(user), -11, b"")])

        step("GET_QRCODE with an empty MQTT.Password: -4")
        status, text = service.ask(GET_QRCODE, b"EF" + b"x")
        check(status == 1 and text.startswith(b"mk://2|"), "GET_QRCODE with a password: %d" % status)
        edit_settings(inst, {"MQTT": {"Password": ""}})
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b""), (GET_QRCODE, b"EFx", -4, b"")])

        step("EXIT: 1, the service ends, the phones see its will")
        check_statuses(service, [(EXIT, b"", 1, b"")])
        check(service.finish() == 0, "exit status")
        first.wait_for("will")
        second.wait_for("will")

        step("no secret in the log directory")
        secrets = [qr, qr2, text, BROKER_PASSWORD.encode(), payload, payload.hex().encode()]
        secrets += [mk_codec.parse_qr(inst.keys, q)["password"].encode() for q in (qr, qr2)]
        for secret in secrets:
            found = subprocess.run(["grep", "-rlF", "-e", secret.decode(), inst.log_dir], capture_output=True)
            check(found.returncode == 1, "grep -rF found a secret in %s" % found.stdout.decode())
        check(inst.log_count("Message type   : WM_QUENZ_MOBILEKEY_REQUEST(181)") >= 4, "the loop's log lines")
        inst.check_log()
    finally:
        for sim in sims:
            sim.end()
        service.close()


def case_deep_json(work):
    """Settings and keys files nested 2,000 deep (once the JSON reader threw
    and the service ended with SIGABRT): the service keeps serving, with
    every default setting or without QR codes, when it reads them at start,
    on OPTION_CHANGED and after the QR window's auto-show switch."""
    deep = "[" * 2000 + "]" * 2000
    deep_settings = '{"MQTT": {"DisplayAddress": "127.0.0.1:1884", "Nested": %s}}' % deep
    broker, inst, window = set_up(work, extra={"Global": {"AutoShow": True, "AllowChangeAutoShow": True}})
    settings_path = os.path.join(inst.dir, "QuenzMobileKey.json")
    with open(settings_path) as f:
        good_settings = f.read()
    with open(inst.keys_path) as f:
        good_keys = f.read()
    display = settings(inst)["MQTT"]["DisplayAddress"].encode()
    default_log = "/tmp/QuenzMobileKey"

    def serving(service):
        check_statuses(service, [(GET_USER_COUNT, b"", 0, b""), (GET_USER_ID, i32(0), -8, b"")])

    def default_log_count(what):
        text = ""
        for path in glob.glob(os.path.join(default_log, "*.log")):
            with open(path, errors="replace") as f:
                text += f.read()
        return sum(1 for line in text.splitlines() if what in line)

    step("a 2,000-deep keys file at start: one ERROR line, no QR code, still serving")
    inst.write("QuenzMobileKey.keys", '{"Salt": %s}' % deep)
    service = Service(inst, window.dir)
    try:
        check_statuses(service, [(GET_QRCODE, b"AB", -4, b""), (SHOW_QRCODE, show_record(1, 5), -4, b"")])
        serving(service)
        check(inst.log_count("cannot be used: it is not one JSON object") == 1, "the keys file's ERROR line")
        check(not window.is_open(), "a window without a QR code")
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
    finally:
        service.close()
    inst.write("QuenzMobileKey.keys", good_keys)

    step("a 2,000-deep settings file at start: every default, one WARN line, still serving")
    inst.write("QuenzMobileKey.json", deep_settings)
    service = Service(inst, window.dir)
    try:
        check_statuses(service, [(GET_OPTION, i32(1, 1), 1, b"0.0.0.0:0"), (GET_OPTION, i32(0, 0), 1, b"\x00"),
                                 (GET_QRCODE, b"AB", -4, b"")])
        serving(service)
        check(default_log_count("is not valid JSON; every setting takes its default") == 1,
              "the WARN line in %s" % default_log)
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
    finally:
        service.close()
    inst.write("QuenzMobileKey.json", good_settings)

    tool = os.path.join(inst.dir, TOOL_NAME)
    shutil.copy(CONFIG_TOOL, tool)
    service = Service(inst, window.dir)
    try:
        step("OPTION_CHANGED with a 2,000-deep settings file: every default, still serving")
        check_statuses(service, [(GET_OPTION, i32(1, 1), 1, display), (GET_QRCODE, b"AB", 1, None)])
        inst.write("QuenzMobileKey.json", deep_settings)
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b""), (GET_OPTION, i32(1, 1), 1, b"0.0.0.0:0"),
                                 (GET_OPTION, i32(0, 0), 1, b"\x00"), (GET_QRCODE, b"AB", -4, b"")])
        serving(service)
        inst.wait_for_log("is not valid JSON; every setting takes its default")
        step("the good file again: QR codes again")
        inst.write("QuenzMobileKey.json", good_settings)
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b""), (GET_OPTION, i32(1, 1), 1, display),
                                 (GET_QRCODE, b"AB", 1, None)])

        def toggle_while_deep():
            return toggle_auto_show(service, window, lambda: inst.write("QuenzMobileKey.json", deep_settings))

        step("the auto-show switch on a 2,000-deep file: the tool leaves it (exit status 2), still serving")
        alert = toggle_while_deep()
        check(alert == "3\t%s\t修改失败，exit status 2" % ALERT_TITLE, "alert %r" % alert)
        with open(settings_path) as f:
            check(f.read() == deep_settings, "the tool changed the file")
        serving(service)

        step("a tool that succeeds: the service reads the 2,000-deep file again, every default")
        inst.write("QuenzMobileKey.json", good_settings)
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b""), (GET_OPTION, i32(0, 0), 1, b"\x01")])
        with open(tool, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(tool, 0o700)
        alert = toggle_while_deep()
        check(alert == "1\t%s\t修改成功" % ALERT_TITLE, "alert %r" % alert)
        check_statuses(service, [(GET_OPTION, i32(0, 0), 1, b"\x00"), (GET_OPTION, i32(1, 1), 1, b"0.0.0.0:0")])
        serving(service)
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
    finally:
        service.close()


def qr_id(text):
    """The id of a QR text (its second field, hexadecimal)."""
    return int(text.split(b"|")[1], 16)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS for %d" % pid)


def pipelined(service, type_, data, count, window=32):
    """`count` requests written back to back, at most `window` of them
    unanswered (the replies stay far from filling our FIFO): the statuses
    seen, by number, and the replies' data in the order they came."""
    requester = service.requester
    fd = requester.open_service()
    frame = encode_frame(type_, requester.name, data)
    statuses, replies, sent = {}, [], 0
    try:
        while len(replies) < count:
            while sent < count and sent - len(replies) < window:
                write_all(fd, frame, time.monotonic() + LIMIT)
                sent += 1
            reply = requester.read_reply(LIMIT)
            check(reply is not None and reply.type == type_,
                  "reply %d of %d: %r" % (len(replies) + 1, count, reply))
            statuses[reply.status] = statuses.get(reply.status, 0) + 1
            replies.append(reply.data)
    finally:
        os.close(fd)
    return statuses, replies


def case_pending(work):
    """QR codes nobody scans: at most 1,000 kept, each for its time."""
    broker, inst, window = set_up(work)
    service = Service(inst, window.dir, limit=580)
    sims = []
    try:
        service.send(GET_QRCODE, b"PQ" + b"first")
        first = service.requester.read_reply(LIMIT)
        check(first is not None and first.status == 1, "GET_QRCODE answered %r" % first)
        inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE)
        pid = first.pid
        before = resident_kib(pid)
        count = 20000
        step("%d GET_QRCODE without a phone" % count)
        start = time.monotonic()
        statuses, texts = pipelined(service, GET_QRCODE, b"PQ" + b"order-0001", count)
        elapsed = time.monotonic() - start
        grown = resident_kib(pid) - before
        step("%.1f s, resident memory %+d KiB" % (elapsed, grown))
        check(statuses == {1: count}, "statuses %r" % statuses)
        check(texts[-1].startswith(b"mk://2|"), "the last one: %r" % texts[-1])
        if os.environ.get("MK_SANITIZED"):
            print("sanitizer build: resident memory not judged")
        else:
            check(grown < 8 * 1024, "resident memory grew by %d KiB" % grown)
        # Ids are drawn from 1 to 65535 and a dropped one's id is free
        # again: one of the QR codes kept may well carry the id of one
        # dropped before. So what was dropped is read from the log, in the
        # order made, and a dropped id is asked for only when no QR code
        # kept has it.
        ids = [qr_id(first.data)] + [qr_id(text) for text in texts]
        kept = set(ids[-1000:])
        check(len(kept) == 1000, "%d ids among the 1000 QR codes kept" % len(kept))
        dropped = [int(line.split("Pending user(")[1][:8], 16) for line in inst.log_text().splitlines()
                   if ") is dropped: 1000 QR codes wait for their phones, no more are kept." in line]
        oldest = ids[:-1000]
        apart = next((i for i, (d, m) in enumerate(zip(dropped, oldest)) if d != m), min(len(dropped), len(oldest)))
        check(dropped == oldest, "%d dropped pending users logged, not the %d oldest in the order made (they differ at "
              "number %d)" % (len(dropped), len(oldest), apart + 1))
        gone = [i for i in oldest if i not in kept]
        for what, user in (("the oldest dropped", gone[0]), ("the newest dropped", gone[-1])):
            check(service.ask(GET_USER_STATUS, i32(user))[0] == -8, "%s (%08X) is kept" % (what, user))
        for what, user in (("the oldest kept", ids[-1000]), ("the last one", ids[-1])):
            check(service.ask(GET_USER_STATUS, i32(user)) == (-11, b""), "%s (%08X) is not kept, offline" % (what, user))
        last_id = ids[-1]

        step("a phone pairs; then Global.PairingTimeOut 2: a QR code ends 2 s after it was made")
        status, paired_text = service.ask(GET_QRCODE, b"PQ" + b"paired")
        check(status == 1, "GET_QRCODE: %d" % status)
        sim = Sim(inst, qr_file(work, paired_text), mode="echo", max_seconds=60)
        sims.append(sim)
        sim.wait_for("received", name="CONNECTED")
        paired = qr_id(paired_text)
        wait_until(lambda: service.ask(GET_USER_STATUS, i32(paired))[0] == 1, LIMIT, "the phone online")
        edit_settings(inst, {"Global": {"PairingTimeOut": 2}})
        check_statuses(service, [(OPTION_CHANGED, i32(0), 1, b"")])
        wait_until(lambda: service.ask(GET_USER_STATUS, i32(last_id))[0] == -8, LIMIT, "the end of the old QR codes")
        status, short = service.ask(GET_QRCODE, b"PQ" + b"short")
        made = time.monotonic()
        check(status == 1, "GET_QRCODE: %d" % status)
        short_id = qr_id(short)
        if time.monotonic() - made < 1.0:
            check(service.ask(GET_USER_STATUS, i32(short_id))[0] == -11, "ended early")
        wait_until(lambda: service.ask(GET_USER_STATUS, i32(short_id))[0] == -8, LIMIT, "the QR code's end")
        check(time.monotonic() - made >= 1.0, "ended after %.2f s" % (time.monotonic() - made))
        inst.wait_for_log("Pending user(%08X) ends: no phone connected within 2 seconds." % short_id)
        check(service.ask(GET_USER_STATUS, i32(paired))[0] == 1, "the paired phone's user ended")
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
        inst.check_log()
    finally:
        for sim in sims:
            sim.end()
        service.close()


def case_flood(work):
    """2,000 messages on a 60,000-byte topic write a few KiB of log."""
    broker, inst, window = set_up(work, quiet=True)
    service = Service(inst, window.dir)
    try:
        status, text = service.ask(GET_QRCODE, b"FL" + b"flood")
        check(status == 1, "GET_QRCODE answered %d" % status)
        user = qr_id(text)
        inst.wait_for_log('Subscribe to news topic "%s/+" successfully.' % BASE)
        raw = Raw(broker.plain)
        topic = BASE + "/" + "t" * (60000 - len(BASE) - 1)
        check(len(topic) == 60000, "topic of %d bytes" % len(topic))
        nobody = 0xFFFE if user != 0xFFFE else 0xFFFD
        flood = [b"\x00", b"\x01\x00\x00" + b"%08x" % nobody]  # not decodable; of nobody
        # Each batch ends with a CONNECT of the real user on a short topic:
        # once it is logged, the batch before it was handled (the broker
        # keeps the order), and the broker's queue never fills.
        sync = b"\x01\x00\x00" + b"%08x" % user
        connect_line = "CONNECT message from user(%08X)." % user
        size = lambda: sum(os.path.getsize(p) for p in glob.glob(os.path.join(inst.log_dir, "*.log")))
        before = size()
        start = time.monotonic()
        for batch in range(10):
            for i in range(200):
                raw.client.publish(topic, flood[i % 2], qos=1)
            raw.client.publish(BASE + "/sync", sync, qos=1)
            inst.wait_for_log(connect_line, count=batch + 1)
        elapsed = time.monotonic() - start
        grown = size() - before
        step("2000 messages in %.1f s: the log grew by %d bytes" % (elapsed, grown))
        # The bound: ten warnings a minute, and each line that quotes the
        # topic holds 256 bytes of it; the rest is the ten CONNECTs.
        check(grown < 64 * 1024, "the log grew by %d bytes" % grown)
        lines = inst.log_text().splitlines()
        longest = max(len(line) for line in lines)
        check(longest < 1024, "a line of %d bytes" % longest)
        warnings = [line for line in lines if "Fail to predecode message from" in line or "No this user" in line]
        minutes = int(elapsed // 60) + 2
        check(10 <= len(warnings) <= 10 * minutes, "%d warnings" % len(warnings))
        shown = "t" * (256 - len(BASE) - 1) + "... (60000 bytes)"
        check(all(shown in line for line in warnings), "a warning without the cut topic: %r" % warnings[0][:400])
        check(service.ask(GET_USER_COUNT) == (1, b""), "the real phone's user is online")
        check(service.ask(EXIT)[0] == 1, "EXIT")
        check(service.finish() == 0, "exit status")
        inst.check_log()
    finally:
        service.close()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global SERVICE, CONFIG_TOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", default=SERVICE)
    parser.add_argument("--config-tool", default=CONFIG_TOOL)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    SERVICE, CONFIG_TOOL = os.path.abspath(args.service), os.path.abspath(args.config_tool)
    return run_case(CASES[args.case], "mk-handlers-")


if __name__ == "__main__":
    sys.exit(main())
