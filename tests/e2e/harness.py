"""Runs the real toblix binary in a private tmux server at 80 x 25, optionally against the
simulated TNC, and reads the screen back with capture-pane. Every wait has a deadline."""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOBLIX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/toblix"
TNCSIM = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "build/tncsim"


class Failure(Exception):
    pass


class Tnc:
    """build/tncsim on a pseudo-terminal, reached through a symlink, logging what it got."""

    def __init__(self, workdir, quiet=True, extra=()):
        self.link = os.path.join(workdir, "tnc")
        self.log = os.path.join(workdir, "tnc.log")
        args = [TNCSIM, "--link", self.link, "--log", self.log]
        if quiet:
            args.append("--quiet")
        args.extend(extra)
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 5
        while not os.path.exists(self.link):
            if time.time() > deadline or self.proc.poll() is not None:
                raise Failure("tncsim did not come up")
            time.sleep(0.02)

    def received(self):
        try:
            with open(self.log, "rb") as f:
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

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Toblix:
    """One toblix run in its own tmux server and working directory."""

    def __init__(self, config_lines=None, env=None, tnc=False, tnc_args=(), workdir=None):
        self.dir = workdir or tempfile.mkdtemp(prefix="toblix-e2e-")
        self.socket = f"toblix-e2e-{os.getpid()}-{id(self)}"
        self.tnc = Tnc(self.dir, extra=tnc_args) if tnc else None
        if config_lines is not None:
            with open(os.path.join(self.dir, "toblix.cfg"), "wb") as f:
                f.write(b"".join(line.encode() + b"\r\n" for line in config_lines))
        environment = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        if self.tnc:
            environment["TOBLIX_COM1"] = self.tnc.link
        environment.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in environment.items())
        inner = (f"cd {shlex.quote(self.dir)} && stty -a > stty.before; "
                 f"env {exports} {shlex.quote(TOBLIX)}; echo $? > status; "
                 f"stty -a > stty.after; sleep 30")
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "main", "sh", "-c", inner)

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True)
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

    def terminal_restored(self):
        time.sleep(0.2)
        with open(os.path.join(self.dir, "stty.before")) as a, \
                open(os.path.join(self.dir, "stty.after")) as b:
            return a.read() == b.read()

    def close(self):
        self.tmux("kill-server", check=False)
        if self.tnc:
            self.tnc.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def main_menu_ready(t):
    t.wait_for("cOnfigure", row=1, timeout=10)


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
