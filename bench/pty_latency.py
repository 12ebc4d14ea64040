#!/usr/bin/env python3
"""Received-line latency without a terminal emulator in the path: toblix and picocom each run
on a pseudo-terminal this script holds (80 x 25), with the TNC side a second pseudo-terminal.
A line written to the TNC side is timed until its text comes out of the program's terminal.
tmux's own parsing, which run_benchmarks.py includes and which costs both programs the same,
is left out, so the programs' own share shows. The subjects take turns line by line, in a
new order each round, so a busy machine slows them alike. The pair is started afresh several
times and the lines of all pairs pooled: a process keeps the CPUs it was given for as long as
it lives, and that alone moved one pair's ratio by up to a fifth either way, with the same
program in both places. Both programs are also held to the same two CPUs (--cpus): where a
process runs decided more than either program's own work, and with the two on the same CPUs
one pair's ratio came out within a few hundredths of the next. Prints medians and quartiles;
nothing here is a test."""

import argparse
import os
import pty
import random
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time
import tty
import fcntl

ALT_P = b"\x1bp"  # Packet at the main menu: the session that shows received lines


def drain(fd, seconds):
    """Reads and drops what fd gives until it has been quiet for `seconds`."""
    while select.select([fd], [], [], seconds)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


class Subject:
    def __init__(self, name, argv, workdir, cpus=None):
        self.name = name
        self.tnc_master, tnc_slave = pty.openpty()
        tty.setraw(tnc_slave)
        self.tnc_slave = tnc_slave  # kept open, so the master never sees a hang-up
        self.link = os.path.join(workdir, f"{name}.tnc")
        os.symlink(os.ttyname(tnc_slave), self.link)
        argv = [a.replace("@PORT@", self.link) for a in argv]
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   TOBLIX_COM1=self.link)
        env.pop("NO_COLOR", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(workdir)
            if cpus:
                os.sched_setaffinity(0, cpus)  # the program's threads inherit it
            try:
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.set_blocking(self.tnc_master, False)

    def line(self, timeout):
        """Writes one line to the TNC side; the seconds until its text reached the terminal."""
        drain(self.fd, 0)
        token = f"LATENCY {random.randrange(1 << 40):010x}".encode()
        start = time.monotonic()
        os.write(self.tnc_master, token + b"\r\n")
        seen = b""
        deadline = start + timeout
        while token not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise RuntimeError(f"{self.name} did not show a line within {timeout} s")
            seen = seen[-len(token):] + os.read(self.fd, 65536)
        return time.monotonic() - start

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        for fd in (self.fd, self.tnc_master, self.tnc_slave):
            try:
                os.close(fd)
            except OSError:
                pass


def default_cpus():
    """The last two CPUs this script may use, or None (no pinning) on a smaller machine."""
    allowed = sorted(os.sched_getaffinity(0))
    return allowed[-2:] if len(allowed) >= 3 else None


def cpu_ns(pid):
    """The scheduler's run time of every thread of pid, in nanoseconds."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def measure_pair(toblix, picocom, reps, times, cpus, cpu=None):
    """One fresh pair, `reps` lines each, added to times (and each subject's CPU over its
    lines to cpu); the pair's own ratio of medians."""
    workdir = tempfile.mkdtemp(prefix="toblix-ptylat-")
    subjects = []
    try:
        subjects.append(Subject("toblix", [toblix], workdir, cpus))
        subjects.append(Subject("picocom", [picocom, "--quiet", "--noreset", "--nolock",
                                            "-b", "9600", "@PORT@"], workdir, cpus))
        time.sleep(3.5)  # the title screen
        drain(subjects[0].fd, 0.3)
        os.write(subjects[0].fd, ALT_P)
        for s in subjects:
            drain(s.fd, 0.5)
            drain(s.tnc_master, 0)
        local = {s.name: [] for s in subjects}
        before = {s.name: cpu_ns(s.pid) for s in subjects}
        for _ in range(reps):
            # A new order each round, so that neither subject always comes first: with the
            # same program in both places, the first place came out ahead in some runs.
            for s in random.sample(subjects, len(subjects)):
                time.sleep(random.uniform(0.01, 0.03))  # let it fall idle
                local[s.name].append(s.line(2) * 1e6)
        for s in subjects:
            if cpu is not None:
                cpu[s.name] = cpu.get(s.name, 0) + cpu_ns(s.pid) - before[s.name]
        for name, values in local.items():
            times[name].extend(values)
        return statistics.median(local["toblix"]) / statistics.median(local["picocom"])
    finally:
        for s in subjects:
            s.close()
        shutil.rmtree(workdir, ignore_errors=True)


def measure(toblix, picocom, pairs, reps, cpus):
    """Microseconds per line of every pair pooled, with the medians, quartiles and ratios.
    cpus: the CPUs both programs are held to, or None."""
    times = {"toblix": [], "picocom": []}
    cpu = {}
    ratios = [measure_pair(toblix, picocom, reps, times, cpus, cpu) for _ in range(pairs)]
    result = {"pairs": pairs, "reps_per_pair": reps, "pair_ratios": ratios,
              "cpus": list(cpus) if cpus else None}
    for name, values in times.items():
        q = statistics.quantiles(values, n=4)
        result[name] = {"median_us": statistics.median(values), "q1_us": q[0], "q3_us": q[2],
                        "cpu_us_per_line": cpu[name] / 1000 / len(values)}
    result["ratio"] = result["toblix"]["median_us"] / result["picocom"]["median_us"]
    return result


def report(result):
    where = (f"both on CPUs {','.join(map(str, result['cpus']))}" if result["cpus"]
             else "on any CPU")
    lines = [f"Received line to the terminal, {result['pairs']} fresh pairs of "
             f"{result['reps_per_pair']} lines each ({where}), pooled, microseconds:"]
    for name in ("toblix", "picocom"):
        r = result[name]
        lines.append(f"  {name:8} median {r['median_us']:7.1f}   "
                     f"quartiles {r['q1_us']:7.1f} {r['q3_us']:7.1f}   "
                     f"CPU per line {r['cpu_us_per_line']:6.1f}")
    lines.append(f"  ratio toblix/picocom {result['ratio']:.2f} (pairs: "
                 f"{', '.join(f'{r:.2f}' for r in result['pair_ratios'])})")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="folder holding toblix")
    parser.add_argument("--picocom", default=shutil.which("picocom") or "picocom")
    parser.add_argument("--pairs", type=int, default=5, help="fresh pairs of programs")
    parser.add_argument("--reps", type=int, default=200, help="lines per program and pair")
    parser.add_argument("--cpus", default=None,
                        help="CPUs both programs are held to, as 5,6; 'any' for none "
                             "(default: the last two this script may use)")
    args = parser.parse_args()
    if args.cpus == "any":
        cpus = None
    elif args.cpus:
        cpus = [int(c) for c in args.cpus.split(",")]
    else:
        cpus = default_cpus()
    result = measure(os.path.abspath(os.path.join(args.build, "toblix")), args.picocom,
                     args.pairs, args.reps, cpus)
    print("\n".join(report(result)))


if __name__ == "__main__":
    sys.exit(main())
