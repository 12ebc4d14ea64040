"""Runs the real toblix binary in a private tmux server at 80 x 25, optionally against the
simulated TNC, and reads the screen back with capture-pane. Every wait has a deadline; a
failed check raises Failure with what was seen, so a report shows the screen or the bytes."""

import itertools
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

TOBLIX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/toblix"
TNCSIM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "build/toblix-tncsim"


class Failure(Exception):
    pass


# The configuration file's 27 values in the default form for a colour display, in file order.
DEFAULT_VALUES = ["1", "1", "1200", "N", "8", "1", "1", "7", "14", "15", "7", "4", "0", "0",
                  "6", "8", "5", "14", "11", "14", "12", "15", "12", "14", "0", "0", "0"]
FIELDS = ["TncType", "Port", "Baud", "Parity", "Wordsize", "Stopbit", "BackgroundColour",
          "ReceiveTextColour", "TransmitTextColour", "HighLightTextColour",
          "MenuBackGroundColour", "HighLight", "MenText", "MenuBoxColour", "Seperator",
          "NoSelectColour", "SelectedItemBackground", "SelectedItemTextColour",
          "IndicatorTextColour", "PromptBoxColour", "PromptTextColour",
          "PromptHighLightColour", "ErrorBoxColour", "ErrorTextColour", "LineFeed",
          "PaperSize", "LinesPerPage"]


def config(**values):
    """The 27 lines of a full toblix.cfg (value TAB tag), with the named fields replaced:
    config(TncType=3, Baud="1O"). A full file, because a missing colour reads as black."""
    lines = []
    for field, default in zip(FIELDS, DEFAULT_VALUES):
        if field in values:
            default = str(values.pop(field))
        lines.append(f"{default}\t{{{field}}}")
    if values:
        raise ValueError(f"no such configuration fields: {sorted(values)}")
    return lines


def expect(condition, message):
    if not condition:
        raise Failure(message)


def pc_colour(c):
    """The terminal colour index (0-15) that shows PC text colour c."""
    return [0, 4, 2, 6, 1, 5, 3, 7][c & 7] + (8 if c & 8 else 0)


def wait_until(condition, what, timeout=8, detail=None):
    """Polls condition() until it is true; raises Failure naming what was awaited and, when
    given, detail() (what was seen instead)."""
    deadline = time.time() + timeout
    while True:
        if condition():
            return
        if time.time() > deadline:
            raise Failure(f"timed out waiting for {what}" + (f"; {detail()}" if detail else ""))
        time.sleep(0.03)


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_styled(text):
    """capture-pane -e output as 25 rows of (char, fg, bg) cells; fg and bg are terminal
    colour indexes, None for the terminal's default. tmux carries attributes from one line
    into the next, so the whole capture is read in order. Trailing blanks that tmux leaves
    out are not in the rows: a row may be shorter than 80 cells. A blank's foreground cannot
    be seen, so it is given as None: screens that look the same compare equal."""
    fg = bg = None
    rows = []

    def cell(ch):
        return ch, None if ch == " " else fg, bg

    for line in text.split("\n")[:25]:
        cells = []
        pos = 0
        for match in _SGR.finditer(line):
            cells.extend(cell(ch) for ch in line[pos:match.start()])
            pos = match.end()
            codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg = bg = None
                elif 30 <= c <= 37:
                    fg = c - 30
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif c == 39:
                    fg = None
                elif 40 <= c <= 47:
                    bg = c - 40
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c == 49:
                    bg = None
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38:
                        fg = codes[i + 2]
                    else:
                        bg = codes[i + 2]
                    i += 2
                elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                    i += 4  # direct colour: not used by the program
                i += 1
        cells.extend(cell(ch) for ch in line[pos:])
        rows.append(cells)
    while len(rows) < 25:
        rows.append([])
    return rows


