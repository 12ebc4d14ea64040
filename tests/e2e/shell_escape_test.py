"""The shell escape (Ctrl-O) of a packet session against the simulated TNC: the interpreter
named by COMSPEC runs on the released terminal, the session's screen comes back identical,
what the TNC sent meanwhile appears after the return, and an interpreter that cannot start is
reported until a key."""

import os
import signal
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402

NOTICE = "Type EXIT to return to TOBLIX..."


def session(comspec):
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    script = os.path.join(workdir, "interpreter.sh")
    with open(script, "w") as f:
        # It keeps the terminal until the test lets it go (a file "go"), so that what the
        # test looks at meanwhile is seen while it runs, however slow the machine.
        f.write("#!/bin/sh\necho ran > shell-ran\nwhile [ ! -e go ]; do sleep 0.02; done\n"
                "rm go\n")
    os.chmod(script, stat.S_IRWXU)
    t = Toblix(config(TncType=1), tnc=True, workdir=workdir,
               env={"TERM": "tmux-256color", "COMSPEC": comspec or script})
    main_menu_ready(t)
    t.keys("M-p")
    wait_until(lambda: "INS" in t.row(23), "the session screen", timeout=5)
    t.wait_for("cmd:", row=4, timeout=3)
    t.literal("conv")
    t.keys("Enter")
    t.literal("hello")
    t.keys("Enter")
    t.wait_for("copied hello", timeout=3)
    return t


def let_go(t):
    """Lets the interpreter of session() end."""
    with open(os.path.join(t.dir, "go"), "w"):
        pass


def same_screen(t, cells, cursor, what):
    wait_until(lambda: t.cells() == cells and t.cursor() == cursor, what, timeout=5,
               detail=lambda: f"cursor {t.cursor()}, screen:\n" + "\n".join(t.screen()))


def test_shell_returns_to_the_same_screen_and_shows_what_came_meanwhile():
    t = session(None)
    try:
        t.literal("typing")
        t.wait_for("typing", row=21, timeout=3)
        cells, cursor = t.cells(), t.cursor()
        t.keys("C-o")
        t.wait_for(NOTICE, timeout=3)
        wait_until(lambda: os.path.exists(os.path.join(t.dir, "shell-ran")), "the interpreter")
        let_go(t)
        same_screen(t, cells, cursor, "the session's screen after the interpreter ended")

        # The line goes out and the shell starts at once: the TNC's answer arrives while the
        # interpreter has the terminal, and is shown once the session runs again.
        os.unlink(os.path.join(t.dir, "shell-ran"))
        t.keys("Enter", "C-o")
        t.wait_for(NOTICE, timeout=3)
        wait_until(lambda: os.path.exists(os.path.join(t.dir, "shell-ran")), "the interpreter")
        t.tnc.wait_received(b"typing\r")  # and so its answer is on the way
        expect("copied typing" not in "\n".join(t.screen()),
               "the session drew while the interpreter had the terminal")
        let_go(t)
        t.wait_for("copied typing", timeout=5)
    finally:
        t.close()


def test_an_interpreter_that_cannot_start():
    t = session("/nonexistent/command")
    try:
        cells, cursor = t.cells(), t.cursor()
        t.keys("C-o")
        t.wait_for("Could not Execute  COMMAND.COM", row=1, timeout=3)
        expect(t.row(2).startswith("Press ANY KEY to continue. . ."), f"row 2 is {t.row(2)!r}")
        t.keys("x")
        same_screen(t, cells, cursor, "the session's screen after the key")
        t.literal("more")
        t.wait_for("more", row=21, timeout=3)  # the key that ended the message was not typed
        expect(t.row(21).rstrip() == "more", f"row 21 is {t.row(21)!r}")
    finally:
        t.close()


def test_ending_toblix_while_the_interpreter_runs_ends_the_interpreter():
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    script = os.path.join(workdir, "interpreter.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho $$ > shell-pid\nsleep 60\n")
    os.chmod(script, stat.S_IRWXU)
    t = session(script)
    try:
        t.keys("C-o")
        pid_file = os.path.join(t.dir, "shell-pid")
        wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0,
                   "the interpreter")
        with open(pid_file) as f:
            interpreter = int(f.read())
        os.kill(t.pid(), signal.SIGTERM)
        expect(t.status() == 128 + signal.SIGTERM, "toblix did not end by its SIGTERM")
        wait_until(lambda: not os.path.exists(f"/proc/{interpreter}"), "the interpreter's end",
                   timeout=3)
        t.expect_restored()
    finally:
        t.close()


if __name__ == "__main__":
    run([test_shell_returns_to_the_same_screen_and_shows_what_came_meanwhile,
         test_an_interpreter_that_cannot_start,
         test_ending_toblix_while_the_interpreter_runs_ends_the_interpreter])
