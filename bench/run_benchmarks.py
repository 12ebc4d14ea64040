#!/usr/bin/env python3
"""Benchmarks of the real toblix binary, and of picocom as the reference, each inside its own
private tmux server at 80 x 25 and fed through a pseudo-terminal whose master this script
holds. Every wait has a deadline and every loop a bound; servers and processes go at the end.

Run from the repository: python3 bench/run_benchmarks.py [--build build] [--quick]
"""

import argparse
import json
import os
import queue
import random
import re
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_latency  # noqa: E402  (the side-by-side latency without tmux)

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")

# The flood: lines of exactly LINE_LENGTH bytes, "NNNNNNNN " (line number from 1), text,
# CR LF, as toblix-tncsim --flood sends them; the last line is a marker carrying the byte count.
LINE_LENGTH = 64
NUMBER_LENGTH = 9
BODY_LENGTH = LINE_LENGTH - NUMBER_LENGTH - 2
BODY_TEXT = (b"CQ CQ CQ de G4XYZ G4XYZ pse k. DL1ABC de G4XYZ: WX here 12 C, overcast, "
             b"wind SW 15 kt, pressure 1013 hPa. Rig is a homebrew transceiver. 73 es GL. ")
WRITE_CHUNK = 4096

# Screen rows (1-based) that hold received text.
TOBLIX_TEXT_ROWS = (3, 17)
PICOCOM_TEXT_ROWS = (1, 25)

TITLE_MARK = "(V1.79)"
MENU_MARK = "cOnfigure"  # row 1 of the main menu
SESSION_MARK = "INS"  # row 23 once a session has drawn its indicators
EXIT_PROMPT_MARK = "End Toblix (Y/N)"
CLOCK_MARK = re.compile(r"\[ [A-Z][a-z]+day  \d\d:\d\d:\d\d \]")  # row 18 with the clock on

# Output notifications closer together than this count as one burst: a frame leaves the
# program in several small writes a few microseconds apart.
BURST_GAP_S = 0.0005

GOAL_SESSION_RSS_KIB = 4 * 1024
GOAL_LATENCY_MS = 1.0
GOAL_REFRESH_PER_S = 30
GOAL_THROUGHPUT_OF_PICOCOM = 2.0
GOAL_CPU_PER_KIB_OF_PICOCOM = 0.5
GOAL_CPU_PER_KIB_OF_CAT = 1.3
GOAL_LINE_LATENCY_OF_PICOCOM = 1.05


class BenchError(Exception):
    pass


def now():
    return time.perf_counter()


def wait_until(predicate, timeout, what, interval=0.005):
    """Polls predicate until it gives a true value, at most timeout seconds."""
    deadline = now() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if now() >= deadline:
            raise BenchError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def median(values):
    return statistics.median(values) if values else None


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)


# --- the flood text -------------------------------------------------------------------------

def flood_line(number):
    start = number * 7 % len(BODY_TEXT)
    body = (BODY_TEXT + BODY_TEXT)[start:start + BODY_LENGTH]
    return b"%08d " % (number % 100000000) + body + b"\r\n"


def marker_line(number, total_bytes, tag):
    text = b"%08d END %d BYTES %d LINES %s " % (number, total_bytes, number, tag.encode())
    return text.ljust(LINE_LENGTH - 2, b"=")[:LINE_LENGTH - 2] + b"\r\n"


def build_flood(total_bytes, tag):
    """Exactly total_bytes of numbered lines, the last of them the marker."""
    if total_bytes % LINE_LENGTH or total_bytes < 2 * LINE_LENGTH:
        raise BenchError(f"flood size must be a multiple of {LINE_LENGTH} bytes")
    lines = total_bytes // LINE_LENGTH
    text = b"".join(flood_line(n) for n in range(1, lines))
    final = marker_line(lines, total_bytes, tag)
    return text + final, final


def check_flood_screen(rows, final, region, subject):
    """The last text row must be the marker and the rows above it the lines just before it,
    consecutive and intact. Returns how many rows were checked."""
    top, bottom = region
    shown = [r.rstrip() for r in rows[top - 1:bottom]]
    while shown and not shown[-1]:
        shown.pop()
    if len(shown) < bottom - top:  # every row but the cursor's own must hold a line
        raise BenchError(f"{subject}: only {len(shown)} text rows on the screen:\n" +
                         "\n".join(shown))
    want = final.rstrip(b"\r\n").decode()
    if not shown or shown[-1] != want:
        raise BenchError(f"{subject}: the marker line is not the last text row:\n" +
                         "\n".join(shown[-5:]))
    number = int(want[:8])
    for offset, text in enumerate(reversed(shown[:-1]), start=1):
        expected = flood_line(number - offset).decode().rstrip()
        if text != expected:
            raise BenchError(f"{subject}: row {offset} above the marker is {text!r}, "
                             f"expected {expected!r}: lines lost or out of order")
    return len(shown)


# --- processes ------------------------------------------------------------------------------

def read_proc(path):
    with open(path) as f:
        return f.read()


def thread_stats(pid, tid):
    task = f"/proc/{pid}/task/{tid}"
    figures = {"runtime_ns": int(read_proc(f"{task}/schedstat").split()[0])}
    for line in read_proc(f"{task}/status").splitlines():
        key, _, value = line.partition(":")
        if key == "voluntary_ctxt_switches":
            figures["wakeups"] = int(value)
        elif key == "nonvoluntary_ctxt_switches":
            figures["preempted"] = int(value)
    for line in read_proc(f"{task}/io").splitlines():
        key, _, value = line.partition(":")
        if key in ("syscr", "syscw"):
            figures[key] = int(value)
    return figures


