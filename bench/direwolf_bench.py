#!/usr/bin/env python3
"""The built-in TNC's speed over Dire Wolf: the same data from station A to station B on the
simulated 1200-baud channel, once as a YAPP transfer from Toblix (F7, through the built-in
TNC on A's AGW port, to build/agwpeer on B's), once over Dire Wolf's own connected-mode link
between two AGW clients of this script's (the same PACLEN, as many frames outstanding as the
built-in TNC keeps). The report gives both rates and their ratio; the goal is a ratio of at
least 0.9. Not a test: nothing here is registered with ctest.

Run from the repository after a build: python3 bench/direwolf_bench.py [--build build]
"""

import argparse
import json
import os
import socket
import struct
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PACLEN = 128
WINDOW = 7  # the built-in TNC's window of outstanding frames


def agw_frame(kind, frm="", to="", data=b"", pid=0):
    return struct.pack("<B3xcxB1x10s10sI4x", 0, kind.encode(), pid, frm.encode(), to.encode(),
                       len(data)) + data


class AgwClient:
    """A bare AGW client: register a call, then frames in and out."""

    def __init__(self, port, call):
        self.call = call
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.send("X")
        kind, _, _, data = self.next_frame(10)
        if kind != "X" or data[:1] != b"\x01":
            raise RuntimeError(f"{call} was not registered")

    def send(self, kind, to="", data=b"", pid=0):
        self.sock.sendall(agw_frame(kind, self.call, to, data, pid))

    def next_frame(self, timeout):
        self.sock.settimeout(timeout)
        while True:
            if len(self.buffer) >= 36:
                _, kind, _, frm, to, n = struct.unpack("<B3xcxB1x10s10sI4x", self.buffer[:36])
                if len(self.buffer) >= 36 + n:
                    data = self.buffer[36:36 + n]
                    self.buffer = self.buffer[36 + n:]
                    return (kind.decode(), frm.rstrip(b"\0").decode(),
                            to.rstrip(b"\0").decode(), data)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the AGW server closed the connection")
            self.buffer += chunk

    def wait_for(self, wanted, timeout):
        deadline = time.time() + timeout
        while True:
            frame = self.next_frame(max(0.1, deadline - time.time()))
            if frame[0] == wanted:
                return frame
            if time.time() > deadline:
                raise RuntimeError(f"{self.call}: no {wanted!r} frame")


def dire_wolf_alone(channel, data, timeout):
    """Seconds from the connection to the last byte at B, over Dire Wolf's link alone."""
    sender = AgwClient(channel.a.agw_port, "N0RAW")
    sink = AgwClient(channel.b.agw_port, "K1RAW")
    sender.send("C", "K1RAW")
    sender.wait_for("C", timeout)
    sink.wait_for("C", timeout)
    start = time.time()
    sent = 0
    outstanding = 0
    got = 0
    sink.sock.setblocking(False)
    while got < len(data):
        if time.time() - start > timeout:
            raise RuntimeError(f"only {got} of {len(data)} bytes arrived")
        while sent < len(data) and outstanding < WINDOW:
            sender.send("D", "K1RAW", data[sent:sent + PACLEN], 0xF0)
            sent += PACLEN
            outstanding += 1
        sender.send("Y", "K1RAW")
        outstanding = struct.unpack("<I", sender.wait_for("Y", timeout)[3][:4])[0]
        try:
            while True:
                kind, _, _, payload = sink.next_frame(0.05)
                if kind == "D":
                    got += len(payload)
        except (socket.timeout, BlockingIOError):
            pass
    elapsed = time.time() - start
    sender.send("d", "K1RAW")
    return elapsed


def through_toblix(scene_class, baud, data, timeout, prepare=None):
    """Seconds from the file name's Enter to the far station storing the file whole; prepare,
    when given, has the scene's TNC at cmd: before the connect."""
    inbox = tempfile.mkdtemp(prefix="toblix-bench-inbox-")
    with scene_class(receive_dir=inbox, baud=baud, link=(3, 10, WINDOW)) as s:
        if prepare:
            prepare(s)
        s.connect()
        with open(os.path.join(s.t.dir, "bench.bin"), "wb") as f:
            f.write(data)
        s.t.keys("F7")
        s.t.wait_for("Binary Send", timeout=5)
        s.t.literal("bench.bin")
        start = time.time()
        s.t.keys("Enter")
        stored = s.peer.wait_event("stored", timeout=timeout).split(" ", 1)[1]
        elapsed = time.time() - start
        with open(stored, "rb") as f:
            if f.read() != data:
                raise RuntimeError("the far station's file differs from the one sent")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--size", type=int, default=8 * 1024, help="bytes to send (8 KiB)")
    parser.add_argument("--baud", type=int, default=1200)
    parser.add_argument("--output", default=os.path.join(REPO, "bench", "direwolf-results.json"))
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(REPO, args.build))
    # The end-to-end harness takes the programs from its command line.
    sys.argv = [sys.argv[0], os.path.join(build, "toblix"), os.path.join(build, "toblix-tncsim")]
    sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
    from direwolf_channel import RELAY, DireWolfChannel, Scene  # noqa: E402

    data = os.urandom(args.size)
    timeout = 30 + args.size * 8 * 4 / args.baud
    workdir = tempfile.mkdtemp(prefix="toblix-bench-dw-")
    with DireWolfChannel(workdir, RELAY, baud=args.baud, link=(3, 10, WINDOW)) as channel:
        alone = dire_wolf_alone(channel, data, timeout)
    toblix = through_toblix(Scene, args.baud, data, timeout)
    results = {
        "baud": args.baud, "bytes": args.size, "paclen": PACLEN, "window": WINDOW,
        "dire_wolf_link_seconds": round(alone, 2),
        "dire_wolf_link_bytes_per_second": round(args.size / alone, 1),
        "toblix_yapp_seconds": round(toblix, 2),
        "toblix_yapp_bytes_per_second": round(args.size / toblix, 1),
        "ratio": round(alone / toblix, 3),
    }
    for key, value in results.items():
        print(f"{key:34} {value}")
    with open(args.output, "w") as f:
        json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
