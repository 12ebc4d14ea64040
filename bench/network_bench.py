#!/usr/bin/env python3
"""The flood through the network: Debian's ser2net bridges each program's pseudo-terminal to
an RFC 2217 port on the loopback address; Toblix reaches its port as rfc2217://, picocom
through socat (a pseudo-terminal socat links to the TCP port), in the same run. Throughput and
CPU per KiB (picocom's with socat's, which does the network half of its work) are reported
side by side, as run_benchmarks.py does for the local line, both ways: received (a flood
into the far pseudo-terminal) and sent (a file of CR-ended lines, with Toblix's ASCII send on
F3 and picocom's send command running cat, timed until every byte has come out of the far
pseudo-terminal). Then YAPP transfers over tcp:// to the simulated TNC itself (toblix-tncsim --tcp),
and the idle cost of a session whose local device has gone away (pulled out, waited for at
its link), beside the same session with the device there.

Run from the repository: python3 bench/network_bench.py [--build build] [--quick]
"""

import argparse
import json
import os
import random
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_benchmarks as rb  # noqa: E402
import yapp_bench  # noqa: E402

sys.path.insert(0, os.path.join(rb.REPO, "tests", "e2e"))
from harness import SER2NET, Failure, Ser2net, free_port  # noqa: E402

GOAL_SEND_OF_PICOCOM = 1.0
GOAL_RECEIVE_OF_PICOCOM = 1.0
GOAL_YAPP_BYTES_PER_S = yapp_bench.MIB
LOST_MARK = "*** TNC port lost"
BACK_MARK = "*** TNC port back"


def combined_stats(pids):
    """process_stats of several processes as one: counts summed, threads side by side."""
    total = None
    for pid in pids:
        stats = rb.process_stats(pid)
        stats["threads"] = {f"{pid}/{tid}": t for tid, t in stats["threads"].items()}
        if total is None:
            total = stats
            continue
        for key, value in stats.items():
            if key == "threads":
                total["threads"].update(value)
            else:
                total[key] += value
    return total


class Stray:
    """A helper process the subject started (socat), ended at the close."""

    def __init__(self, pid):
        self.pid = pid

    def stop(self):
        if rb.alive(self.pid):
            os.kill(self.pid, signal.SIGTERM)


