#!/usr/bin/env python3
"""Captures the fuzz seeds in seeds/ from a real dnsmasq on a loopback address.

Run inside a network namespace of its own, as root:
    tests/dns/netns_run.sh python3 tests/dns/capture_seeds.py
seeds/parse/:  the question length (2 bytes, big-endian), then one answer.
seeds/answer/: answers framed as the answer fuzzer reads them (source byte, 2-byte
               length, bytes), with the IDs 3 to 6 that its run sent.
"""
import os
import socket
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDS = [
    "host-record=one.test,127.1.0.1",
    "host-record=three.test,127.1.0.11", "host-record=three.test,127.1.0.12",
    "host-record=three.test,127.1.0.13",
    "cname=alias.test,target.test",
    "host-record=target.test,127.1.0.21", "host-record=target.test,127.1.0.22",
    "host-record=many.test,127.1.0.41", "host-record=many.test,127.1.0.42",
    "host-record=many.test,127.1.0.43", "host-record=many.test,127.1.0.44",
    "host-record=many.test,127.1.0.45", "host-record=many.test,127.1.0.46",
    "host-record=many.test,127.1.0.47", "host-record=many.test,127.1.0.48",
    "host-record=many.test,127.1.0.49", "host-record=many.test,127.1.0.50",
]


def query(name, qid):
    labels = b"".join(bytes([len(l)]) + l.encode() for l in name.split("."))
    return struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + labels + b"\0\0\1\0\1"


def ask(name, qid):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    s.sendto(query(name, qid), ("127.0.0.2", 53))
    data, _ = s.recvfrom(2048)
    s.close()
    return data


def main():
    work = tempfile.mkdtemp()
    conf = os.path.join(work, "ns.conf")
    with open(conf, "w") as f:
        f.write("listen-address=127.0.0.2\nbind-interfaces\nport=53\nno-resolv\nno-hosts\n"
                "no-poll\nlocal=/#/\nlocal-ttl=60\nuser=root\n")
        f.write("pid-file=%s/ns.pid\n" % work)
        f.write("\n".join(RECORDS) + "\n")
    server = subprocess.Popen(["dnsmasq", "--keep-in-foreground", "-C", conf],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                ask("one.test", 1)
                break
            except OSError:
                time.sleep(0.05)
        names = ["one.test", "three.test", "alias.test", "many.test", "missing.test"]
        for sub in ("parse", "answer"):
            os.makedirs(os.path.join(HERE, "seeds", sub), exist_ok=True)
        for name in names:
            answer = ask(name, 3)
            qlen = len(name) + 6
            with open(os.path.join(HERE, "seeds", "parse", name), "wb") as f:
                f.write(struct.pack(">H", qlen) + answer)
        # The answer fuzzer's run is for "one.test": one answer per destination, then
        # the same answer again from another port and from an address never queried.
        framed = b""
        for source, qid in ((0, 3), (1, 4), (6, 5), (11, 6)):
            answer = ask("one.test", qid)
            framed += bytes([source]) + struct.pack(">H", len(answer)) + answer
        with open(os.path.join(HERE, "seeds", "answer", "one.test"), "wb") as f:
            f.write(framed)
        framed = b""
        for source, (name, qid) in enumerate((("missing.test", 3), ("one.test", 4),
                                              ("one.test", 5), ("one.test", 6))):
            answer = ask(name, qid)
            framed += bytes([source]) + struct.pack(">H", len(answer)) + answer
        with open(os.path.join(HERE, "seeds", "answer", "nxdomain-then-addresses"), "wb") as f:
            f.write(framed)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