def process_stats(pid):
    """CPU (clock ticks, and scheduler nanoseconds summed over the threads), wake-ups,
    memory and I/O calls; "threads" keeps the figures of each thread, the first the main one."""
    stat = read_proc(f"/proc/{pid}/stat")
    fields = stat[stat.rindex(")") + 2:].split()
    figures = {"ticks": int(fields[11]) + int(fields[12])}  # utime + stime
    threads = {}
    for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=lambda t: (int(t) != pid, int(t))):
        try:
            threads[tid] = thread_stats(pid, tid)
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended between listing and reading
    for key in ("runtime_ns", "wakeups", "preempted"):
        figures[key] = sum(t.get(key, 0) for t in threads.values())
    figures["threads"] = threads
    for line in read_proc(f"/proc/{pid}/status").splitlines():
        key, _, value = line.partition(":")
        if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"):
            figures[key] = int(value.split()[0])
    for line in read_proc(f"/proc/{pid}/io").splitlines():
        key, _, value = line.partition(":")
        if key in ("rchar", "wchar", "syscr", "syscw"):
            figures[key] = int(value)
    return figures


def memory_of(stats):
    return {k: stats[k] for k in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem")}


def stats_delta(before, after):
    keys = ("ticks", "runtime_ns", "wakeups", "preempted", "syscr", "syscw", "rchar", "wchar")
    delta = {k: after[k] - before[k] for k in keys}
    delta["threads"] = [{k: v - before["threads"][tid].get(k, 0) for k, v in figures.items()}
                        for tid, figures in after["threads"].items() if tid in before["threads"]]
    return delta


def pin(pid, cpus):
    """Holds every thread of pid to cpus (threads it makes later inherit it); None: no change."""
    if not cpus:
        return
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            os.sched_setaffinity(int(tid), cpus)
        except (ProcessLookupError, OSError):
            pass  # a thread that ended meanwhile


def child_of(parent_pid, name):
    """The PID of parent_pid's child whose command name is name, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = read_proc(f"/proc/{entry}/stat")
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent_pid and comm == name:
            return int(entry)
    return None


def alive(pid):
    try:
        stat = read_proc(f"/proc/{pid}/stat")
    except (FileNotFoundError, ProcessLookupError):
        return False
    return stat[stat.rindex(")") + 2] != "Z"


# --- the pseudo-terminal the programs read --------------------------------------------------

class FloodPort:
    """A pseudo-terminal: the programs open the slave through a symlink, this script writes
    the master. The slave stays open here too, so the master never sees a hang-up."""

    def __init__(self, workdir):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.device = os.ttyname(self.slave)
        self.link = os.path.join(workdir, "tnc")
        os.symlink(self.device, self.link)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def speed(self):
        return termios.tcgetattr(self.slave)[5]

    def drain(self):
        got = b""
        for _ in range(1000):
            ready, _, _ = select.select([self.master], [], [], 0)
            if not ready:
                break
            got += os.read(self.master, 4096)
        return got

    def read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        return os.read(self.master, 4096) if ready else b""

    def write_line(self, data):
        written = os.write(self.master, data)
        if written != len(data):
            raise BenchError("the pseudo-terminal would not take one short line")

    def write_all(self, data, timeout, between=None):
        """Writes data as fast as the pseudo-terminal takes it; between() runs whenever the
        master is full (at least every 2 ms while it stays full). Returns the time of the
        first and the last write; it returns only once every byte is written."""
        view = memoryview(data)
        offset = 0
        first = None
        deadline = now() + timeout
        while offset < len(view):
            if now() > deadline:
                raise BenchError(f"the reader took only {offset} of {len(view)} bytes in "
                                 f"{timeout:g} s")
            _, ready, _ = select.select([], [self.master], [], 0.002 if between else 0.05)
            if not ready:
                if between:
                    between()
                continue
            if first is None:
                first = now()
            try:
                offset += os.write(self.master, view[offset:offset + WRITE_CHUNK])
            except BlockingIOError:
                pass
        return first, now()


# --- tmux -----------------------------------------------------------------------------------

class Tmux:
    """A private tmux server holding one 80 x 25 pane, driven through a control-mode client so
    a screen capture costs one round trip on a pipe instead of a process start."""

    def __init__(self, workdir, name, pane_command):
        self.socket = f"toblix-bench-{os.getpid()}-{name}"
        # Where tmux puts a -L socket; the server leaves the file behind when it is killed.
        self.socket_path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"),
                                        f"tmux-{os.getuid()}", self.socket)
        self.conf = os.path.join(workdir, f"tmux-{name}.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g default-terminal tmux-256color\n")
        self.client = None
        self.replies = queue.Queue()
        self.output_events = []
        self.output_seen = threading.Event()
        self.recording = False
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "main", pane_command)
        try:
            self.attach()
        except BaseException:
            self.close()
            raise

    def attach(self):
        self.client = subprocess.Popen(self.base() + ["-C", "attach-session", "-t", "main"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self.read_client, daemon=True)
        self.reader.start()
        self.reply(5)  # the attach itself
        size = self.command("display -p -t main '#{pane_width}x#{pane_height}'")
        if size != ["80x25"]:
            raise BenchError(f"the tmux pane is {size}, not 80x25")
        self.server_pid = int(self.command("display -p '#{pid}'")[0])
        self.pane_pid = int(self.command("display -p -t main '#{pane_pid}'")[0])

    def base(self):
        return ["tmux", "-u", "-L", self.socket, "-f", self.conf]

    def run(self, *args):
        result = subprocess.run(self.base() + list(args), capture_output=True, text=True,
                                timeout=10)
        if result.returncode != 0:
            raise BenchError(f"tmux {args[0]}: {result.stderr.strip()}")
        return result.stdout

    def read_client(self):
        block = None
        for raw in self.client.stdout:
            line = raw.rstrip(b"\n")
            if block is None and line.startswith(b"%output "):
                if self.recording:
                    self.output_events.append((now(), len(line)))
                    self.output_seen.set()
            elif line.startswith(b"%begin "):
                block = []
            elif block is not None and (line.startswith(b"%end ") or
                                        line.startswith(b"%error ")):
                ok = line.startswith(b"%end ")
                self.replies.put((ok, [b.decode("utf-8", "replace") for b in block]))
                block = None
            elif block is not None:
                block.append(line)
        self.replies.put((False, ["control client ended"]))

    def reply(self, timeout):
        try:
            ok, lines = self.replies.get(timeout=timeout)
        except queue.Empty:
            raise BenchError("tmux did not answer") from None
        if not ok:
            raise BenchError("tmux: " + " ".join(lines))
        return lines

    def command(self, text, timeout=5):
        self.client.stdin.write(text.encode() + b"\n")
        self.client.stdin.flush()
        return self.reply(timeout)

    def screen(self):
        rows = self.command("capture-pane -p -t main")
        return (rows + [""] * 25)[:25]

    def keys(self, *names):
        self.command("send-keys -t main " + " ".join(shlex.quote(n) for n in names))

    def record_output(self, on):
        """Pane output notifications: on only where their timing is the measurement."""
        self.command("refresh-client -f " + ("!no-output" if on else "no-output"))
        self.output_events = []
        self.recording = on

    def close(self):
        try:
            subprocess.run(self.base() + ["kill-server"], capture_output=True, timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            pass
        if self.client:
            try:
                self.client.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.client.kill()
        try:
            os.unlink(self.socket_path)
        except OSError:
            pass


def capture_round_trip(tmux, count):
    times = []
    for _ in range(count):
        start = now()
        tmux.screen()
        times.append(now() - start)
    return median(times)


# --- one program under test ------------------------------------------------------------------

class Subject:
    """A program run in its own tmux pane, against its own pseudo-terminal. The pane's shell
    starts the program each time this script writes a line to its go-fifo."""

    def __init__(self, name, workdir, argv, environment, region, registry):
        registry.append(self)  # before anything is started, so the clean-up finds it
        self.tmux = None
        self.pid = None
        self.port = None
        self.name = name
        self.dir = os.path.join(workdir, name)
        os.mkdir(self.dir)
        self.port = FloodPort(self.dir)
        self.region = region
        self.fifo = os.path.join(self.dir, "go")
        os.mkfifo(self.fifo)
        self.command_name = os.path.basename(argv[0])[:15]
        env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", **environment}
        exports = " ".join(f"{k}={shlex.quote(v.replace('@PORT@', self.port.link))}"
                           for k, v in env.items())
        program = " ".join(shlex.quote(a.replace("@PORT@", self.port.link)) for a in argv)
        inner = (f"cd {shlex.quote(self.dir)} && export {exports} && "
                 f"while read go < {shlex.quote(self.fifo)}; do {program}; "
                 f"echo $? >> status; done")
        self.tmux = Tmux(workdir, name, inner)

    def start(self):
        """Starts the program; returns the moment the shell was told to. find_pid() must
        follow before the PID is used (it scans /proc, which takes a while on a busy box)."""
        deadline = now() + 5
        while True:
            try:
                fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if now() > deadline:
                    raise BenchError(f"the {self.name} pane is not waiting to start") from None
                time.sleep(0.002)
        try:
            started = now()
            os.write(fd, b"go\n")
        finally:
            os.close(fd)
        self.pid = None
        return started

    def find_pid(self):
        self.pid = wait_until(lambda: child_of(self.tmux.pane_pid, self.command_name), 5,
                              f"{self.name} to start", interval=0.001)

    def terminate(self):
        if self.pid and alive(self.pid):
            os.kill(self.pid, signal.SIGTERM)
            try:
                wait_until(lambda: not alive(self.pid), 5, f"{self.name} to end")
            except BenchError:
                os.kill(self.pid, signal.SIGKILL)
        self.pid = None

    def statuses(self):
        try:
            with open(os.path.join(self.dir, "status")) as f:
                return [int(s) for s in f.read().split()]
        except FileNotFoundError:
            return []

    def stats(self):
        return process_stats(self.pid)

    def close(self):
        try:
            if self.pid and alive(self.pid):
                os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.tmux:
            self.tmux.close()
        if self.port:
            self.port.close()


# --- the measurements -----------------------------------------------------------------------

def measure_startup(toblix, runs):
    """Start-up to the title screen, runs times; the last run is left at the main menu."""
    times = []
    for run in range(runs):
        started = toblix.start()
        seen = wait_until(lambda: TITLE_MARK in "\n".join(toblix.tmux.screen()) and now(), 5,
                          "the title screen", interval=0)
        times.append((seen - started) * 1000)
        toblix.find_pid()
        if run + 1 < runs:
            toblix.terminate()
            wait_until(lambda: TITLE_MARK not in "\n".join(toblix.tmux.screen()), 5,
                       "the title screen to go")
    menu = wait_until(lambda: MENU_MARK in toblix.tmux.screen()[0] and now(), 10,
                      "the main menu", interval=0.002)
    return {"title_ms_runs": [round(t, 2) for t in times], "title_ms_median": median(times),
            "title_ms_first": times[0], "main_menu_after_s": menu - started}


def measure_idle(subject, seconds):
    before = subject.stats()
    time.sleep(seconds)
    after = subject.stats()
    delta = stats_delta(before, after)
    return {"seconds": seconds, "cpu_ticks": delta["ticks"],
            "cpu_ms_by_ticks": delta["ticks"] * CLOCK_TICK_MS,
            "cpu_us_by_scheduler": delta["runtime_ns"] / 1000, "wakeups": delta["wakeups"],
            "syscalls": delta["syscr"] + delta["syscw"], "memory_kib": memory_of(after)}


def measure_idle_side_by_side(subjects, seconds):
    """measure_idle for several programs over the same seconds, so both see the same load."""
    before = [s.stats() for s in subjects]
    time.sleep(seconds)
    after = [s.stats() for s in subjects]
    results = {}
    for subject, b, a in zip(subjects, before, after):
        delta = stats_delta(b, a)
        results[subject.name] = {"seconds": seconds, "cpu_ticks": delta["ticks"],
                                 "cpu_us_by_scheduler": delta["runtime_ns"] / 1000,
                                 "wakeups": delta["wakeups"]}
    return results


def measure_latency(subject, reps, round_trip):
    """A line written to the idle master: the time until tmux reports the program's first
    output after it (tmux has read and parsed those bytes by then), and until a capture shows
    the line. Captures start only after that output, so they do not slow tmux down before
    it; the screen figure carries up to one capture round trip of lag."""
    tmux = subject.tmux
    tmux.record_output(True)
    to_terminal, to_screen = [], []
    captures = [0]
    first_capture_shows = 0
    try:
        for rep in range(reps):
            time.sleep(random.uniform(0.03, 0.06))  # let the program fall idle
            token = f"LATENCY {subject.name} {rep:02d} {random.randrange(1 << 30):08x}"
            tmux.output_events = []
            tmux.output_seen.clear()
            start = now()
            subject.port.write_line(token.encode() + b"\r\n")
            if not tmux.output_seen.wait(2):
                raise BenchError(f"{subject.name} wrote nothing to the terminal for a line")
            to_terminal.append((tmux.output_events[0][0] - start) * 1000)
            captures_before = captures[0]

            def shown():
                captures[0] += 1
                return token in "\n".join(tmux.screen()) and now()
            seen = wait_until(shown, 2, f"{subject.name} to show a line", interval=0)
            to_screen.append((seen - start) * 1000)
            if captures[0] - captures_before == 1:
                first_capture_shows += 1
    finally:
        tmux.record_output(False)
    return {"reps": reps, "to_terminal_ms_median": median(to_terminal),
            "to_terminal_ms_max": max(to_terminal), "to_screen_ms_median": median(to_screen),
            "to_screen_ms_max": max(to_screen), "capture_round_trip_ms": round_trip * 1000,
            "first_capture_shows_it": first_capture_shows,
            "to_terminal_ms_all": [round(t, 3) for t in to_terminal]}


def measure_throughput(subject, total_bytes, tag, timeout):
    """The flood through the whole path: from the first byte written to the master until a
    capture shows the marker line; the program's CPU over the same stretch."""
    data, final = build_flood(total_bytes, tag)
    marker = final.rstrip(b"\r\n").decode()
    tmux = subject.tmux
    before, tmux_before = subject.stats(), process_stats(tmux.server_pid)
    first, last_write = subject.port.write_all(data, timeout)
    seen = wait_until(lambda: marker in "\n".join(tmux.screen()) and now(),
                      timeout, f"{subject.name} to show the marker line", interval=0)
    after, tmux_after = subject.stats(), process_stats(tmux.server_pid)
    rows_checked = check_flood_screen(tmux.screen(), final, subject.region, subject.name)
    delta = stats_delta(before, after)
    kib = total_bytes / 1024
    elapsed = seen - first
    threads = [{"cpu_us_per_kib": t["runtime_ns"] / 1000 / kib,
                "read_calls_per_kib": t.get("syscr", 0) / kib,
                "write_calls_per_kib": t.get("syscw", 0) / kib,
                "wakeups": t.get("wakeups", 0)} for t in delta["threads"]]
    return {"bytes": total_bytes, "seconds": elapsed,
            "writer_seconds": last_write - first, "bytes_per_s": total_bytes / elapsed,
            "cpu_us_per_kib": delta["runtime_ns"] / 1000 / kib,
            "cpu_ticks": delta["ticks"], "wakeups": delta["wakeups"],
            "read_calls_per_kib": delta["syscr"] / kib,
            "write_calls_per_kib": delta["syscw"] / kib,
            "bytes_out_per_kib": delta["wchar"] / kib,
            "tmux_cpu_us_per_kib": (tmux_after["runtime_ns"] - tmux_before["runtime_ns"])
            / 1000 / kib,
            "threads": threads, "rows_verified": rows_checked}


def profile_flood(subject, total_bytes, path):
    """One more flood with perf recording the program (not counted in the figures); returns
    perf's flat profile, the functions that took the most samples."""
    perf = subprocess.Popen(["perf", "record", "-q", "-F", "20000", "--call-graph", "dwarf,16384",
                             "-p", str(subject.pid), "-o", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)  # perf attaches
        measure_throughput(subject, total_bytes, "profile", 120)
    finally:
        perf.send_signal(signal.SIGINT)
        try:
            perf.wait(timeout=60)
        except subprocess.TimeoutExpired:
            perf.kill()
    flat = subprocess.run(["perf", "report", "-i", path, "--stdio", "--no-children",
                           "--sort", "dso,symbol", "-g", "none", "--percent-limit", "1"],
                          capture_output=True, text=True, timeout=300)
    rows = [line.strip() for line in flat.stdout.splitlines() if line and line[0] != "#"]
    return [re.sub(r"(\s+-)+$", "", row) for row in rows]


def measure_refresh(subject, seconds, sample_row, timeout):
    """Text pours in without pause for `seconds`. One text row is captured every 5 ms: each
    change seen is a screen update that reached the terminal (a lower bound, at most 200 a
    second). tmux's output notifications are timed too: their bursts, and the longest
    stretch with no output at all."""
    tmux = subject.tmux
    port = subject.port
    samples = []
    next_sample = [0.0]

    def sample():
        if now() >= next_sample[0]:
            samples.append((now(), tmux.screen()[sample_row - 1]))
            next_sample[0] = now() + 0.005

    tmux.record_output(True)
    try:
        number = 1
        start = now()
        first = None
        while now() - start < seconds:
            block = b"".join(flood_line(n) for n in range(number, number + 256))
            number += 256
            block_first, _ = port.write_all(block, timeout, between=sample)
            first = first or block_first
            sample()
        final = marker_line(number, number * LINE_LENGTH, "refresh")
        port.write_all(final, timeout)
        poured = now()
        marker = final.rstrip(b"\r\n").decode()
        wait_until(lambda: marker in "\n".join(tmux.screen()), timeout,
                   f"{subject.name} to show the refresh marker", interval=0)
        events = [t for t, _ in tmux.output_events if first <= t <= poured]
    finally:
        tmux.record_output(False)
    rows_checked = check_flood_screen(tmux.screen(), final, subject.region, subject.name)
    duration = poured - first

    def each_second(times):
        return [sum(1 for t in times if first + k <= t < first + k + 1)
                for k in range(int(duration))]

    def longest_gap_ms(times):
        edges = [first] + times + [poured]
        return max(b - a for a, b in zip(edges, edges[1:])) * 1000

    changes = [b[0] for a, b in zip(samples, samples[1:]) if a[1] != b[1]]
    bursts = [t for i, t in enumerate(events) if i == 0 or t - events[i - 1] > BURST_GAP_S]
    shown = each_second(changes)
    return {"seconds": duration, "bytes": number * LINE_LENGTH,
            "bytes_per_s": number * LINE_LENGTH / duration,
            "sample_interval_ms": duration / max(len(samples), 1) * 1000,
            "screen_changes_per_s": len(changes) / duration,
            "screen_changes_each_second": shown,
            "screen_changes_per_s_min": min(shown) if shown else None,
            "longest_unchanged_ms": longest_gap_ms(changes),
            "output_bursts_per_s": len(bursts) / duration,
            "output_bursts_each_second": each_second(bursts),
            "longest_silence_ms": longest_gap_ms(events),
            "rows_verified": rows_checked}


# --- the run --------------------------------------------------------------------------------

def settings(quick):
    if quick:
        return {"flood_bytes": 512 * 1024, "idle_s": 3, "latency_reps": 10, "startup_runs": 2,
                "throughput_reps": 3, "refresh_s": 1.5, "pty_pairs": 2, "pty_reps": 60}
    return {"flood_bytes": 4 * 1024 * 1024, "idle_s": 10, "latency_reps": 20,
            "startup_runs": 5, "throughput_reps": 5, "refresh_s": 3, "pty_pairs": 5,
            "pty_reps": 200}


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return "unknown"


def source_state():
    """The commit measured and the files that differed from it, read-only."""
    def git(*args):
        result = subprocess.run(["git", "-C", REPO, *args], capture_output=True, text=True,
                                timeout=10)
        return result.stdout.strip() if result.returncode == 0 else ""
    changed = [line[3:] for line in git("status", "--porcelain", "--", "src").splitlines()]
    return {"commit": git("rev-parse", "--short", "HEAD"), "changed_in_src": changed}


def run(args, workdir, subjects):
    plan = settings(args.quick)
    build = args.build
    results = {"plan": plan, "build": build, "build_type": build_type(build),
               "source": source_state(),
               "machine": {"cpus": os.cpu_count(), "load": os.getloadavg()}}
    toblix = Subject("toblix", workdir, [os.path.join(build, "toblix")],
                     {"TOBLIX_COM1": "@PORT@"}, TOBLIX_TEXT_ROWS, subjects)
    picocom = Subject("picocom", workdir,
                      [args.picocom, "--quiet", "--noreset", "--nolock", "-b", "9600",
                       "@PORT@"], {}, PICOCOM_TEXT_ROWS, subjects)
    # The floor: a program that only copies what comes to its terminal (the line is raw).
    cat = Subject("cat", workdir, ["cat", "@PORT@"], {}, PICOCOM_TEXT_ROWS, subjects)
    cpus = args.cpus
    results["cpus"] = list(cpus) if cpus else None

    log("start-up to the title screen")
    results["startup"] = measure_startup(toblix, plan["startup_runs"])
    time.sleep(0.5)
    results["main_menu_memory_kib"] = memory_of(toblix.stats())
    log(f"idle at the main menu, {plan['idle_s']} s")
    results["main_menu_idle"] = measure_idle(toblix, plan["idle_s"])

    log("packet session")
    pin(toblix.pid, cpus)  # before the session opens the port: its receive thread inherits it
    toblix.tmux.keys("M-p")
    sent = wait_until(lambda: toblix.port.read_some(0.05), 5, "the session's CR")
    if sent != b"\r":
        raise BenchError(f"packet session start sent {sent!r}, not one CR")
    wait_until(lambda: SESSION_MARK in toblix.tmux.screen()[22], 5, "the session screen")
    pin(toblix.pid, cpus)
    picocom.start()
    picocom.find_pid()
    pin(picocom.pid, cpus)
    cat.start()
    cat.find_pid()
    pin(cat.pid, cpus)
    wait_until(lambda: picocom.port.speed() == termios.B9600, 5, "picocom to set the line")
    time.sleep(0.5)
    log(f"idle in the session, {plan['idle_s']} s")
    results["session_idle"] = measure_idle(toblix, plan["idle_s"])

    log(f"idle in the session with the clock shown, beside idle picocom, {plan['idle_s']} s")
    toblix.tmux.keys("S-F5")
    wait_until(lambda: CLOCK_MARK.search(toblix.tmux.screen()[17]), 5, "the clock on row 18")
    time.sleep(0.5)
    results["clock_idle"] = measure_idle_side_by_side((toblix, picocom), plan["idle_s"])
    toblix.tmux.keys("S-F5")
    wait_until(lambda: not CLOCK_MARK.search(toblix.tmux.screen()[17]), 5, "the clock gone")

    log("latency of one line")
    round_trips = {s.name: capture_round_trip(s.tmux, 50) for s in (toblix, picocom)}
    results["latency"] = {s.name: measure_latency(s, plan["latency_reps"], round_trips[s.name])
                          for s in (toblix, picocom)}
    log(f"received line side by side on pseudo-terminals, {plan['pty_pairs']} fresh pairs of "
        f"{plan['pty_reps']} lines")
    results["pty_latency"] = pty_latency.measure(os.path.join(build, "toblix"), args.picocom,
                                                 plan["pty_pairs"], plan["pty_reps"],
                                                 cpus)

    log(f"throughput, {plan['flood_bytes']} bytes, {plan['throughput_reps']} runs each")
    runs = {"toblix": [], "picocom": [], "cat": []}
    orders = ((toblix, picocom, cat), (cat, picocom, toblix), (picocom, toblix, cat))
    for rep in range(plan["throughput_reps"]):
        for subject in orders[rep % len(orders)]:
            runs[subject.name].append(
                measure_throughput(subject, plan["flood_bytes"], f"run{rep}", 120))
            time.sleep(0.2)
    results["throughput"] = {name: summarise_runs(r) for name, r in runs.items()}
    if args.perf:
        log(f"profiling one more flood with perf into {args.perf}")
        results["profile"] = profile_flood(toblix, plan["flood_bytes"], args.perf)

    log(f"screen updates while text pours in, {plan['refresh_s']} s")
    results["refresh"] = measure_refresh(toblix, plan["refresh_s"], TOBLIX_TEXT_ROWS[1] - 1,
                                         60)
    results["session_memory_kib"] = memory_of(toblix.stats())
    results["picocom_memory_kib"] = memory_of(picocom.stats())

    log("leaving")
    toblix.port.drain()
    toblix.tmux.keys("Escape")
    wait_until(lambda: MENU_MARK in toblix.tmux.screen()[0] and
               SESSION_MARK not in toblix.tmux.screen()[22], 5, "the main menu again")
    toblix.tmux.keys("Escape")
    wait_until(lambda: EXIT_PROMPT_MARK in "\n".join(toblix.tmux.screen()), 5,
               "the exit prompt")
    ended_before = len(toblix.statuses())
    toblix.tmux.keys("y")
    wait_until(lambda: not alive(toblix.pid), 5, "toblix to end")
    # The pane's shell notes the status once the program has gone, a moment later.
    statuses = wait_until(lambda: len(toblix.statuses()) > ended_before and toblix.statuses(),
                          5, "the exit status")
    results["exit_status"] = statuses[-1]
    picocom.terminate()
    cat.terminate()
    return results


def summarise_runs(runs):
    summary = {"runs": runs}
    for key in ("bytes_per_s", "cpu_us_per_kib", "tmux_cpu_us_per_kib", "read_calls_per_kib",
                "write_calls_per_kib", "bytes_out_per_kib", "seconds"):
        summary[key] = median([r[key] for r in runs])
    count = min(len(r["threads"]) for r in runs)
    summary["threads"] = [{key: median([r["threads"][i][key] for r in runs])
                           for key in runs[0]["threads"][i]} for i in range(count)]
    return summary


def judge(results):
    """The goals, each with its figure and whether it was met."""
    tt, pt = results["throughput"]["toblix"], results["throughput"]["picocom"]
    ct = results["throughput"]["cat"]
    pl = results["pty_latency"]
    lat = results["latency"]["toblix"]
    clock = results["clock_idle"]
    goals = [
        ("no CPU measurable over idle seconds at the main menu",
         results["main_menu_idle"]["cpu_ticks"] == 0,
         f"{results['main_menu_idle']['cpu_ticks']} ticks"),
        ("no CPU measurable over idle seconds in a session",
         results["session_idle"]["cpu_ticks"] == 0,
         f"{results['session_idle']['cpu_ticks']} ticks"),
        ("with the clock shown, at most one wake-up a second",
         clock["toblix"]["wakeups"] <= clock["toblix"]["seconds"],
         f"{clock['toblix']['wakeups']} wake-ups in {clock['toblix']['seconds']} s"),
        ("with the clock shown, idle CPU no more than idle picocom's",
         clock["toblix"]["cpu_ticks"] <= clock["picocom"]["cpu_ticks"],
         f"{clock['toblix']['cpu_ticks']} ticks, picocom {clock['picocom']['cpu_ticks']}"),
        (f"throughput at least {GOAL_THROUGHPUT_OF_PICOCOM:g} times picocom's",
         tt["bytes_per_s"] >= GOAL_THROUGHPUT_OF_PICOCOM * pt["bytes_per_s"],
         f"{tt['bytes_per_s'] / 1e6:.2f} against {pt['bytes_per_s'] / 1e6:.2f} MB/s, ratio "
         f"{tt['bytes_per_s'] / pt['bytes_per_s']:.2f}"),
        (f"CPU per KiB in a flood at most {GOAL_CPU_PER_KIB_OF_PICOCOM:g} times picocom's",
         tt["cpu_us_per_kib"] <= GOAL_CPU_PER_KIB_OF_PICOCOM * pt["cpu_us_per_kib"],
         f"{tt['cpu_us_per_kib']:.1f} against {pt['cpu_us_per_kib']:.1f} us, ratio "
         f"{tt['cpu_us_per_kib'] / pt['cpu_us_per_kib']:.2f}"),
        (f"CPU per KiB in a flood at most {GOAL_CPU_PER_KIB_OF_CAT:g} times cat's",
         tt["cpu_us_per_kib"] <= GOAL_CPU_PER_KIB_OF_CAT * ct["cpu_us_per_kib"],
         f"{tt['cpu_us_per_kib']:.1f} against {ct['cpu_us_per_kib']:.1f} us, ratio "
         f"{tt['cpu_us_per_kib'] / ct['cpu_us_per_kib']:.2f}"),
        (f"received line on screen within {GOAL_LATENCY_MS:g} ms when idle",
         lat["to_terminal_ms_median"] <= GOAL_LATENCY_MS,
         f"median {lat['to_terminal_ms_median']:.3f} ms, slowest "
         f"{lat['to_terminal_ms_max']:.3f} ms"),
        (f"received line within {GOAL_LINE_LATENCY_OF_PICOCOM:g} times picocom's, side by "
         "side", pl["ratio"] <= GOAL_LINE_LATENCY_OF_PICOCOM,
         f"ratio {pl['ratio']:.2f} of the pooled medians ({pl['toblix']['median_us']:.0f} "
         f"against {pl['picocom']['median_us']:.0f} us); CPU per line "
         f"{pl['toblix']['cpu_us_per_line']:.1f} against {pl['picocom']['cpu_us_per_line']:.1f}"
         " us"),
        (f"at most {GOAL_SESSION_RSS_KIB // 1024} MiB resident in a session",
         results["session_memory_kib"]["VmHWM"] <= GOAL_SESSION_RSS_KIB,
         f"peak (VmHWM) {results['session_memory_kib']['VmHWM']} KiB"),
        (f"screen reaches the terminal at least {GOAL_REFRESH_PER_S} times a second under a "
         "flood", (results["refresh"]["screen_changes_per_s_min"] or 0) >= GOAL_REFRESH_PER_S,
         f"slowest second {results['refresh']['screen_changes_per_s_min']} changes seen"),
    ]
    return [{"goal": g, "met": bool(m), "figure": f} for g, m, f in goals]


def memory_text(memory):
    return (f"VmRSS {memory['VmRSS']} KiB (anonymous {memory['RssAnon']}, files "
            f"{memory['RssFile']}, shared {memory['RssShmem']}), VmHWM {memory['VmHWM']} KiB")


def with_tmux(throughput):
    return throughput["cpu_us_per_kib"] + throughput["tmux_cpu_us_per_kib"]


def report(results):
    s, tt, pt = results["startup"], results["throughput"]["toblix"], results["throughput"][
        "picocom"]
    lt, lp = results["latency"]["toblix"], results["latency"]["picocom"]
    mi, si, rf = results["main_menu_idle"], results["session_idle"], results["refresh"]
    mb = results["plan"]["flood_bytes"] / (1024 * 1024)
    source = results["source"]
    changed = (f", with changes to {len(source['changed_in_src'])} files under src/"
               if source["changed_in_src"] else "")
    out = [f"Toblix benchmarks ({results['build_type']} build in {results['build']} of "
           f"{source['commit'] or 'an unknown commit'}{changed}; "
           f"{results['machine']['cpus']} CPUs, load {results['machine']['load'][0]:.2f})", ""]
    out.append(f"Start-up to the title screen: median {s['title_ms_median']:.1f} ms "
               f"(runs: {', '.join(f'{t:.1f}' for t in s['title_ms_runs'])} ms); "
               f"main menu {s['main_menu_after_s']:.2f} s after the start")
    out.append("Memory at the main menu: " + memory_text(results["main_menu_memory_kib"]))
    for label, idle in (("main menu", mi), ("session", si)):
        out.append(f"Idle {idle['seconds']} s at the {label}: {idle['cpu_ticks']} clock ticks "
                   f"({idle['cpu_ms_by_ticks']:.0f} ms), scheduler "
                   f"{idle['cpu_us_by_scheduler']:.0f} us, {idle['wakeups']} wake-ups, "
                   f"{idle['syscalls']} read/write calls")
    for name, idle in results["clock_idle"].items():
        out.append(f"Idle {idle['seconds']} s, {name}" +
                   (" in a session with the clock shown" if name == "toblix" else "") +
                   f": {idle['cpu_ticks']} clock ticks, scheduler "
                   f"{idle['cpu_us_by_scheduler']:.0f} us, {idle['wakeups']} wake-ups")
    out.append("")
    out.append(f"Throughput, {mb:g} MiB of 64-byte lines, median of {len(tt['runs'])} runs each:")
    out.append(f"  {'':8} {'MB/s':>8} {'CPU us/KiB':>11} {'tmux us/KiB':>12} "
               f"{'reads/KiB':>10} {'writes/KiB':>11} {'out B/KiB':>10}")
    ct = results["throughput"]["cat"]
    for name, t in (("toblix", tt), ("picocom", pt), ("cat", ct)):
        out.append(f"  {name:8} {t['bytes_per_s'] / 1e6:8.2f} {t['cpu_us_per_kib']:11.2f} "
                   f"{t['tmux_cpu_us_per_kib']:12.2f} {t['read_calls_per_kib']:10.2f} "
                   f"{t['write_calls_per_kib']:11.2f} {t['bytes_out_per_kib']:10.0f}")
    out.append(f"  ratio toblix/picocom: throughput "
               f"{tt['bytes_per_s'] / pt['bytes_per_s']:.2f}, CPU per KiB "
               f"{tt['cpu_us_per_kib'] / pt['cpu_us_per_kib']:.2f}; CPU per KiB with tmux's "
               f"added {with_tmux(tt) / with_tmux(pt):.2f}; toblix/cat CPU per KiB "
               f"{tt['cpu_us_per_kib'] / ct['cpu_us_per_kib']:.2f}")
    if results.get("cpus"):
        out.append(f"  every program held to CPUs {','.join(map(str, results['cpus']))}")
    out.append("  every run: all bytes written, marker line shown, the rows above it "
               "consecutive")
    for index, thread in enumerate(tt["threads"]):
        out.append(f"  toblix {'main' if index == 0 else 'other'} thread: "
                   f"{thread['cpu_us_per_kib']:.2f} us/KiB, "
                   f"{thread['read_calls_per_kib']:.2f} reads/KiB, "
                   f"{thread['write_calls_per_kib']:.2f} writes/KiB, "
                   f"{thread['wakeups']:.0f} wake-ups per run")
    out.append("")
    out.append("Latency of one received line while idle (median of "
               f"{lt['reps']}; capture round trip {lt['capture_round_trip_ms']:.3f} ms):")
    for name, lat in (("toblix", lt), ("picocom", lp)):
        out.append(f"  {name:8} in tmux's screen {lat['to_terminal_ms_median']:.3f} ms "
                   f"(slowest {lat['to_terminal_ms_max']:.3f}); confirmed by capture "
                   f"{lat['to_screen_ms_median']:.3f} ms (slowest {lat['to_screen_ms_max']:.3f}"
                   f"; first capture showed it {lat['first_capture_shows_it']} of "
                   f"{lat['reps']} times)")
    out.append(f"  ratio toblix/picocom in tmux's screen "
               f"{lt['to_terminal_ms_median'] / lp['to_terminal_ms_median']:.2f} (few lines, one "
               "program after the other; the side-by-side figure below is the one judged)")
    out.append("")
    out.extend(pty_latency.report(results["pty_latency"]))
    out.append("")
    out.append(f"Screen updates while text pours in ({rf['seconds']:.1f} s at "
               f"{rf['bytes_per_s'] / 1e6:.2f} MB/s; row 16 captured every "
               f"{rf['sample_interval_ms']:.1f} ms):")
    out.append(f"  row 16 changed {rf['screen_changes_per_s']:.1f} times a second, the slowest "
               f"second {rf['screen_changes_per_s_min']}, longest unchanged "
               f"{rf['longest_unchanged_ms']:.1f} ms")
    out.append(f"  output bursts {rf['output_bursts_per_s']:.1f} a second, longest with no "
               f"output {rf['longest_silence_ms']:.1f} ms")
    sm, pm = results["session_memory_kib"], results["picocom_memory_kib"]
    out.append("Memory in the session: " + memory_text(sm))
    out.append("Memory of picocom: " + memory_text(pm))
    out.append(f"Exit status after the exit prompt: {results['exit_status']}")
    out.append("")
    if results.get("profile"):
        out.append("Profile of one more toblix flood (perf, self time, at least 1%):")
        out.extend("  " + line for line in results["profile"])
        out.append("")
    out.append("Goals:")
    for g in results["goals"]:
        out.append(f"  [{'met ' if g['met'] else 'MISS'}] {g['goal']}: {g['figure']}")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build",
                        help="build folder holding toblix (default: build)")
    parser.add_argument("--output", default=os.path.join(REPO, "bench", "results.json"),
                        help="where the figures go as JSON (default: bench/results.json)")
    parser.add_argument("--quick", action="store_true",
                        help="a short run: 512 KiB floods, 3 idle seconds")
    parser.add_argument("--picocom", default="picocom", help="the reference program")
    parser.add_argument("--cpus", default=None,
                        help="the CPUs every measured program is held to, comma-separated, or "
                             "'any' (default: the last two this script may use)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--perf", metavar="FILE",
                        help="also record one toblix flood with perf into FILE and print "
                             "its flat profile")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build if os.path.isabs(args.build)
                                 else os.path.join(REPO, args.build))
    args.cpus = (None if args.cpus == "any" else
                 [int(c) for c in args.cpus.split(",")] if args.cpus else
                 pty_latency.default_cpus())
    if not os.access(os.path.join(args.build, "toblix"), os.X_OK):
        sys.exit(f"no toblix in {args.build}: build it first (cmake --build {args.build})")
    for tool in ("tmux", args.picocom) + (("perf",) if args.perf else ()):
        if not shutil.which(tool):
            package = {"perf": "linux-perf"}.get(tool, os.path.basename(tool))
            sys.exit(f"{tool} is missing: apt-get install {package}")

    # SIGTERM and SIGHUP unwind like Ctrl-C, so the clean-up below always runs.
    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    workdir = tempfile.mkdtemp(prefix="toblix-bench-")
    subjects = []
    try:
        results = run(args, workdir, subjects)
        results["goals"] = judge(results)
    except (BenchError, KeyboardInterrupt) as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        return 1
    finally:
        for subject in subjects:
            subject.close()
        if args.keep:
            log(f"work folder kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    with open(args.output, "w") as f:
        json.dump(results, f, indent=2)
    print(report(results))
    print(f"\n(figures written to {args.output})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