def run(args, workdir, subjects, services):
    plan = rb.settings(args.quick)
    toblix_port, picocom_port = free_port(), free_port()
    toblix = rb.Subject("toblix", workdir, [os.path.join(args.build, "toblix")],
                        {"TOBLIX_COM1": f"rfc2217://127.0.0.1:{toblix_port}"},
                        rb.TOBLIX_TEXT_ROWS, subjects)
    net = os.path.join(workdir, "picocom", "net")
    script = (f"socat pty,link={net},rawer tcp:127.0.0.1:{picocom_port} & "
              f"while [ ! -e {net} ]; do sleep 0.01; done; "
              f"exec {args.picocom} --quiet --noreset --nolock -b 9600 --send-cmd cat {net}")
    picocom = rb.Subject("picocom", workdir, ["sh", "-c", script], {}, rb.PICOCOM_TEXT_ROWS,
                         subjects)
    picocom.command_name = os.path.basename(args.picocom)[:15]
    bridge = Ser2net(workdir, [(toblix_port, toblix.port.device),
                               (picocom_port, picocom.port.device)], rfc2217=True)
    services.append(bridge)

    rb.log("packet session over rfc2217")
    toblix.start()
    toblix.find_pid()
    rb.wait_until(lambda: rb.MENU_MARK in toblix.tmux.screen()[0], 10, "the main menu")
    toblix.tmux.keys("M-p")
    rb.wait_until(lambda: rb.SESSION_MARK in toblix.tmux.screen()[22], 5, "the session screen")
    rb.wait_until(lambda: toblix.port.read_some(0.05), 5, "the session's CR")
    picocom.start()
    picocom.find_pid()
    socat = rb.wait_until(lambda: rb.child_of(picocom.pid, "socat"), 5, "socat")
    services.append(Stray(socat))
    picocom.stats = lambda: combined_stats([picocom.pid, socat])
    time.sleep(0.5)

    rb.log(f"throughput, {plan['flood_bytes']} bytes, {plan['throughput_reps']} runs each")
    runs = {"toblix": [], "picocom": []}
    ser2net_cpu = {"toblix": [], "picocom": []}
    for rep in range(plan["throughput_reps"]):
        order = (toblix, picocom) if rep % 2 == 0 else (picocom, toblix)
        for subject in order:
            before = rb.process_stats(bridge.pid())["runtime_ns"]
            runs[subject.name].append(
                rb.measure_throughput(subject, plan["flood_bytes"], f"run{rep}", 120))
            used = rb.process_stats(bridge.pid())["runtime_ns"] - before
            ser2net_cpu[subject.name].append(used / 1000 / (plan["flood_bytes"] / 1024))
            time.sleep(0.2)
    results = {"plan": plan, "build": args.build, "build_type": rb.build_type(args.build),
               "source": rb.source_state(),
               "machine": {"cpus": os.cpu_count(), "load": os.getloadavg()},
               "throughput": {name: rb.summarise_runs(r) for name, r in runs.items()},
               "ser2net_cpu_us_per_kib": {name: rb.median(v) for name, v in ser2net_cpu.items()}}
    rb.log(f"sending, {plan['flood_bytes']} bytes, {plan['throughput_reps']} runs each")
    sends = {"toblix": [], "picocom": []}
    for rep in range(plan["throughput_reps"]):
        order = (toblix, picocom) if rep % 2 == 0 else (picocom, toblix)
        for subject in order:
            sends[subject.name].append(measure_send(subject, plan["flood_bytes"], rep))
            time.sleep(0.2)
    results["send"] = {name: {"runs": r, "bytes_per_s": rb.median([x["bytes_per_s"] for x in r]),
                              "cpu_us_per_kib": rb.median([x["cpu_us_per_kib"] for x in r])}
                       for name, r in sends.items()}
    rb.log("YAPP over tcp:// to toblix-tncsim --tcp, 1 MiB each way")
    results["yapp_tcp"] = {
        name: yapp_bench.full_speed(run, args.build, yapp_bench.MIB, 3 if not args.quick else 1,
                                    True)
        for name, run in (("send", yapp_bench.send_run), ("receive", yapp_bench.receive_run))}
    results["connection_away_idle"] = measure_connection_away(toblix, bridge, plan)
    toblix.terminate()
    picocom.terminate()
    results["device_away_idle"] = measure_device_away(args, workdir, subjects, plan)
    return results


def send_file(size, seed):
    """size bytes of printable lines ended by CR alone (as an ASCII send puts them on the
    line), different in each run."""
    rng = random.Random(seed)
    lines = []
    total = 0
    while total < size:
        line = bytes(rng.randrange(32, 127) for _ in range(62)) + b"\r"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size - 1] + b"\r"


def last_row(tmux):
    """The last row with text on it, without its trailing blanks (a prompt waits there)."""
    rows = [row.rstrip() for row in tmux.screen() if row.strip()]
    return rows[-1] if rows else ""


def measure_send(subject, size, rep):
    """A file sent by the program, from the Enter that starts it until every byte has come out
    of the far pseudo-terminal (and is compared there); the program's CPU over the same time."""
    data = send_file(size, rep)
    name = f"send{rep}.txt"
    with open(os.path.join(subject.dir, name), "wb") as f:
        f.write(data)
    subject.port.drain()
    tmux = subject.tmux
    if subject.name == "toblix":
        tmux.keys("F3")
        rb.wait_until(lambda: "Ascii Send" in "\n".join(tmux.screen()), 5, "the send prompt")
    else:
        tmux.keys("C-a", "C-s")
        rb.wait_until(lambda: last_row(tmux).endswith("*** file:"), 5, "picocom's file prompt")
    tmux.command(f"send-keys -t main -l {name}")
    before = subject.stats()
    start = rb.now()
    tmux.keys("Enter")
    got = bytearray()
    deadline = start + 120
    while len(got) < len(data):
        if rb.now() > deadline:
            raise rb.BenchError(f"{subject.name} sent only {len(got)} of {len(data)} bytes")
        got += subject.port.read_some(0.5)
    elapsed = rb.now() - start
    after = subject.stats()
    if bytes(got[:len(data)]) != data:
        raise rb.BenchError(f"{subject.name} sent other bytes than the file holds")
    if subject.name == "toblix":
        tmux.keys("F3")  # the file is closed
        rb.wait_until(lambda: "File Closed" in "\n".join(tmux.screen()), 10, "the file closed")
    delta = rb.stats_delta(before, after)
    return {"bytes": len(data), "seconds": elapsed, "bytes_per_s": len(data) / elapsed,
            "cpu_us_per_kib": delta["runtime_ns"] / 1000 / (len(data) / 1024)}