def stop_process(proc, timeout=5):
    """Ends a helper process started here: SIGTERM, and SIGKILL if it is still there after
    timeout seconds."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class TncLog:
    """What a simulated TNC received, as its --log file holds it."""

    def __init__(self, path):
        self.path = path

    def received(self):
        try:
            with open(self.path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_received(self, expected, timeout=5):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if expected in self.received():
                return
            time.sleep(0.02)
        raise Failure(f"TNC never received {expected!r}; it got {self.received()!r}")

    def expect_exactly(self, expected, timeout=5, settle=0.3):
        """Waits until the log is exactly expected, then checks that nothing more follows
        within settle seconds (a byte sent twice would show up there)."""
        wait_until(lambda: self.received() == expected, f"the TNC to have received exactly "
                   f"{expected!r}", timeout, lambda: f"it got {self.received()!r}")
        time.sleep(settle)
        got = self.received()
        if got != expected:
            raise Failure(f"the TNC received {got!r} where exactly {expected!r} was expected")


class Tnc(TncLog):
    """build/toblix-tncsim on a pseudo-terminal, reached through a symlink, logging what it got."""

    def __init__(self, workdir, quiet=True, extra=()):
        super().__init__(os.path.join(workdir, "tnc.log"))
        self.link = os.path.join(workdir, "tnc")
        args = [TNCSIM, "--link", self.link, "--log", self.path]
        if quiet:
            args.append("--quiet")
        args.extend(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 5
        while not os.path.exists(self.link):
            if time.time() > deadline or self.proc.poll() is not None:
                raise Failure("toblix-tncsim did not come up")
            time.sleep(0.02)

    def unplug(self):
        """Pulls the device out, as a USB adapter: the host sees a hang-up, the link goes."""
        self.proc.send_signal(signal.SIGUSR1)
        wait_until(lambda: not os.path.lexists(self.link), "the TNC's link to go", timeout=5)

    def plug_in(self):
        """A new device at the same link."""
        self.proc.send_signal(signal.SIGUSR2)
        wait_until(lambda: os.path.exists(self.link), "the TNC's link to come back", timeout=5)

    def stop(self):
        stop_process(self.proc)


SER2NET = shutil.which("ser2net") or "/usr/sbin/ser2net"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port, read from /proc so that no connection
    is made (ser2net would open the device for it)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


class Ser2net:
    """Debian's ser2net, one process bridging each (port, device) of bridges: 127.0.0.1:port
    to the device, raw or with RFC 2217. stop() and start() again end and restore them all."""

    def __init__(self, workdir, bridges, rfc2217):
        self.ports = [port for port, _ in bridges]
        self.dir = workdir
        self.conf = os.path.join(workdir, "ser2net.yaml")
        with open(self.conf, "w") as f:
            for index, (port, device) in enumerate(bridges):
                accepter = ("telnet(rfc2217),tcp" if rfc2217 else "tcp") + f",127.0.0.1,{port}"
                f.write(f"connection: &bridge{index}\n"
                        f"  accepter: {accepter}\n"
                        f"  connector: serialdev,{device},9600n81,local\n")
        self.proc = None
        self.start()

    def start(self):
        # -u: no UUCP lock of its own, so nothing is left in /var/lock by a killed run.
        with open(os.path.join(self.dir, "ser2net.log"), "ab") as log:
            self.proc = subprocess.Popen([SER2NET, "-n", "-u", "-c", self.conf,
                                          "-P", os.path.join(self.dir, "ser2net.pid")],
                                         stdout=log, stderr=log)
        wait_until(lambda: all(listening(p) for p in self.ports) or self.proc.poll() is not None,
                   "ser2net to listen", timeout=5)
        expect(self.proc.poll() is None, "ser2net ended at start")

    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc:
            stop_process(self.proc)
        self.proc = None


_RUNS = itertools.count(1)
# Run from inside tmux, the private server must not be taken for the one around it.
_TMUX_ENV = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}


class Toblix:
    """One toblix run in its own tmux server and working directory."""

    def __init__(self, config_lines=None, env=None, tnc=False, tnc_args=(), workdir=None,
                 wrapper=()):
        """wrapper: command words that run the program (as setpriv ... toblix)."""
        self.dir = workdir or tempfile.mkdtemp(prefix="toblix-e2e-")
        # A fresh name each time: a server being killed by an earlier close() must not be
        # reused (id(self) can repeat once the earlier object is gone).
        self.socket = f"toblix-e2e-{os.getpid()}-{next(_RUNS)}"
        self.tnc = Tnc(self.dir, extra=tnc_args) if tnc else None
        if config_lines is not None:
            with open(os.path.join(self.dir, "toblix.cfg"), "wb") as f:
                f.write(b"".join(line.encode() + b"\r\n" for line in config_lines))
        # The run must not inherit the caller's NO_COLOR or real TNC device.
        environment = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        if self.tnc:
            environment["TOBLIX_COM1"] = self.tnc.link
        environment.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in environment.items())
        inner = (f"cd {shlex.quote(self.dir)} && stty -a > stty.before; "
                 f"env -u NO_COLOR -u TOBLIX_COM1 -u TOBLIX_COM2 {exports} "
                 f"{shlex.join([*wrapper, TOBLIX])}; echo $? > status; "
                 f"stty -a > stty.after; sleep 30")
        try:
            self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "main", "sh", "-c",
                      inner)
        except Failure:
            self.close()
            raise

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, env=_TMUX_ENV)
        if check and result.returncode != 0:
            raise Failure(f"tmux {args}: {result.stderr}")
        return result.stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "main").split("\n")[:25]

    def row(self, y):
        lines = self.screen()
        return lines[y - 1] if y - 1 < len(lines) else ""

    def styled_row(self, y):
        """Row y with its escape sequences, for colour checks."""
        return self.tmux("capture-pane", "-p", "-e", "-t", "main").split("\n")[y - 1]

    def cells(self):
        """The screen as 25 rows of (char, fg, bg); see parse_styled. Blanks that the program
        cleared with the terminal's erase (TERM with bce, as xterm-256color) are left out by
        tmux; with TERM=tmux-256color every row comes whole, blank colours included."""
        return parse_styled(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "main"))

    def colours(self, x, y):
        """(fg, bg) terminal colour indexes of screen cell (x, y), 1-based."""
        row = self.cells()[y - 1]
        if x - 1 >= len(row):
            raise Failure(f"cell ({x}, {y}) is a trailing blank tmux does not report")
        return row[x - 1][1:]

    def cursor(self):
        """(x, y, visible) of the terminal cursor, x and y 1-based."""
        x, y, flag = self.tmux("display", "-p", "-t", "main",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, flag == "1"

    def pid(self):
        """The process id of the running toblix (the pane's shell runs it as its child)."""
        shell = self.tmux("display", "-p", "-t", "main", "#{pane_pid}").strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        if not children:
            raise Failure("toblix is not running")
        return int(children[0])

    def wait_for(self, text, row=None, timeout=8):
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.screen()
            hay = lines[row - 1] if row else "\n".join(lines)
            if text in hay:
                return
            time.sleep(0.03)
        raise Failure(f"{text!r} never appeared" + (f" on row {row}" if row else "") +
                      ". Screen:\n" + "\n".join(self.screen()))

    def keys(self, *names):
        """tmux key names: 'Escape', 'M-x', 'F1', 'Enter', or literal text with literal()."""
        self.tmux("send-keys", "-t", "main", *names)

    def literal(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def status(self, timeout=8):
        path = os.path.join(self.dir, "status")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.03)
        raise Failure("toblix did not end")

    def restore_problems(self):
        """What is wrong with the terminal after toblix ended: the line settings differ from
        those before it started, it is still on the alternate screen, or the cursor is hidden."""
        path = os.path.join(self.dir, "stty.after")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0,
                   "the settings after the run")
        with open(os.path.join(self.dir, "stty.before")) as a, open(path) as b:
            before, after = a.read(), b.read()
        problems = []
        if before != after:
            problems.append(f"stty before:\n{before}\nstty after:\n{after}")
        alternate, visible = self.tmux("display", "-p", "-t", "main",
                                       "#{alternate_on} #{cursor_flag}").split()
        if alternate != "0":
            problems.append("the pane is still on the alternate screen")
        if visible != "1":
            problems.append("the cursor is still hidden")
        return problems

    def terminal_restored(self):
        return not self.restore_problems()

    def expect_restored(self):
        problems = self.restore_problems()
        if problems:
            raise Failure("terminal not restored: " + "; ".join(problems))

    def close(self):
        self.tmux("kill-server", check=False)
        # tmux leaves its socket file behind after kill-server.
        tmpdir = os.environ.get("TMUX_TMPDIR", "/tmp")
        try:
            os.unlink(os.path.join(tmpdir, f"tmux-{os.getuid()}", self.socket))
        except OSError:
            pass
        if self.tnc:
            self.tnc.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def main_menu_ready(t):
    t.wait_for("cOnfigure", row=1, timeout=10)


def enter_packet_session(t, prompt=False):
    """From the main menu into a packet session, waiting for its indicators on row 23 and,
    with prompt, for the simulated TNC's "cmd:" answer to the session's CR. Returns t."""
    main_menu_ready(t)
    t.keys("M-p")
    wait_until(lambda: "INS" in t.row(23), "the packet session", timeout=5,
               detail=lambda: "\n".join(t.screen()))
    if prompt:
        t.wait_for("cmd:", timeout=3)
    return t


def run(tests):
    """Runs each test function; prints a closing line ctest and people can read."""
    failed = 0
    for test in tests:
        try:
            test()
            print(f"ok   {test.__name__}")
        except Exception as e:  # noqa: BLE001 - report every failure and go on
            failed += 1
            print(f"FAIL {test.__name__}: {e}")
    print(f"{len(tests) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
