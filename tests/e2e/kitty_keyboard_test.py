"""The built program in a real terminal that speaks the progressive keyboard protocol: kitty on
a virtual X display, real key presses and releases from xdotool, the screen read back through
kitty's remote control. Holding Ctrl or Alt shows its key bar and letting go brings back the
session bar, Caps Lock shows and wipes CAP and types capitals, and on the way out the terminal
has its own keyboard flags back."""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TOBLIX, Failure, Tnc, config, expect, limit, run, wait_until  # noqa: E402

TOOLS = ("Xvfb", "kitty", "xdotool")

# A small program that runs in kitty after toblix: asks the terminal for its keyboard flags and
# writes the answer to a file, so the test sees what toblix left behind.
FLAGS_PROBE = r"""
import os, select, sys, termios, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(1, b"\033[?u\033[c")
answer = b""
while not answer.endswith(b"c") and select.select([fd], [], [], 3)[0]:
    answer += os.read(fd, 64)
termios.tcsetattr(fd, termios.TCSADRAIN, old)
open(sys.argv[1], "wb").write(answer)
"""


class KittyToblix:
    """toblix in kitty on its own virtual display, with the simulated TNC attached."""

    def __init__(self, config_lines):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise Failure(f"{', '.join(missing)} missing: run scripts/install-deps")
        self.dir = tempfile.mkdtemp(prefix="toblix-kitty-")
        self.xvfb = self.kitty = None
        self.tnc = Tnc(self.dir)
        with open(os.path.join(self.dir, "toblix.cfg"), "wb") as f:
            f.write(b"".join(line.encode() + b"\r\n" for line in config_lines))
        with open(os.path.join(self.dir, "probe.py"), "w") as f:
            f.write(FLAGS_PROBE)
        try:
            self.display = self._start_xvfb()
            self._start_kitty()
        except Exception:
            self.close()
            raise

    def _start_xvfb(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.time() + limit(10)
        while not number.endswith(b"\n"):
            if time.time() > deadline or self.xvfb.poll() is not None:
                raise Failure("Xvfb did not start")
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb did not say its display")
            number += chunk
        os.close(read)
        return ":" + number.decode().strip()

    def _start_kitty(self):
        self.socket = os.path.join(self.dir, "kitty.sock")
        d = shlex.quote(self.dir)
        inner = (f"cd {d} && env -u NO_COLOR TOBLIX_COM1={shlex.quote(self.tnc.link)} "
                 f"LANG=C.UTF-8 LC_ALL=C.UTF-8 {shlex.quote(TOBLIX)}; echo $? > status; "
                 f"python3 probe.py flags.after; sleep 30")
        env = dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1")
        for name in ("TMUX", "TMUX_PANE", "KITTY_WINDOW_ID", "KITTY_LISTEN_ON"):
            env.pop(name, None)
        self.env = env
        self.kitty = subprocess.Popen(
            ["kitty", "--config", "NONE", "-o", "allow_remote_control=yes",
             "--listen-on", f"unix:{self.socket}", "-o", "initial_window_width=84c",
             "-o", "initial_window_height=27c", "-o", "remember_window_size=no",
             "-o", "font_size=9", "sh", "-c", inner],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        wait_until(lambda: os.path.exists(self.socket), "kitty's remote control socket", 20)

    def screen(self):
        result = subprocess.run(["kitty", "@", "--to", f"unix:{self.socket}", "get-text"],
                                capture_output=True, text=True, env=self.env)
        return result.stdout.split("\n")[:25] if result.returncode == 0 else []

    def row(self, y):
        lines = self.screen()
        return lines[y - 1] if y - 1 < len(lines) else ""

    def wait_for(self, check, what, timeout=8):
        wait_until(check, what, timeout, lambda: "screen:\n" + "\n".join(self.screen()))

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, *names):
        self.xdotool("key", "--delay", "30", *names)

    def status(self):
        path = os.path.join(self.dir, "status")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "toblix to end")
        with open(path) as f:
            return int(f.read().strip())

    def flags_after(self):
        path = os.path.join(self.dir, "flags.after")
        wait_until(lambda: os.path.exists(path), "the keyboard flags after the run")
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        if self.kitty and self.kitty.poll() is None:
            os.killpg(self.kitty.pid, signal.SIGTERM)
            try:
                self.kitty.wait(timeout=limit(5))
            except subprocess.TimeoutExpired:
                os.killpg(self.kitty.pid, signal.SIGKILL)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=limit(5))
        self.tnc.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


SESSION_BAR = "-Help"
CTRL_BAR = "-Snd Buff 1"
ALT_BAR = "-Buffer 1"


def test_held_modifiers_and_locks_in_an_amtor_session():
    t = KittyToblix(config(TncType=3))
    try:
        t.wait_for(lambda: "cOnfigure" in t.row(1), "the main menu", timeout=20)
        t.key("alt+a")
        t.wait_for(lambda: "INS" in t.row(23), "the AMTOR session")
        t.tnc.wait_received(b"m on\ramtor\r")
        expect(SESSION_BAR in t.row(24), f"no session bar: {t.row(24)!r}")

        for key, bar in (("Control_L", CTRL_BAR), ("Alt_L", ALT_BAR)):
            t.xdotool("keydown", key)
            held = time.time()
            t.wait_for(lambda: bar in t.row(24), f"the {bar!r} bar while {key} is held")
            expect(time.time() - held > 0.5, f"the {bar!r} bar came before the hold time")
            t.xdotool("keyup", key)
            t.wait_for(lambda: SESSION_BAR in t.row(24), f"the session bar after {key}")

        t.key("Caps_Lock")
        t.wait_for(lambda: t.row(23)[65:68] == "CAP", "CAP with Caps Lock on")
        t.key("c", "q")  # Caps Lock types capitals, sent as they are typed
        t.tnc.wait_received(b"amtor\rCQ")
        t.key("Caps_Lock")
        t.wait_for(lambda: t.row(23)[65:68] == "\u2500" * 3, "CAP wiped with Caps Lock off")
        t.key("d", "e")
        t.tnc.wait_received(b"amtor\rCQde")

        t.key("alt+x")
        t.wait_for(lambda: "cOnfigure" in t.row(1) and "INS" not in t.row(23), "the main menu")
        t.key("Escape")  # no Esc delay needed: the protocol tells it apart from Alt
        t.wait_for(lambda: "End Toblix (Y/N)" in "\n".join(t.screen()), "the exit prompt")
        t.key("y")
        expect(t.status() == 0, "toblix did not end with status 0")
        flags = t.flags_after()
        expect(flags.startswith(b"\033[?0u"), f"the terminal's keyboard flags after: {flags!r}")
    finally:
        t.close()


if __name__ == "__main__":
    run([test_held_modifiers_and_locks_in_an_amtor_session])
