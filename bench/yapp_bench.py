#!/usr/bin/env python3
"""YAPP binary transfers of the real toblix binary, in tmux at 80 x 25, against the simulated
TNC's YAPP station on a pseudo-terminal: a file sent with F7 and one received with F8.

Each run is timed from the Enter that accepts the file name until the file is across (the far
station has stored it, for a send; the program has acknowledged its end of file, for a
receive), so the fixed pauses of entering and leaving transparent mode after the transfer do
not count; the time of entering it does. Toblix's CPU over the same stretch comes from the
scheduler's run time of all its threads. Each run gives its rate and its CPU share per MiB/s;
the report gives the median of each over the runs.

Two measurements:
- full speed: 1 MiB each way as fast as the pseudo-terminal goes. Goals: at least 1 MiB/s,
  and less than 10% of one core per MiB/s.
- paced (--paced): 100 KB each way with toblix-tncsim passing bytes at 9600 baud (960 bytes a
  second). Goal: at most 3% over the time the framed bytes need on that line.

Run from the repository: python3 bench/yapp_bench.py [--build build] [--paced] [--size 1M]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_benchmarks as rb  # noqa: E402

sys.path.insert(0, os.path.join(rb.REPO, "tests", "e2e"))
import harness  # noqa: E402

MIB = 1024 * 1024
GOAL_BYTES_PER_S = MIB
GOAL_CORE_PER_MIB_S = 0.10
GOAL_PACED_OVERHEAD = 0.03
PACED_BAUD = 9600


def framed_bytes(size, name):
    """The bytes a transfer of size bytes puts on the line, both ways: SI, RR, HD, RF, the DT
    packets (two bytes of head each), EF, AF, ET, AT."""
    packets = (size + 255) // 256
    header = len(name) + 1 + len(str(size)) + 1
    return 2 + 2 + (2 + header) + 2 + size + 2 * packets + 2 + 2 + 2 + 2


def core_per_mib_s(size, elapsed, cpu):
    """One run's share of a core (CPU time over elapsed time) per MiB/s of its rate. The
    elapsed time cancels: it is the CPU seconds the run spent per MiB."""
    return (cpu / elapsed) / (size / elapsed / MIB)


class TcpTnc(harness.TncLog):
    """build/toblix-tncsim serving the TNC on a TCP port of the loopback address (--tcp)."""

    def __init__(self, workdir, extra):
        super().__init__(os.path.join(workdir, "tnc.log"))
        self.port = harness.free_port()
        self.proc = subprocess.Popen([harness.TNCSIM, "--tcp", str(self.port), "--log",
                                      self.path, "--quiet", *extra],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(lambda: harness.listening(self.port), "toblix-tncsim to listen", timeout=5)

    def stop(self):
        harness.stop_process(self.proc)


def start(tnc_args, build, tcp=False):
    """A packet session against the simulated TNC: on a pseudo-terminal, or over tcp://."""
    harness.TOBLIX = os.path.join(build, "toblix")
    harness.TNCSIM = os.path.join(build, "toblix-tncsim")
    if not tcp:
        t = harness.Toblix(harness.config(), tnc=True, tnc_args=tnc_args)
        return harness.enter_packet_session(t, prompt=True)
    workdir = tempfile.mkdtemp(prefix="toblix-bench-tcp-")
    tnc = TcpTnc(workdir, tnc_args)
    try:
        t = harness.Toblix(harness.config(), workdir=workdir,
                           env={"TOBLIX_COM1": f"tcp://127.0.0.1:{tnc.port}"})
    except harness.Failure:
        tnc.stop()
        raise
    t.tnc = tnc  # stopped by t.close()
    return harness.enter_packet_session(t, prompt=True)


def prompt(t, key, name, title):
    t.keys(key)
    t.wait_for(title, timeout=5)
    t.literal(name)


def measure(t, done, timeout):
    pid = t.pid()
    before = rb.process_stats(pid)["runtime_ns"]
    t0 = time.monotonic()
    t.keys("Enter")
    rb.wait_until(done, timeout, "the transfer to end", interval=0.002)
    elapsed = time.monotonic() - t0
    return elapsed, (rb.process_stats(pid)["runtime_ns"] - before) / 1e9


def send_run(build, size, paced, tcp=False):
    inbox = tempfile.mkdtemp(prefix="toblix-bench-inbox-")
    args = ["--yapp-receive", inbox] + (["--pace", str(PACED_BAUD)] if paced else [])
    t = start(args, build, tcp)
    try:
        data = os.urandom(size)
        with open(os.path.join(t.dir, "out.bin"), "wb") as f:
            f.write(data)
        prompt(t, "F7", "out.bin", "Binary Send")
        stored = os.path.join(inbox, "out.bin")
        elapsed, cpu = measure(t, lambda: os.path.exists(stored), 60 + size / 500)
        with open(stored, "rb") as f:
            if f.read() != data:
                raise harness.Failure("the far station stored other bytes than were sent")
        return elapsed, cpu
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


