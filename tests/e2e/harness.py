"""Runs the real toblix binary in a private tmux server at 80 x 25, optionally against the
simulated TNC, and reads the screen back with capture-pane. Every wait is for a condition and
has a deadline; a failed check raises Failure with what was seen, so a report shows the
screen or the bytes. No wait is a pause: where nothing is to be seen, the test waits until
the program has taken everything it was given and sleeps with nothing due (idle)."""

import fcntl
import itertools
import os
import platform
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

TOBLIX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/toblix"
TNCSIM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "build/toblix-tncsim"

# Stretches every deadline, for a slow or crowded machine; the unit tests read the same.
TIME_FACTOR = float(os.environ.get("TOBLIX_TEST_TIME_FACTOR") or 1) or 1.0
# The least time any wait gives its condition, before the factor. A deadline is reached only
# when a check fails, so a generous one costs a passing run nothing, while a tight one fails
# a machine that is merely busy.
LEAST_WAIT = 10


def limit(seconds):
    """The deadline, in seconds from now, of a wait that a test gives seconds."""
    return max(seconds, LEAST_WAIT) * TIME_FACTOR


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
    deadline = time.time() + limit(timeout)
    while True:
        if condition():
            return
        if time.time() > deadline:
            raise Failure(f"timed out waiting for {what}" + (f"; {detail()}" if detail else ""))
        time.sleep(0.03)


# The system calls a program sleeps in while it waits for input or its next timer, by machine,
# each with the place of its time-out among the arguments and whether that is a number of
# milliseconds (-1: none) or a pointer (0: none).
_WAITS = {
    "x86_64": {7: (2, "ms"), 232: (3, "ms"), 281: (3, "ms"), 271: (2, "ptr"), 441: (3, "ptr")},
    "aarch64": {22: (3, "ms"), 73: (2, "ptr"), 441: (3, "ptr")},
}.get(platform.machine(), {})
_WRITES = {"x86_64": (1, 20), "aarch64": (64, 66)}.get(platform.machine(), ())


def thread_states(pid):
    """The scheduler's state letter of each thread of pid ('S': asleep), none when it is gone."""
    states = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
    except (OSError, IndexError):
        return []
    return states


def waiting_call(pid):
    """What the main thread of pid is blocked in, as /proc gives it: the system call's number
    and arguments, or a word ("running") when it is in none."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().strip()
    except OSError:
        return "gone"


def asleep(pid):
    """Whether every thread of pid sleeps (none runs or is about to)."""
    states = thread_states(pid)
    return bool(states) and all(state == "S" for state in states)


def sleeps_with_nothing_due(pid):
    """Whether pid sleeps in its wait for input with no time-out, every other thread of it
    asleep as well: it has nothing to do until something comes."""
    fields = waiting_call(pid).split()
    if not asleep(pid) or not fields or not fields[0].isdigit():
        return False
    wait = _WAITS.get(int(fields[0]))
    if wait is None or len(fields) <= wait[0] + 1:
        return False
    value = int(fields[wait[0] + 1], 16)
    return value & 0xFFFFFFFF == 0xFFFFFFFF if wait[1] == "ms" else value == 0


def sleeps_in_write(pid):
    """Whether the main thread of pid sleeps in a write (its output full), every other thread
    of it asleep as well."""
    fields = waiting_call(pid).split()
    return asleep(pid) and bool(fields) and fields[0].isdigit() and int(fields[0]) in _WRITES


def alive(pid):
    """Whether process pid runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[-1][0] != "Z"
    except (OSError, IndexError):
        return False


LOCK_FOLDERS = ("/var/lock", "/run/lock")


def lock_files(device):
    """The UUCP lock files that name device (by its name alone, as toblix writes them)."""
    paths = (os.path.join(folder, "LCK.." + os.path.basename(device)) for folder in LOCK_FOLDERS)
    return [path for path in paths if os.path.lexists(path)]


