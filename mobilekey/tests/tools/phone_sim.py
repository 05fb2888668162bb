#!/usr/bin/python3
"""A phone of the mobile key service, for tests and by hand: it pairs by a
QR text, as the phone application does, and answers data requests in a
chosen way. Written from the message and QR descriptions over mk_codec.py.

    phone_sim.py --keys KEYS --qr-text-file F [--ca CA] [--level phone1]
                 [--mode MODE] [--max-seconds N]

It deciphers the broker password of the QR text, connects to the QR text's
broker address (TLS against CA for "mks://"), with its will LOST on its
topic, subscribes at QoS 2 to its topic + "/data" and to the base topic +
"/pc-will", and publishes CONNECT on its topic (base topic + "/" + level).

Modes, for each DATA_REQUEST:
    echo           answers DATA_RESPONSE "resp:" + the request
    silent         does not answer
    delay=N        answers as echo after N seconds
    disconnect     sends DISCONNECT instead of an answer
    lost           ends without a word (the broker publishes its will, LOST)
    tamper-mac     answers as echo with one MAC byte changed
    tamper-cipher  answers as echo with one cipher-text byte changed
    zero-flags     answers as echo with both flags 0
    second-phone   answers as echo; once paired, a second client on level
                   "phone2" sends CONNECT with the same id
    replay         answers the first request as echo and sends that answer
                   again a second later, when no request waits; answers
                   later requests a second late, so that an old answer
                   taken in their place would come first

Standard input: "connect" sends CONNECT again, "quit" ends (with an MQTT
disconnect, so without the will). It ends after --max-seconds as well (the
end of the input does not end it).

Standard output: one JSON object a line for each event, with "t" (seconds
since the start) and "event": "broker" (connected, with "rc"), "subscribed",
"sent" ("kind"), "received" ("kind", "name", "id", "topic", "payload_hex",
"text" for CONNECTED's JSON), "request" ("data_hex", "count"), "answered"
("how", "data_hex"), "replayed", "will" ("hex"), "bad_message" ("code"),
"lost", "end". Exit status 0; 2 for a QR text or keys it cannot use.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mk_codec  # noqa: E402

NAMES = {1: "CONNECT", 2: "DISCONNECT", 3: "LOST", 4: "REJECT", 5: "DATA_REQUEST", 17: "CONNECTED",
         21: "DATA_RESPONSE"}
QOS = 2

START = time.monotonic()
PRINT_LOCK = threading.Lock()


def emit(event, **fields):
    record = {"t": round(time.monotonic() - START, 3), "event": event}
    record.update(fields)
    with PRINT_LOCK:
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
        sys.stdout.flush()


class Phone:
    """One MQTT client on base topic + "/" + level."""

    def __init__(self, sim, level):
        self.sim = sim
        self.level = level
        self.topic = sim.base + "/" + level
        self.client = mqtt.Client(client_id="%s-%d-%s" % (level, os.getpid(), os.urandom(4).hex()),
                                  clean_session=True, protocol=mqtt.MQTTv311)
        self.client.username_pw_set(sim.qr["user"], sim.qr["password"])
        if sim.qr["tls"]:
            self.client.tls_set(ca_certs=sim.ca, cert_reqs=ssl.CERT_REQUIRED)
        self.client.will_set(self.topic, sim.message(3), qos=QOS, retain=False)
        self.client.reconnect_delay_set(min_delay=1, max_delay=2)
        self.client.on_connect = self.on_connect
        self.client.on_subscribe = self.on_subscribe
        self.client.on_message = self.on_message
        self.subscribed = threading.Event()

    def start(self):
        host, port = self.sim.qr["address"].rsplit(":", 1)
        self.client.connect_async(host, int(port), keepalive=30)
        self.client.loop_start()

    def on_connect(self, client, userdata, flags, rc):
        emit("broker", phone=self.level, rc=rc)
        if rc == 0:
            client.subscribe([(self.topic + "/data", QOS), (self.sim.base + "/pc-will", QOS)])

    def on_subscribe(self, client, userdata, mid, granted_qos):
        emit("subscribed", phone=self.level, granted=list(granted_qos))
        self.subscribed.set()

    def publish(self, kind, payload=b"", how=None, raw=None):
        data = raw if raw is not None else self.sim.message(kind, payload)
        self.client.publish(self.topic, data, qos=QOS, retain=False)
        fields = {"phone": self.level, "kind": NAMES.get(kind, kind)}
        if how is not None:
            fields["how"] = how
        emit("sent", **fields)
        return data

    def connect_message(self):
        self.publish(1)

    def on_message(self, client, userdata, msg):
        payload = msg.payload
        if msg.topic == self.sim.base + "/pc-will":
            emit("will", phone=self.level, topic=msg.topic, hex=payload.hex())
            return
        try:
            kind, message_id, clear = mk_codec.decode(self.sim.keys, self.sim.key, payload)
        except mk_codec.CodecError as e:
            emit("bad_message", phone=self.level, topic=msg.topic, code=e.code, hex=payload.hex())
            return
        fields = {"phone": self.level, "topic": msg.topic, "kind": kind, "name": NAMES.get(kind, str(kind)),
                  "id": message_id, "payload_hex": clear.hex()}
        if kind == 17:
            fields["text"] = clear.decode("utf-8", "replace")
        emit("received", **fields)
        if kind == 17 and self.level == "phone1":
            self.sim.on_paired()
        if kind == 5:
            self.sim.on_request(self, clear)


class Simulator:
    def __init__(self, args):
        self.keys = mk_codec.load_keys(args.keys)
        self.qr_text = mk_codec.read_qr_text(args.qr_text_file)
        self.qr = mk_codec.parse_qr(self.keys, self.qr_text)
        self.key = mk_codec.derive_key(self.keys, self.qr_text)
        self.id = self.qr["id"]
        self.base = self.qr["topic"]
        self.ca = args.ca
        self.mode, _, argument = args.mode.partition("=")
        self.delay = float(argument) if self.mode == "delay" else 0.0
        self.requests = 0
        self.lock = threading.Lock()
        self.phone = Phone(self, args.level)
        self.second = None

    def message(self, kind, payload=b""):
        return mk_codec.encode(self.keys, self.key, self.id, kind, payload)

    def on_paired(self):
        if self.mode == "second-phone" and self.second is None:
            self.second = Phone(self, "phone2")
            self.second.start()
            threading.Thread(target=self._second_connects, daemon=True).start()

    def _second_connects(self):
        if self.second.subscribed.wait(30):
            self.second.connect_message()

    def on_request(self, phone, data):
        with self.lock:
            self.requests += 1
            count = self.requests
        emit("request", phone=phone.level, data_hex=data.hex(), count=count)
        answer = b"resp:" + data
        mode = self.mode
        if mode == "silent":
            return
        if mode == "delay":
            threading.Timer(self.delay, self._answer, (phone, answer, "delay")).start()
            return
        if mode == "disconnect":
            phone.publish(2)
            return
        if mode == "lost":
            emit("lost", phone=phone.level)
            # No DISCONNECT: the socket just closes, as when a phone's
            # network goes away, and the broker publishes the will.
            os._exit(0)
        if mode == "tamper-mac":
            raw = bytearray(self.message(21, answer))
            raw[mk_codec.HEADER + 3] ^= 0x80
            phone.publish(21, how=mode, raw=bytes(raw))
            return
        if mode == "tamper-cipher":
            raw = bytearray(self.message(21, answer))
            body = len(raw) - mk_codec.HEADER - mk_codec.MAC_LENGTH
            # The last byte of the block before the last one: it flips the
            # padding byte, whatever the key.
            raw[len(raw) - 17 if body >= 32 else len(raw) - 1] ^= 0x01
            phone.publish(21, how=mode, raw=bytes(raw))
            return
        if mode == "zero-flags":
            raw = bytearray(self.message(21, answer))
            raw[1] = raw[2] = 0
            phone.publish(21, how=mode, raw=bytes(raw))
            return
        if mode == "replay" and count > 1:
            threading.Timer(1.0, self._answer, (phone, answer, mode)).start()
            return
        sent = self._answer(phone, answer, mode)
        if mode == "replay":
            threading.Timer(1.0, self._replay, (phone, sent)).start()

    def _answer(self, phone, answer, how):
        sent = phone.publish(21, answer, how=how)
        emit("answered", phone=phone.level, how=how, data_hex=answer.hex())
        return sent

    def _replay(self, phone, raw):
        phone.publish(21, how="replay", raw=raw)
        emit("replayed", phone=phone.level, hex=raw.hex())

    def run(self, max_seconds):
        self.phone.start()
        if not self.phone.subscribed.wait(max_seconds):
            emit("end", why="not subscribed")
            return
        self.phone.connect_message()
        stop = threading.Event()

        def commands():
            # The end of input is not "quit": a phone run in the
            # background keeps going until --max-seconds.
            for line in sys.stdin:
                word = line.strip()
                if word == "connect":
                    self.phone.connect_message()
                elif word == "quit":
                    stop.set()
                    return

        threading.Thread(target=commands, daemon=True).start()
        stop.wait(max(0.0, max_seconds - (time.monotonic() - START)))
        for phone in (self.phone, self.second):
            if phone is not None:
                phone.client.disconnect()
                phone.client.loop_stop()
        emit("end")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keys", required=True)
    parser.add_argument("--qr-text-file", required=True)
    parser.add_argument("--ca", help="the CA of the broker's certificate (mks://)")
    parser.add_argument("--level", default="phone1")
    parser.add_argument("--mode", default="echo")
    parser.add_argument("--max-seconds", type=float, default=60.0)
    args = parser.parse_args()
    mode = args.mode.partition("=")[0]
    if mode not in ("echo", "silent", "delay", "disconnect", "lost", "tamper-mac", "tamper-cipher", "zero-flags",
                    "second-phone", "replay"):
        parser.error("unknown mode %r" % args.mode)
    try:
        sim = Simulator(args)
    except (OSError, ValueError, KeyError) as e:
        print("phone_sim.py: %s" % e, file=sys.stderr)
        return 2
    sim.run(args.max_seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
