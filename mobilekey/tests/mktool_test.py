#!/usr/bin/python3
"""The developer tool quenz-mktool against the independent codec
tools/mk_codec.py, with an installation directory made as README says (a
settings file and a keys file of `openssl rand -hex` values, both 0600).

Run in namespaces of its own (tests/support/isolate.sh), where the first
adapter is veth0 with the MAC 02:42:ac:11:00:02:

    isolate.sh -- mktool_test.py --tool build/bin/quenz-mktool
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
import mk_codec  # noqa: E402

PASSWORD = "broker-密码-0123456789"
TOOL = None
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message, file=sys.stderr)


def write(path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def random_hex(n):
    return subprocess.run(["openssl", "rand", "-hex", str(n)], check=True, capture_output=True,
                          text=True).stdout.strip()


class Installation:
    def __init__(self, display_address="192.168.1.20:1883", password=PASSWORD):
        self.dir = tempfile.mkdtemp(prefix="mk-install-")
        settings = {"Log": {"Enabled": False},
                    "MQTT": {"DisplayAddress": display_address, "Topic": "mk", "UserName": "user",
                             "Password": password}}
        write(os.path.join(self.dir, "QuenzMobileKey.json"), json.dumps(settings, ensure_ascii=False))
        self.values = {"Salt": random_hex(32), "IV": random_hex(16), "SM4Key": random_hex(16),
                       "SM4IV": random_hex(16)}
        self.keys_path = os.path.join(self.dir, "QuenzMobileKey.keys")
        write(self.keys_path, json.dumps(self.values))
        self.keys = mk_codec.load_keys(self.keys_path)

    def run(self, *args):
        env = dict(os.environ, QUENZ_MOBILEKEY_INSTALL_PREFIX=self.dir)
        return subprocess.run([TOOL] + list(args), env=env, capture_output=True, timeout=60)

    def qr_file(self, text):
        path = os.path.join(self.dir, "qr.txt")
        with open(path, "wb") as f:
            f.write(text + b"\n")
        return path


def test_qr_and_round_trips():
    inst = Installation()
    run = inst.run("qr")
    check(run.returncode == 0, "qr: exit %d, %r" % (run.returncode, run.stderr))
    lines = run.stdout.split(b"\n")
    check(len(lines) == 3 and lines[2] == b"", "qr prints two lines: %r" % run.stdout)
    id_text, text = lines[0].decode(), lines[1]
    head = ("mk://2|%s|C0A80114:75B|mk/0242AC1100020000|user|" % id_text).encode()
    check(text.startswith(head), "QR text %r does not begin with %r" % (text, head))
    parsed = mk_codec.parse_qr(inst.keys, text)
    check(parsed["id"] == int(id_text, 16) and 1 <= parsed["id"] <= 0xFFFF, "id %r" % parsed)
    check(parsed["password"] == PASSWORD, "the password field deciphers to %r" % parsed["password"])
    check(parsed["address"] == "192.168.1.20:1883" and parsed["user"] == "user" and not parsed["tls"],
          "fields %r" % parsed)
    check(parsed["business_info"] is None and parsed["connect_mode"] == 1, "fields %r" % parsed)
    check(PASSWORD.encode() not in run.stdout + run.stderr, "the password in clear")

    qr = inst.qr_file(text)
    key = mk_codec.derive_key(inst.keys, text)
    for payload in (b"", b"\x01", bytes(range(16)), os.urandom(300)):
        # The tool's DATA_REQUEST decodes in the codec ...
        run = inst.run("encode", "--qr-text-file", qr, "--kind", "5", "--payload-hex", payload.hex())
        check(run.returncode == 0, "encode: %r" % run.stderr)
        message = bytes.fromhex(run.stdout.decode().strip())
        check(mk_codec.decode(inst.keys, key, message) == (5, parsed["id"], payload),
              "the codec reads the tool's message of %d bytes" % len(payload))
        # ... and in the tool itself.
        run = inst.run("decode", "--qr-text-file", qr, "--hex", message.hex())
        check(run.stdout.decode() == "kind 5 id %08x payload %s\n" % (parsed["id"], payload.hex()),
              "the tool reads its own message: %r" % run.stdout)
        # The codec's DATA_RESPONSE decodes in the tool.
        response = mk_codec.encode(inst.keys, key, parsed["id"], 21, payload)
        run = inst.run("decode", "--qr-text-file", qr, "--hex", response.hex())
        check(run.returncode == 0 and
              run.stdout.decode() == "kind 21 id %08x payload %s\n" % (parsed["id"], payload.hex()),
              "the tool reads the codec's message: %r %r" % (run.stdout, run.stderr))
    # No --payload-hex: no payload.
    run = inst.run("encode", "--qr-text-file", qr, "--kind", "17")
    check(run.stdout.decode() == (b"\x11\x00\x00" + b"%08x" % parsed["id"]).hex() + "\n", "CONNECTED %r" % run.stdout)

    run = inst.run("qr", "--code", "AB", "--info", "order-1")
    check(run.returncode == 0 and run.stdout.split(b"\n")[1].endswith(b"|01|AB|order-1"),
          "business fields: %r" % run.stdout)


def test_bad_messages():
    inst = Installation()
    text = inst.run("qr").stdout.split(b"\n")[1]
    qr = inst.qr_file(text)
    key = mk_codec.derive_key(inst.keys, text)
    message_id = mk_codec.qr_id(text)
    # Twenty bytes: the first block's last byte meets the last padding byte.
    good = bytearray(mk_codec.encode(inst.keys, key, message_id, 21, b"twenty bytes payload"))
    cipher = bytearray(good)
    cipher[11 + 32 + 15] ^= 1
    mac = bytearray(good)
    mac[11 + 3] ^= 0x80
    flagless = bytearray(good)
    flagless[1] = flagless[2] = 0
    cases = [
        ("a changed cipher byte", cipher, "-6 解密失败"),
        ("a changed MAC byte", mac, "-4 计算HMAC失败"),
        ("DATA_RESPONSE without flags", flagless, "-4 计算HMAC失败"),
        ("10 bytes", good[:10], "-11 解码消息失败"),
        ("kind 6", b"\x06" + good[1:], "-1 无效消息类型"),
    ]
    for why, data, expected in cases:
        run = inst.run("decode", "--qr-text-file", qr, "--hex", bytes(data).hex())
        check(run.returncode == 1 and run.stdout == b"", "%s: exit %d, stdout %r" % (why, run.returncode, run.stdout))
        check(expected in run.stderr.decode(), "%s: stderr %r" % (why, run.stderr.decode()))


def test_refusals():
    # Keys the service must not use: nothing on standard output, -9, the
    # file named, no value shown.
    for why, change in (
            ("mode 0644", lambda inst: os.chmod(inst.keys_path, 0o644)),
            ("a 31-byte salt", lambda inst: write(inst.keys_path, json.dumps(dict(inst.values, Salt=inst.values["Salt"][:62])))),
            ("no keys file", lambda inst: os.unlink(inst.keys_path)),
            ("a link", lambda inst: (os.rename(inst.keys_path, inst.keys_path + ".real"),
                                     os.symlink(inst.keys_path + ".real", inst.keys_path)))):
        inst = Installation()
        change(inst)
        run = inst.run("qr")
        stderr = run.stderr.decode()
        check(run.returncode == 1 and run.stdout == b"", "%s: exit %d, stdout %r" % (why, run.returncode, run.stdout))
        check("-9 未设置消息加解密密钥" in stderr and inst.keys_path in stderr, "%s: stderr %r" % (why, stderr))
        check(stderr.count("[ERROR]") == 1, "%s: one ERROR line: %r" % (why, stderr))
        for value in inst.values.values():
            check(value[:16] not in stderr.lower(), "%s: a key value on stderr" % why)

    # Settings that make no QR code.
    for why, inst, expected in (
            ("a host name as display address", Installation(display_address="broker.local:1883"), "-7"),
            ("0.0.0.0:0", Installation(display_address="0.0.0.0:0"), "-7"),
            ("no broker password", Installation(password=""), "-3")):
        run = inst.run("qr")
        check(run.returncode == 1 and run.stdout == b"", "%s: exit %d" % (why, run.returncode))
        check(run.stderr.decode().count("quenz-mktool: %s " % expected) == 1, "%s: %r" % (why, run.stderr.decode()))

    # Wrong command lines.
    inst = Installation()
    for args in ((), ("nonsense",), ("encode", "--kind", "5"), ("encode", "--qr-text-file", "x", "--kind", "256"),
                 ("decode", "--qr-text-file", "x", "--hex", "abc"), ("qr", "--code"),
                 ("pair", "--code"), ("pair", "--qr-text-file", "x")):
        run = inst.run(*args)
        check(run.returncode == 2 and run.stdout == b"", "usage %r: exit %d" % (args, run.returncode))


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    TOOL = parser.parse_args().tool
    link = subprocess.run(["ip", "-o", "link", "show", "veth0"], capture_output=True, text=True)
    if "link/ether 02:42:ac:11:00:02" not in link.stdout:
        print("not in the namespaces of tests/support/isolate.sh", file=sys.stderr)
        return 77
    for test in (test_qr_and_round_trips, test_bad_messages, test_refusals):
        test()
    if FAILURES:
        print("%d failures" % len(FAILURES), file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