def measure_connection_away(toblix, bridge, plan):
    """Idle in the network session with ser2net stopped, while Toblix tries to connect again
    with its growing pause."""
    bridge.stop()
    rb.wait_until(lambda: on_screen(toblix, LOST_MARK), 5, "the loss of the connection")
    rb.log(f"idle with the connection away, {plan['idle_s']} s")
    return rb.measure_idle(toblix, plan["idle_s"])


def on_screen(subject, text):
    return any(text in row for row in subject.tmux.screen())


def measure_device_away(args, workdir, subjects, plan):
    """Idle in a packet session on a local device, with the device there and then gone: its
    pseudo-terminal closed (the session's reads end in a hang-up) and its link removed, as a
    USB adapter pulled out. A new device at the link ends the run."""
    toblix = rb.Subject("toblix-local", workdir, [os.path.join(args.build, "toblix")],
                        {"TOBLIX_COM1": "@PORT@"}, rb.TOBLIX_TEXT_ROWS, subjects)
    toblix.start()
    toblix.find_pid()
    rb.wait_until(lambda: rb.MENU_MARK in toblix.tmux.screen()[0], 10, "the main menu")
    toblix.tmux.keys("M-p")
    rb.wait_until(lambda: rb.SESSION_MARK in toblix.tmux.screen()[22], 5, "the session screen")
    rb.wait_until(lambda: toblix.port.read_some(0.05), 5, "the session's CR")
    time.sleep(0.5)
    rb.log(f"idle in a session on a local device, {plan['idle_s']} s")
    present = rb.measure_idle(toblix, plan["idle_s"])
    os.unlink(toblix.port.link)
    toblix.port.close()
    rb.wait_until(lambda: on_screen(toblix, LOST_MARK), 5, "the loss of the device")
    time.sleep(0.5)
    rb.log(f"idle with the device away, {plan['idle_s']} s")
    away = rb.measure_idle(toblix, plan["idle_s"])
    toblix.port = rb.FloodPort(toblix.dir)
    rb.wait_until(lambda: on_screen(toblix, BACK_MARK), 5, "the device back")
    toblix.terminate()
    return {"present": present, "away": away}


def report(results):
    tt, pt = results["throughput"]["toblix"], results["throughput"]["picocom"]
    mb = results["plan"]["flood_bytes"] / (1024 * 1024)
    s2n = results["ser2net_cpu_us_per_kib"]
    out = [f"Toblix over RFC 2217 through ser2net ({results['build_type']} build of "
           f"{results['source']['commit'] or 'an unknown commit'}; "
           f"{results['machine']['cpus']} CPUs, load {results['machine']['load'][0]:.2f})", "",
           f"Throughput, {mb:g} MiB of 64-byte lines, median of {len(tt['runs'])} runs each:",
           f"  {'':18} {'MB/s':>8} {'CPU us/KiB':>11} {'ser2net us/KiB':>15}"]
    for name, label, t in (("toblix", "toblix rfc2217://", tt),
                           ("picocom", "picocom + socat", pt)):
        out.append(f"  {label:18} {t['bytes_per_s'] / 1e6:8.2f} {t['cpu_us_per_kib']:11.2f} "
                   f"{s2n[name]:15.2f}")
    out.append(f"  ratio toblix/picocom: throughput {tt['bytes_per_s'] / pt['bytes_per_s']:.2f}, "
               f"CPU per KiB {tt['cpu_us_per_kib'] / pt['cpu_us_per_kib']:.2f}")
    out.append("  every run: all bytes written, marker line shown, the rows above it "
               "consecutive")
    st, sp = results["send"]["toblix"], results["send"]["picocom"]
    out += ["", f"Sending, {mb:g} MiB of CR-ended lines, median of {len(st['runs'])} runs each:",
            f"  {'':18} {'MB/s':>8} {'CPU us/KiB':>11}"]
    for label, t in (("toblix rfc2217://", st), ("picocom + socat", sp)):
        out.append(f"  {label:18} {t['bytes_per_s'] / 1e6:8.2f} {t['cpu_us_per_kib']:11.2f}")
    out.append(f"  ratio toblix/picocom: throughput {st['bytes_per_s'] / sp['bytes_per_s']:.2f}"
               " (picocom's CPU leaves out socat and cat)")
    out.append("  every run: every byte of the file came out of the far end, in order")
    out += ["", "YAPP over tcp:// to toblix-tncsim --tcp, 1 MiB:"]
    for name, y in results["yapp_tcp"].items():
        out.append(f"  {name:8} {y['bytes_per_s'] / yapp_bench.MIB:6.2f} MiB/s, CPU "
                   f"{y['cpu_ms_per_kib']:.3f} ms/KiB (median of {len(y['runs'])} runs, the "
                   "file compared)")
    idle = results["device_away_idle"]
    out += ["", f"Idle in a session, {idle['present']['seconds']} s each (the connection: "
            "rfc2217:// with ser2net stopped):",
            f"  {'':18} {'CPU ticks':>9} {'CPU us':>9} {'wake-ups':>9} {'syscalls':>9}"]
    rows = [("device there", idle["present"]), ("device away", idle["away"]),
            ("connection away", results["connection_away_idle"])]
    for label, i in rows:
        out.append(f"  {label:18} {i['cpu_ticks']:9d} {i['cpu_us_by_scheduler']:9.0f} "
                   f"{i['wakeups']:9d} {i['syscalls']:9d}")
    out += ["", "Goals:"]
    for g in judge(results):
        out.append(f"  [{'met ' if g['met'] else 'MISS'}] {g['goal']}: {g['figure']}")
    return "\n".join(out)


