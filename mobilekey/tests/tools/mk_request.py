#!/usr/bin/python3
"""A requester of the mobile key service, for the tests and by hand.

It owns a FIFO "/tmp/PIPE-<name>", writes one frame (or raw bytes, in
pieces if asked) into the service's FIFO and waits for the reply in its own
FIFO, with a time limit. Its frame codec is written from the frame table
alone, independently of the service's code:

    offset  width  field (little-endian)
    0       8      process id of the writer, signed
    8       4      status, signed (the handler's result in replies)
    12      4      message type, unsigned
    16      4      L, length of the sender name
    20      L      sender name (the writer's endpoint, no terminator)
    20+L    4      M, length of the data
    24+L    M      data

From the command line it prints the reply as one JSON object:

    mk_request.py --type 183
    mk_request.py --type 181 --data-hex 01000000
    mk_request.py --raw-hex 0102... --pieces 4 --piece-delay 0.05 --no-reply

Exit status: 0 a reply came (or --no-reply), 1 no reply within --timeout,
2 a usage or system error.
"""

import argparse
import errno
import json
import os
import select
import struct
import sys
import time
import uuid

SERVICE_GUID = "2575E8CB-5EE7-48B7-BB3E-185FF0185B26"
PIPE_PREFIX = "/tmp/PIPE-"
HEADER = struct.Struct("<qiII")  # process id, status, type, L
LENGTH = struct.Struct("<I")


class Frame:
    """One frame: process id, status, type, sender and data (bytes)."""

    def __init__(self, pid, status, type_, sender, data):
        self.pid, self.status, self.type, self.sender, self.data = pid, status, type_, sender, data

    def as_json(self):
        return {
            "pid": self.pid,
            "status": self.status,
            "type": self.type,
            "sender": self.sender.decode("utf-8", "backslashreplace"),
            "data_hex": self.data.hex(),
        }

    def __repr__(self):
        return "Frame(%r)" % self.as_json()


def encode_frame(type_, sender=b"", data=b"", status=0, pid=None):
    """The bytes of one frame; sender and data are bytes (str is UTF-8)."""
    if isinstance(sender, str):
        sender = sender.encode("utf-8")
    pid = os.getpid() if pid is None else pid
    return HEADER.pack(pid, status, type_, len(sender)) + sender + LENGTH.pack(len(data)) + data


def decode_frame(buffer):
    """(Frame, bytes used) of a complete frame at the start of buffer;
    ValueError when it is not complete."""
    if len(buffer) < HEADER.size:
        raise ValueError("short header: %d bytes" % len(buffer))
    pid, status, type_, sender_length = HEADER.unpack_from(buffer, 0)
    at = HEADER.size + sender_length
    if len(buffer) < at + LENGTH.size:
        raise ValueError("short sender or data length")
    (data_length,) = LENGTH.unpack_from(buffer, at)
    end = at + LENGTH.size + data_length
    if len(buffer) < end:
        raise ValueError("short data: %d of %d bytes" % (len(buffer) - at - LENGTH.size, data_length))
    return Frame(pid, status, type_, bytes(buffer[HEADER.size:at]), bytes(buffer[at + LENGTH.size:end])), end


def write_all(fd, data, deadline):
    """Writes every byte into a non-blocking descriptor before deadline."""
    view = memoryview(data)
    while view:
        try:
            n = os.write(fd, view)
            view = view[n:]
        except BlockingIOError:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no room in the service's FIFO")
            select.select([], [fd], [], left)


class Requester:
    """An endpoint of our own: its FIFO exists and is open for reading while
    the object lives (unless created with listen=False)."""

    def __init__(self, name=None, listen=True, service=SERVICE_GUID):
        self.name = name if name is not None else "mk-request-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.path = PIPE_PREFIX + self.name
        self.service_path = PIPE_PREFIX + service
        if not os.path.exists(self.path):
            os.mkfifo(self.path, 0o600)
        self.fd = None
        self._pending = b""
        if listen:
            self.listen()

    def listen(self):
        if self.fd is None:
            # Read and write: the FIFO then always has a writer, so select
            # waits for bytes instead of reporting end of file.
            self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)

    def stop_listening(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def close(self):
        self.stop_listening()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def open_service(self, timeout=5.0):
        """A write descriptor on the service's FIFO, once the service has it
        open (ENXIO until then)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return os.open(self.service_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno not in (errno.ENXIO, errno.ENOENT) or time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    def send_raw(self, data, pieces=1, piece_delay=0.0, timeout=5.0):
        """Writes data into the service's FIFO, in `pieces` parts with
        piece_delay seconds between them."""
        fd = self.open_service(timeout)
        try:
            deadline = time.monotonic() + timeout + pieces * piece_delay
            step = max(1, -(-len(data) // pieces))
            for i, at in enumerate(range(0, len(data), step)):
                if i and piece_delay:
                    time.sleep(piece_delay)
                write_all(fd, data[at:at + step], deadline)
        finally:
            os.close(fd)

    def send(self, type_, data=b"", status=0, pid=None, sender=None):
        """Writes one frame naming this endpoint (or `sender`) as sender."""
        self.send_raw(encode_frame(type_, self.name if sender is None else sender, data, status, pid))

    def read_reply(self, timeout=5.0):
        """The next frame in our FIFO, or None when none is complete in time."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                frame, used = decode_frame(self._pending)
                self._pending = self._pending[used:]
                return frame
            except ValueError:
                pass
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return None
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            self._pending += chunk

    def request(self, type_, data=b"", status=0, timeout=5.0):
        """Sends one frame and waits for its reply (None when none comes)."""
        self.listen()
        self.send(type_, data, status)
        return self.read_reply(timeout)


def main(argv):
    parser = argparse.ArgumentParser(description="Send one request to the mobile key service.")
    parser.add_argument("--name", help="our endpoint name (default: made up)")
    parser.add_argument("--service", default=SERVICE_GUID, help="the service's endpoint name")
    parser.add_argument("--type", type=int, help="message type")
    parser.add_argument("--data-hex", default="", help="the request's data")
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--pid", type=int, help="process id field (default: ours)")
    parser.add_argument("--sender", help="sender field (default: our endpoint name)")
    parser.add_argument("--raw-hex", help="raw bytes to write instead of a frame")
    parser.add_argument("--pieces", type=int, default=1)
    parser.add_argument("--piece-delay", type=float, default=0.0, help="seconds between pieces")
    parser.add_argument("--timeout", type=float, default=5.0, help="seconds to wait for the reply")
    parser.add_argument("--no-reply", action="store_true", help="do not wait for a reply")
    args = parser.parse_args(argv)
    if (args.type is None) == (args.raw_hex is None):
        parser.error("give --type or --raw-hex")
    try:
        with Requester(args.name, service=args.service) as requester:
            if args.raw_hex is not None:
                data = bytes.fromhex(args.raw_hex)
            else:
                sender = args.sender.encode("utf-8") if args.sender is not None else requester.name
                data = encode_frame(args.type, sender, bytes.fromhex(args.data_hex), args.status, args.pid)
            requester.send_raw(data, args.pieces, args.piece_delay, args.timeout)
            if args.no_reply:
                return 0
            reply = requester.read_reply(args.timeout)
            if reply is None:
                print("mk_request: no reply within %.1f s" % args.timeout, file=sys.stderr)
                return 1
            print(json.dumps(reply.as_json()))
            return 0
    except (OSError, TimeoutError, ValueError) as e:
        print("mk_request: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