def receive_run(build, size, paced, tcp=False):
    outbox = tempfile.mkdtemp(prefix="toblix-bench-outbox-")
    data = os.urandom(size)
    with open(os.path.join(outbox, "far.bin"), "wb") as f:
        f.write(data)
    args = ["--yapp-send", os.path.join(outbox, "far.bin")]
    args += ["--pace", str(PACED_BAUD)] if paced else []
    t = start(args, build, tcp)
    try:
        prompt(t, "F8", "in.bin", "Binary Receive")
        got = t.tnc.received

        def acknowledged():
            log = got()
            return log.find(b"\x06\x03", log.find(b"\x06\x02")) >= 0  # AF after RF

        elapsed, cpu = measure(t, acknowledged, 60 + size / 500)
        with open(os.path.join(t.dir, "in.bin"), "rb") as f:
            if f.read() != data:
                raise harness.Failure("the received file differs from the one sent")
        return elapsed, cpu
    finally:
        t.close()
        shutil.rmtree(outbox, ignore_errors=True)


def full_speed(run, build, size, runs, tcp):
    """runs of one direction at full speed, with the medians of each run's own figures (never
    combined across runs afterwards)."""
    figures = [run(build, size, False, tcp) for _ in range(runs)]
    rate = rb.median([size / elapsed for elapsed, _ in figures])
    core = rb.median([core_per_mib_s(size, elapsed, cpu) for elapsed, cpu in figures])
    cpu = rb.median([cpu for _, cpu in figures])
    return {"bytes": size, "seconds": rb.median([elapsed for elapsed, _ in figures]),
            "bytes_per_s": rate, "cpu_s": cpu, "cpu_ms_per_kib": cpu * 1000 / (size / 1024),
            "core_per_mib_s": core,
            "runs": [{"seconds": elapsed, "cpu_s": cpu} for elapsed, cpu in figures]}


def parse_size(text):
    scale = {"K": 1024, "M": MIB}.get(text[-1].upper(), 1)
    return int(text[:-1] if scale != 1 else text) * scale


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(rb.REPO, "build"))
    parser.add_argument("--size", default="1M", help="bytes at full speed (K or M suffix)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--paced", action="store_true", help="also the 9600-baud runs")
    parser.add_argument("--paced-size", default="100K")
    parser.add_argument("--paced-only", action="store_true", help="only the 9600-baud runs")
    parser.add_argument("--tcp", action="store_true",
                        help="the full-speed runs over tcp:// to toblix-tncsim --tcp, not a pty")
    parser.add_argument("--output", default=os.path.join(rb.REPO, "bench", "yapp-results.json"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    size = parse_size(args.size)
    results = {}
    for name, run in (() if args.paced_only else (("send", send_run), ("receive", receive_run))):
        results[name] = full_speed(run, build, size, args.runs, args.tcp)
        rate, cpu, core = (results[name][k] for k in ("bytes_per_s", "cpu_s", "core_per_mib_s"))
        print(f"{name:8} {size} bytes{' over tcp://' if args.tcp else ''}, median of "
              f"{args.runs} runs: {rate / MIB:6.2f} MiB/s "
              f"({'ok' if rate >= GOAL_BYTES_PER_S else 'BELOW GOAL'}), "
              f"CPU {cpu * 1000 / (size / 1024):.3f} ms/KiB, "
              f"{core * 100:.1f}% of a core per MiB/s "
              f"({'ok' if core < GOAL_CORE_PER_MIB_S else 'ABOVE GOAL'})")
    if args.paced or args.paced_only:
        paced = parse_size(args.paced_size)
        for name, run in (("send", send_run), ("receive", receive_run)):
            elapsed, cpu = run(build, paced, True)
            needed = framed_bytes(paced, "out.bin" if name == "send" else "far.bin") / (
                PACED_BAUD / 10)
            over = elapsed / needed - 1
            results[f"paced_{name}"] = {"bytes": paced, "seconds": elapsed,
                                         "line_seconds": needed, "overhead": over}
            print(f"paced {name:8} {paced} bytes: {elapsed:.2f} s against {needed:.2f} s on "
                  f"the line, {over * 100:+.2f}% "
                  f"({'ok' if over <= GOAL_PACED_OVERHEAD else 'ABOVE GOAL'})")
    with open(args.output, "w") as f:
        json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
