#!/usr/bin/python3
"""The mobile key service as a program, driven through its FIFO by the
independent requester of tools/mk_request.py.

Each case runs in a private /tmp (tests/support/isolate.sh), where the
service's fixed names cannot meet another test's:

    isolate.sh -- service_test.py --service build/bin/QuenzMobileKey CASE
"""

import argparse
import array
import datetime
import fcntl
import glob
import os
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from mk_case import LIMIT, Failure, check, wait_until  # noqa: E402
from mk_request import SERVICE_GUID, Requester, encode_frame  # noqa: E402

SERVICE_FIFO = "/tmp/PIPE-" + SERVICE_GUID
PID_FILE = "/tmp/%s.pid" % SERVICE_GUID
LOG_DIR = "/tmp/QuenzMobileKey"
# Sanity limits only: far above what any step takes, so a slow (sanitizer)
# build never fails on time, while a hang still ends.
READY_LIMIT = 30.0
REPLY_LIMIT = 10.0
OTHER_UID = 65534

SERVICE = None


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def can_give_files_away():
    return os.geteuid() == 0


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        subprocess.run(["rm", "-rf", path], check=True)
    elif os.path.lexists(path):
        os.unlink(path)


class Service:
    """One run of the service under `timeout`, with an installation
    directory of its own (settings given as JSON text, or none)."""

    def __init__(self, settings=None, settings_mode=0o600):
        self.prefix = tempfile.mkdtemp(prefix="mk-install-", dir="/tmp")
        if settings is not None:
            write(os.path.join(self.prefix, "QuenzMobileKey.json"), settings, settings_mode)
        env = dict(os.environ, QUENZ_MOBILEKEY_INSTALL_PREFIX=self.prefix)
        # A session of its own, so that close() reaches the service behind
        # `timeout` as well.
        self.proc = subprocess.Popen(["timeout", "-k", "5", "120", SERVICE], env=env, start_new_session=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stderr = None

    def wait_ready(self):
        """Until the service has its FIFO open (a writer then opens it)."""
        deadline = time.monotonic() + READY_LIMIT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure("the service ended at start (%d): %s" % (self.finish(), self.stderr))
            try:
                os.close(os.open(SERVICE_FIFO, os.O_WRONLY | os.O_NONBLOCK))
                return self
            except OSError:
                time.sleep(0.02)
        raise Failure("the service did not open its FIFO")

    def finish(self, limit=REPLY_LIMIT):
        """Its exit status, once it has ended."""
        try:
            _, err = self.proc.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
            raise Failure("the service did not end")
        self.stderr = err.decode("utf-8", "replace")
        # A thread sanitizer report leaves the exit status alone (all the
        # more after _exit): its text fails the case.
        if "Sanitizer" in self.stderr or "runtime error:" in self.stderr:
            raise Failure("sanitizer report:\n" + self.stderr)
        return self.proc.returncode

    def running(self):
        return self.proc.poll() is None

    def exit(self):
        """Asks it to end with EXIT; its exit status."""
        with Requester() as r:
            reply = r.request(189, timeout=REPLY_LIMIT)
        check(reply is not None and reply.status == 1, "EXIT answered %r" % reply)
        return self.finish()

    def close(self):
        if self.running():
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.communicate()

    # `with Service() as service:` waits until it is ready and kills it at
    # the end, whatever a check in between raised.
    def __enter__(self):
        return self.wait_ready()

    def __exit__(self, *exc):
        self.close()


def log_text():
    text = ""
    for path in sorted(glob.glob(os.path.join(LOG_DIR, "*.log"))):
        text += read(path)
    return text


def log_count(what):
    return sum(1 for line in log_text().splitlines() if what in line)


def wait_for_log(what, count=1):
    """Until `count` lines hold `what` (the service logs after replying)."""
    deadline = time.monotonic() + REPLY_LIMIT
    while time.monotonic() < deadline:
        if log_count(what) >= count:
            time.sleep(0.05)  # and no more follow
            return log_count(what)
        time.sleep(0.02)
    raise Failure("no line %r in the log:\n%s" % (what, log_text()))


def answered(requester, type_=183):
    reply = requester.request(type_, timeout=REPLY_LIMIT)
    check(reply is not None, "no reply to type %d" % type_)
    check(reply.type == type_ and reply.sender == SERVICE_GUID.encode(), "reply %r" % reply)
    return reply


def answer_once(settings=None, settings_mode=0o600):
    """A run of the service that answers one request and ends with EXIT
    (what it logged is then the whole run's)."""
    with Service(settings, settings_mode) as service:
        with Requester() as r:
            answered(r)
        service.exit()


# ---- start-up ------------------------------------------------------------

def case_second_instance():
    with Service() as first:
        with Requester() as r:
            pid = answered(r).pid
        content = read(PID_FILE)
        check(content == "%d\n" % pid, "pid file %r, service %d" % (content, pid))
        second = Service()
        status = second.finish()
        check(status == 0, "a second instance ended with %d" % status)
        check(read(PID_FILE) == content, "the pid file changed to %r" % read(PID_FILE))
        with Requester() as r:
            check(answered(r).pid == pid, "the first instance serves on")
        check(first.exit() == 0, "EXIT ends with 0")


def case_stale_pid_file():
    write(PID_FILE, "1234567890\n")
    with Service() as service:
        with Requester() as r:
            pid = answered(r).pid
        content = read(PID_FILE)
        check(content == "%d\n" % pid, "pid file %r: exactly the new pid" % content)
        service.exit()


def case_unusable_pid_file():
    def link_to_file():
        write("/tmp/target", "keep\n")
        os.symlink("/tmp/target", PID_FILE)

    def dangling_link():
        os.symlink("/tmp/made-through-link", PID_FILE)

    def hard_link():
        write("/tmp/target", "keep\n")
        os.link("/tmp/target", PID_FILE)

    def directory():
        os.mkdir(PID_FILE)

    def other_owner():
        write(PID_FILE, "77\n")
        os.chown(PID_FILE, OTHER_UID, OTHER_UID)

    rows = [("a link to a file", link_to_file), ("a dangling link", dangling_link),
            ("a second link to a file", hard_link), ("a directory", directory)]
    if can_give_files_away():
        rows.append(("another user's file", other_owner))
    for why, make in rows:
        make()
        service = Service()
        status = service.finish()
        check(status == 1, "%s: exit %d" % (why, status))
        lines = service.stderr.strip().splitlines()
        check(len(lines) == 1 and "pid file" in lines[0], "%s: stderr %r" % (why, service.stderr))
        check(not os.path.exists(SERVICE_FIFO), "%s: the service went on starting" % why)
        if os.path.exists("/tmp/target"):
            check(read("/tmp/target") == "keep\n", "%s: the target changed" % why)
        check(not os.path.exists("/tmp/made-through-link"), "%s: made through the link" % why)
        if why == "another user's file":
            check(read(PID_FILE) == "77\n", "another user's file changed")
        for path in (PID_FILE, "/tmp/target"):
            remove(path)


def case_unusable_fifo():
    def regular_file():
        write(SERVICE_FIFO, "keep\n", 0o666)

    def link_to_fifo():
        os.mkfifo("/tmp/our-fifo", 0o600)
        os.symlink("/tmp/our-fifo", SERVICE_FIFO)

    def other_owner():
        os.mkfifo(SERVICE_FIFO, 0o666)
        os.chown(SERVICE_FIFO, OTHER_UID, OTHER_UID)

    rows = [("a regular file", regular_file, "File exists"), ("a link to a FIFO", link_to_fifo, "File exists")]
    if can_give_files_away():
        rows.append(("another user's FIFO", other_owner, "Operation not permitted"))
    for why, make, text in rows:
        make()
        before = os.lstat(SERVICE_FIFO)
        service = Service()
        status = service.finish()
        check(status == 255, "%s: exit %d" % (why, status))
        line = "<pipe_exception> from %s: %s" % (SERVICE_GUID, text)
        check(line in service.stderr, "%s: stderr %r" % (why, service.stderr))
        check(log_count(line) == 1, "%s: log\n%s" % (why, log_text()))
        after = os.lstat(SERVICE_FIFO)
        check((after.st_ino, after.st_mode, after.st_uid) == (before.st_ino, before.st_mode, before.st_uid),
              "%s: changed" % why)
        if why == "a regular file":
            check(read(SERVICE_FIFO) == "keep\n", "the file's content changed")
        for path in (SERVICE_FIFO, "/tmp/our-fifo", LOG_DIR):
            remove(path)


def case_fifo_mode():
    with Service() as service:
        mode = subprocess.run(["stat", "-c", "%a", SERVICE_FIFO], capture_output=True, text=True).stdout.strip()
        check(mode == "600", "stat -c %%a gives %s" % mode)
        service.exit()
    # The FIFO stays; a wider mode (as older versions made it) is narrowed.
    os.chmod(SERVICE_FIFO, 0o666)
    inode = os.lstat(SERVICE_FIFO).st_ino
    with Service() as service:
        st = os.lstat(SERVICE_FIFO)
        check(st.st_ino == inode, "the FIFO was made anew")
        check(st.st_mode & 0o7777 == 0o600, "mode %o" % (st.st_mode & 0o7777))
        service.exit()


# ---- frames --------------------------------------------------------------

def case_frame_sizes():
    with Service() as service:
        with Requester() as r:
            sender_length = len(r.name.encode())
            for total in (512, 1024):
                data = bytes(range(256)) * 4
                data = data[:total - 24 - sender_length]
                frame = encode_frame(184, r.name, data)
                check(len(frame) == total, "frame of %d bytes" % len(frame))
                r.send_raw(frame)
                reply = r.read_reply(REPLY_LIMIT)
                check(reply is not None and reply.type == 184, "frame of %d bytes: %r" % (total, reply))

            # Two frames in one write: two replies, in order.
            r.send_raw(encode_frame(183, r.name) + encode_frame(200, r.name, b"xyz"))
            types = [getattr(r.read_reply(REPLY_LIMIT), "type", None) for _ in range(2)]
            check(types == [183, 200], "two frames gave %r" % types)

            # 70 KiB in pieces, 50 ms apart: one frame, one reply.
            r.send_raw(encode_frame(181, r.name, b"k" * (70 * 1024)), pieces=7, piece_delay=0.05)
            reply = r.read_reply(REPLY_LIMIT)
            check(reply is not None and reply.type == 181 and reply.status == 0, "70 KiB frame: %r" % reply)
            check(r.read_reply(0.5) is None, "a second reply to the 70 KiB frame")

            # Cut short: answered after the silence, leniently.
            start = time.monotonic()
            r.send_raw(encode_frame(185, r.name, b"d" * 100)[:-90])
            reply = r.read_reply(REPLY_LIMIT)
            # GET_USER_STATUS for the user "dddd", whom nobody has paired.
            check(reply is not None and reply.type == 185 and reply.status == -8, "short frame: %r" % reply)
            check(time.monotonic() - start >= 0.2, "answered before the silence")

            # Over 16 MiB declared: drained, dropped, a WARN line.
            head = encode_frame(181, r.name)[:-4] + (16 * 1024 * 1024 + 1).to_bytes(4, "little")
            r.send_raw(head + b"z" * 4000)
            check(r.read_reply(1.0) is None, "an oversized frame was answered")
            check(wait_for_log("with 16777217 bytes of data") == 1, "one WARN line")
            answered(r)
        service.exit()


def fill(fd):
    """Fills a FIFO (non-blocking descriptor) to the last byte."""
    while True:
        try:
            os.write(fd, b"#" * 4096)
        except BlockingIOError:
            try:
                os.write(fd, b"#")
            except BlockingIOError:
                return


def case_reply_failures():
    with Service() as service:
        with Requester() as r:
            # The requester's FIFO without reader.
            with Requester(listen=False) as gone:
                gone.send(183)
                line = "<pipe_exception> from %s: No such device or address" % gone.path
                check(wait_for_log(line) == 1, "one line for a FIFO without reader")
            answered(r)

            # A reader that closes mid-reply: its FIFO is full, so the
            # service waits for room, then the reader goes.
            with Requester() as quitter:
                fill(quitter.fd)
                sending = log_count("Sending inter process message...")
                quitter.send(183)
                wait_for_log("Sending inter process message...", sending + 1)
                quitter.stop_listening()
                line = "<pipe_exception> from %s: Broken pipe" % quitter.path
                check(wait_for_log(line) == 1, "one line for a reader gone mid-reply")
            answered(r)
            check(log_count("<pipe_exception>") == 2, "two pipe errors in all:\n" + log_text())
        service.exit()


def unread(fd):
    """The bytes waiting in a FIFO."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count, True)
    return count[0]


def case_hog():
    """A requester that never reads its replies holds up nobody."""
    with Service() as service:
        with Requester() as r, Requester() as hog:
            answered(r)
            # 3,000 GET_USER_COUNT back to back, one frame a write (so no
            # other requester's frame lands inside one), from a thread of
            # their own: the service's FIFO takes only part of them at once.
            frame = encode_frame(183, hog.name)
            count = 3000
            writer = threading.Thread(target=hog.send_raw, args=(frame * count,),
                                      kwargs={"pieces": count, "timeout": 4 * LIMIT}, daemon=True)
            writer.start()
            # Its FIFO full (64 KiB, less than a reply free), the service
            # gives up on it after one short wait.
            wait_until(lambda: unread(hog.fd) > 60000, LIMIT, "the hog's FIFO full")
            check(wait_for_log("does not read its replies") == 1, "one line for the hog:\n" + log_text()[-3000:])
            start = time.monotonic()
            answered(r)
            elapsed = time.monotonic() - start
            print("another requester answered after %.3f s" % elapsed)
            check(elapsed < 1.0, "another requester waited %.2f s" % elapsed)
            # Every queued request of the hog is taken, none waits.
            writer.join(LIMIT)
            check(not writer.is_alive(), "the hog's requests are not all taken")
            answered(r)
            check(log_count("does not read its replies") == 1, "the hog is reported more than once")
            check(log_count("<pipe_exception>") == 0, "pipe errors:\n" + log_text()[-3000:])

            # Once it has read everything, it is served again.
            while True:
                try:
                    os.read(hog.fd, 65536)
                except BlockingIOError:
                    break
            reply = hog.request(183, timeout=REPLY_LIMIT)
            check(reply is not None and reply.status == 0, "the hog after reading: %r" % reply)
            line = [l for l in log_text().splitlines() if "reads its replies again" in l]
            check(len(line) == 1 and hog.name in line[0], "the hog's return: %r" % line)
            dropped = int(line[0].split("; ")[1].split()[0])
            check(0 < dropped < count, "%d requests dropped" % dropped)
        service.exit()


def case_bad_senders():
    with Service() as service:
        with Requester() as r:
            answered(r)
            before = set(os.listdir("/tmp"))
            for sender in (b"a/b", b"x\x00y", b"s" * 251, b"new\nline"):
                r.send(183, sender=sender)
            r.send_raw(encode_frame(183, b""))
            check(wait_for_log("Drop an inter process message", 5) == 5, "one WARN line per frame:\n" + log_text())
            check(r.read_reply(0.5) is None, "a reply reached us")
            answered(r)
            made = set(os.listdir("/tmp")) - before
            check(not made, "made in /tmp: %r" % made)
            check(log_count("Message type") == 2, "a handler ran for a dropped frame:\n" + log_text())
        service.exit()


def case_exit():
    with Service() as service:
        with Requester() as r:
            reply = r.request(200, b"ignored", timeout=REPLY_LIMIT)
            check(reply is not None and (reply.type, reply.status, reply.data) == (200, 0, b""),
                  "type 200: %r" % reply)
            # An EXIT whose reply cannot be delivered does not end the service.
            with Requester(listen=False) as gone:
                gone.send(189)
                wait_for_log("<pipe_exception> from %s" % gone.path)
            time.sleep(0.2)
            check(service.running(), "the service ended without delivering the EXIT reply")
            answered(r)
            reply = r.request(189, timeout=REPLY_LIMIT)
            check(reply is not None and (reply.type, reply.status) == (189, 1), "EXIT: %r" % reply)
            check(reply.sender == SERVICE_GUID.encode() and reply.data == b"", "EXIT reply %r" % reply)
        status = service.finish()
        check(status == 0, "exit status %d after EXIT" % status)
        last = log_text().splitlines()[-1]
        check("Send inter process message success." in last, "the last line made it out: %r" % last)


# ---- the log and the settings file ---------------------------------------

def case_default_log():
    began = datetime.date.today()
    with Service() as service:
        with Requester() as r:
            answered(r)
        mode = os.stat(LOG_DIR).st_mode & 0o7777
        check(mode == 0o700, "%s has mode %o" % (LOG_DIR, mode))
        # Dated the day the service began or answered (a run past midnight).
        names = [os.path.join(LOG_DIR, "QuenzMobileKey-%s(0).log" % day.isoformat())
                 for day in (began, datetime.date.today())]
        name = next((n for n in names if os.path.isfile(n)), names[0])
        check(os.path.isfile(name), "no %s among %r" % (name, os.listdir(LOG_DIR)))
        text = read(name)
        check("[DEBUG]   Receiving inter process message..." in text, "DEBUG lines at Log.Level -1:\n" + text)
        check("[DEBUG]   Message type   : WM_QUENZ_MOBILEKEY_GET_USER_COUNT(183)" in text, text)
        service.exit()


def case_log_bound():
    """Files of earlier runs: as the first file opens, the oldest go, so
    that at most 5 of a day and 14 in all stay; other files stay."""

    def name(day, n):
        return "QuenzMobileKey-%s(%d).log" % (day.isoformat(), n)

    # The files are dated from the test's today, the service's own: a run
    # that passes midnight is made again in the new day.
    while True:
        os.mkdir(LOG_DIR, 0o700)
        today = datetime.date.today()
        # Ten earlier days with one file each, then eight of today, oldest first.
        made = [name(today - datetime.timedelta(days=k), 0) for k in range(10, 0, -1)]
        made += [name(today, n) for n in range(8)]
        stamp = time.time() - 100000
        for i, file_name in enumerate(made):
            path = os.path.join(LOG_DIR, file_name)
            write(path, "earlier run\n", 0o640)
            os.utime(path, (stamp + i, stamp + i))
        write(os.path.join(LOG_DIR, "notes.txt"), "kept\n")
        answer_once()
        if datetime.date.today() == today:
            break
        remove(LOG_DIR)
    expected = {"notes.txt", name(today, 0)} | set(made[1:10]) | set(made[14:])
    check(set(os.listdir(LOG_DIR)) == expected, "left %r" % sorted(os.listdir(LOG_DIR)))
    first = read(os.path.join(LOG_DIR, name(today, 0)))
    check("earlier run" not in first and "Message type" in first, "today's (0) is not this run's:\n" + first)


def case_unusable_log_directory():
    rows = [("a link to a directory of ours", lambda: (os.mkdir("/tmp/elsewhere", 0o700),
                                                       os.symlink("/tmp/elsewhere", LOG_DIR)))]
    if can_give_files_away():
        rows.append(("another user's directory", lambda: (os.mkdir(LOG_DIR, 0o777),
                                                          os.chown(LOG_DIR, OTHER_UID, OTHER_UID))))
    for why, make in rows:
        make()
        answer_once()
        for directory in (LOG_DIR, "/tmp/elsewhere"):
            if os.path.isdir(directory):
                check(os.listdir(directory) == [], "%s: logged into %s" % (why, directory))
        for path in (LOG_DIR, "/tmp/elsewhere"):
            remove(path)

    # Logging off: no directory at all.
    answer_once('{"Log": {"Enabled": false}}')
    check(not os.path.exists(LOG_DIR), "a log directory with logging off")


def case_settings_file():
    settings = '{"MQTT": {"Password": "broker-secret-7"}, "Log": {"Level": 4}}'
    for mode, warned in ((0o644, 1), (0o600, 0)):
        answer_once(settings, mode)
        check(log_count("may be read by other users") == warned, "mode %o:\n%s" % (mode, log_text()))
        check("broker-secret-7" not in log_text(), "the password reached the log")
        remove(LOG_DIR)

    # Not JSON: every default (Log.Level -1, so DEBUG lines), one WARN line.
    answer_once('{"Log": {"Level": 1,')
    check(log_count("is not valid JSON") == 1, log_text())
    check(log_count("[DEBUG]") > 0, "the broken file's level was taken")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main(argv):
    global SERVICE
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args(argv)
    SERVICE = os.path.abspath(args.service)
    try:
        CASES[args.case]()
    except Failure as e:
        print("FAIL %s: %s" % (args.case, e), file=sys.stderr)
        return 1
    print("ok %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