def judge(results):
    """The network goals, each with its figure and whether it was met."""
    tt, pt = results["throughput"]["toblix"], results["throughput"]["picocom"]
    st, sp = results["send"]["toblix"], results["send"]["picocom"]
    goals = [
        ("received through ser2net at least picocom with socat's",
         tt["bytes_per_s"] >= GOAL_RECEIVE_OF_PICOCOM * pt["bytes_per_s"],
         f"{tt['bytes_per_s'] / 1e6:.2f} against {pt['bytes_per_s'] / 1e6:.2f} MB/s, ratio "
         f"{tt['bytes_per_s'] / pt['bytes_per_s']:.2f}"),
        ("sent through ser2net at least picocom with socat's",
         st["bytes_per_s"] >= GOAL_SEND_OF_PICOCOM * sp["bytes_per_s"],
         f"{st['bytes_per_s'] / 1e6:.2f} against {sp['bytes_per_s'] / 1e6:.2f} MB/s, ratio "
         f"{st['bytes_per_s'] / sp['bytes_per_s']:.2f}"),
    ]
    for name, y in results["yapp_tcp"].items():
        goals.append((f"YAPP {name} over tcp:// at least 1 MiB/s",
                      y["bytes_per_s"] >= GOAL_YAPP_BYTES_PER_S,
                      f"{y['bytes_per_s'] / yapp_bench.MIB:.2f} MiB/s"))
    return [{"goal": g, "met": bool(m), "figure": f} for g, m, f in goals]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build folder holding toblix")
    parser.add_argument("--output", default=os.path.join(rb.REPO, "bench", "network.json"),
                        help="where the figures go as JSON (default: bench/network.json)")
    parser.add_argument("--quick", action="store_true", help="512 KiB floods, fewer runs")
    parser.add_argument("--picocom", default="picocom", help="the reference program")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build if os.path.isabs(args.build)
                                 else os.path.join(rb.REPO, args.build))
    if not os.access(os.path.join(args.build, "toblix"), os.X_OK):
        sys.exit(f"no toblix in {args.build}: build it first (cmake --build {args.build})")
    for tool in ("tmux", SER2NET, "socat", args.picocom, os.path.join(args.build, "toblix-tncsim")):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: apt-get install {os.path.basename(tool)}")

    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    workdir = tempfile.mkdtemp(prefix="toblix-netbench-")
    subjects, services = [], []
    try:
        results = run(args, workdir, subjects, services)
    except (rb.BenchError, Failure, KeyboardInterrupt) as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        return 1
    finally:
        for subject in subjects:
            subject.close()
        for service in services:
            service.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    with open(args.output, "w") as f:
        json.dump(results, f, indent=2)
    print(report(results))
    print(f"\n(figures written to {args.output})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