def lock_holder(device):
    """The live process that a UUCP lock file names for device, or None."""
    for path in lock_files(device):
        try:
            with open(path, "rb") as f:
                pid = int(f.read(32).split()[0])
        except (OSError, ValueError, IndexError):
            continue
        if alive(pid):
            return pid
    return None


def unread_input(tty):
    """How many bytes typed at the terminal tty its program has not read yet."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
    finally:
        os.close(fd)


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
            proc.wait(timeout=limit(timeout))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class TncLog:
    """What a simulated TNC received, as its --log file holds it."""

    def __init__(self, path):
        self.path = path
        # Whether whoever sends to this TNC has sent all it is going to, for now; set by the
        # Toblix run that drives it.
        self.sender_done = lambda: True

    def reader_done(self):
        """Whether the TNC has taken in what came to it (a log without its process: yes)."""
        return True

    def received(self):
        try:
            with open(self.path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_received(self, expected, timeout=5):
        deadline = time.time() + limit(timeout)
        while time.time() < deadline:
            if expected in self.received():
                return
            time.sleep(0.02)
        raise Failure(f"TNC never received {expected!r}; it got {self.received()!r}")

    def expect_exactly(self, expected, timeout=5, settle=0.3):
        """Waits until the log is exactly expected; then, unless settle is 0, waits until the
        sender has nothing more to send and the TNC has taken in what came, and checks that
        nothing followed (a byte sent twice would show up there). settle is no pause: any
        other value asks for that check."""
        wait_until(lambda: self.received() == expected, f"the TNC to have received exactly "
                   f"{expected!r}", timeout, lambda: f"it got {self.received()!r}")
        if not settle:
            return
        wait_until(lambda: self.sender_done() and self.reader_done(),
                   "the sender and the TNC to be done", timeout,
                   lambda: f"the TNC got {self.received()!r}")
        got = self.received()
        if got != expected:
            raise Failure(f"the TNC received {got!r} where exactly {expected!r} was expected")


class Tnc(TncLog):
    """build/toblix-tncsim on a pseudo-terminal, reached through a symlink, logging what it got.

    Its device never has a name that a UUCP lock file names: a live program's lock (of a
    device that went away under that name) would make toblix refuse the device as "in use",
    and so would a stale one once its process number is given to another process, which on
    a busy machine can happen at any moment. Other tests, and other programs on the machine,
    leave such files; the pseudo-terminal numbers they name are held here, unused, while the
    simulator takes its device."""

    def __init__(self, workdir, quiet=True, extra=()):
        super().__init__(os.path.join(workdir, "tnc.log"))
        self.link = os.path.join(workdir, "tnc")
        args = [TNCSIM, "--link", self.link, "--log", self.path]
        if quiet:
            args.append("--quiet")
        args.extend(extra)
        self._held = []  # pseudo-terminals kept open for their numbers' sake
        self._hold_locked_numbers()
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + limit(5)
        while not os.path.exists(self.link):
            if time.time() > deadline or self.proc.poll() is not None:
                self._let_numbers_go()
                raise Failure("toblix-tncsim did not come up")
            time.sleep(0.02)
        self.devices = [os.path.realpath(self.link)]  # each device it has been

    def _hold_locked_numbers(self):
        """Takes the numbers the kernel hands out next while a lock file names them, so the
        next pseudo-terminal made (lowest free number first) gets one that none names."""
        while len(self._held) < 256:
            master, slave = os.openpty()
            if not lock_files(os.ttyname(slave)):
                os.close(slave)
                os.close(master)
                return
            self._held.append((master, slave))

    def _let_numbers_go(self):
        for fds in self._held:
            for fd in fds:
                os.close(fd)
        self._held = []

    def reader_done(self):
        """Whether the simulator sleeps: it has read whatever reached its side of the line."""
        return asleep(self.proc.pid)

    def unplug(self):
        """Pulls the device out, as a USB adapter: the host sees a hang-up, the link goes."""
        self.proc.send_signal(signal.SIGUSR1)
        wait_until(lambda: not os.path.lexists(self.link), "the TNC's link to go", timeout=5)

    def plug_in(self):
        """A new device at the same link."""
        self._hold_locked_numbers()
        self.proc.send_signal(signal.SIGUSR2)
        wait_until(lambda: os.path.exists(self.link), "the TNC's link to come back", timeout=5)
        self.devices.append(os.path.realpath(self.link))

    def stop(self):
        """Ends the simulator once no live program holds a lock that names one of its devices
        (a program that was told to end may still be on its way out). Its pseudo-terminal
        numbers are free again when it ends: one handed out while a lock still names it is
        found locked by the next program that opens it, in another test perhaps."""
        deadline = time.time() + limit(10)
        while any(lock_holder(d) for d in self.devices) and time.time() < deadline:
            time.sleep(0.02)
        stop_process(self.proc)
        self._let_numbers_go()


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
        if self.tnc:
            self.tnc.sender_done = self.idle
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
        deadline = time.time() + limit(timeout)
        while time.time() < deadline:
            lines = self.screen()
            hay = lines[row - 1] if row else "\n".join(lines)
            if text in hay:
                return
            time.sleep(0.03)
        raise Failure(f"{text!r} never appeared" + (f" on row {row}" if row else "") +
                      ". Screen:\n" + "\n".join(self.screen()))

    def idle(self):
        """Whether toblix has read every key typed so far and sleeps with nothing due (no
        timer, nothing left to draw or send): what the screen and the TNC have now stays as
        it is until something comes."""
        try:
            return self._keys_read() and sleeps_with_nothing_due(self.pid())
        except (OSError, Failure):
            return False

    def _keys_read(self):
        """Whether toblix has read every key typed so far. Keys tmux was given before are on
        the terminal by the time it answers again, so each look starts with a question."""
        tty = self.tmux("display", "-p", "-t", "main", "#{pane_tty}").strip()
        return unread_input(tty) == 0

    def wait_keys_taken(self):
        """Until toblix has read every key typed so far, busy or not."""
        wait_until(self._keys_read, "toblix to read the keys typed")

    def wait_idle(self, what="toblix to take what it was given and go idle", timeout=8):
        """Until idle(): where a check is that nothing happens, this is the moment to look."""
        def seen():
            try:
                pid = self.pid()
            except Failure as e:
                return str(e)
            return (f"its main thread is in {waiting_call(pid)!r}, its threads "
                    f"{''.join(thread_states(pid))}")
        wait_until(self.idle, what, timeout, seen)

    def keys(self, *names):
        """tmux key names: 'Escape', 'M-x', 'F1', 'Enter', or literal text with literal()."""
        self.tmux("send-keys", "-t", "main", *names)

    def literal(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def status(self, timeout=8):
        path = os.path.join(self.dir, "status")
        deadline = time.time() + limit(timeout)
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


def packet_session(tnc_args=(), env=None):
    """A new run against the simulated TNC (with tnc_args), in its packet session at "cmd:"."""
    return enter_packet_session(Toblix(config(), tnc=True, tnc_args=tnc_args, env=env),
                                prompt=True)


def answer_prompt(t, name, title):
    """Types name into the file-name prompt titled title, once it shows, and Enter."""
    t.wait_for(title, timeout=5)
    t.literal(name)
    t.keys("Enter")


def run(tests):
    """Runs each test function, or those named on the command line after the program and the
    simulator (ctest runs each scenario on its own, side by side), and prints a line for each
    with its time and a closing line that ctest and people can read."""
    names = sys.argv[3:]
    if names:
        by_name = {test.__name__: test for test in tests}
        unknown = [name for name in names if name not in by_name]
        if unknown:
            print(f"no such scenario: {', '.join(unknown)}")
            sys.exit(2)
        tests = [by_name[name] for name in names]
    failed = 0
    for test in tests:
        started = time.time()
        try:
            test()
            print(f"ok   {test.__name__} ({time.time() - started:.1f} s)")
        except Exception as e:  # noqa: BLE001 - report every failure and go on
            failed += 1
            print(f"FAIL {test.__name__} ({time.time() - started:.1f} s): {e}")
    print(f"{len(tests) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
