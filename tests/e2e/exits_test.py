"""Every way out of the built program leaves the terminal, the port and the files as they were:
each signal whose default ends a program, at the main menu and in a session; the terminal
window closed in a session; a file-size limit of zero; a toblix.cfg that is a FIFO; SIGTERM
while the terminal reads nothing; LINES and COLUMNS that do not match the real window."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LOCK_FOLDERS, TIME_FACTOR, TOBLIX, Failure, Toblix,  # noqa: E402
                     alive, config, enter_packet_session, expect, limit, main_menu_ready, run,
                     sleeps_in_write, waiting_call, wait_until)

# The signals whose default action ends a program, SIGPIPE and SIGXFSZ apart (ignored).
ENDING = ("SIGTERM", "SIGHUP", "SIGINT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
          "SIGPROF", "SIGXCPU", "SIGTRAP", "SIGSYS")


def locks_of(pid):
    """The UUCP lock files that name pid."""
    found = []
    for folder in LOCK_FOLDERS:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if name.startswith("LCK..") and f.read(32).strip() == str(pid).encode():
                        found.append(os.path.realpath(path))
            except OSError:
                pass
    return sorted(set(found))


def in_session(t):
    """Into a packet session, until the TNC has answered the session's first CR: by then the
    port is open, and so its lock file written, which comes before the port is opened."""
    enter_packet_session(t, prompt=True)
    pid = t.pid()
    expect(locks_of(pid), "no lock file names the session's program")
    return pid


def test_each_ending_signal_restores_the_terminal_and_reports_itself():
    """At the main menu: restored terminal, and the status of a program ended by the signal."""
    runs = {name: Toblix(config()) for name in ENDING}
    try:
        for name, t in runs.items():
            main_menu_ready(t)
            os.kill(t.pid(), getattr(signal, name))
        for name, t in runs.items():
            try:
                status = t.status()
                want = 128 + getattr(signal, name)
                expect(status == want, f"status {status}, want {want}")
                t.expect_restored()
            except Failure as e:
                raise Failure(f"{name}: {e}") from None
    finally:
        for t in runs.values():
            t.close()


def test_write_fault_signals_are_ignored():
    """At the main menu and in a session: the program goes on, and ends normally."""
    for where in ("main menu", "session"):
        t = Toblix(config(), tnc=where == "session")
        try:
            if where == "session":
                pid = in_session(t)
            else:
                main_menu_ready(t)
            for sig in (signal.SIGPIPE, signal.SIGXFSZ):
                os.kill(t.pid(), sig)
            if where == "session":
                t.literal("typing")
                t.wait_for("typing", row=19, timeout=3)
                t.keys("Escape")
                wait_until(lambda: "INS" not in t.row(23), "the main menu again", timeout=5,
                           detail=lambda: "\n".join(t.screen()))
                expect(not locks_of(pid), f"lock left after the session: {locks_of(pid)}")
            t.keys("Escape")
            t.wait_for("Do You Wish To End Toblix", timeout=3)
            t.literal("y")
            expect(t.status() == 0, f"{where}: the program did not end normally")
        finally:
            t.close()


def test_signals_and_a_closed_window_in_a_session_release_the_port():
    """In a session: the lock file goes with the program and the terminal is restored,
    whatever ends it."""
    names = ENDING + ("window",)
    runs = {name: Toblix(config(), tnc=True) for name in names}
    try:
        pids = {}
        for name, t in runs.items():
            try:
                pid = pids[name] = in_session(t)
            except Failure as e:
                raise Failure(f"{name}: {e}") from None
            if name == "window":
                t.tmux("kill-window", "-t", "main")
            else:
                os.kill(pid, getattr(signal, name))
        for name, t in runs.items():
            pid = pids[name]
            try:
                wait_until(lambda: not alive(pid), "the program to end", timeout=5)
                expect(not locks_of(pid), f"lock left behind: {locks_of(pid)}")
                if name != "window":
                    want = 128 + getattr(signal, name)
                    expect(t.status() == want, f"status {t.status()}, want {want}")
                    t.expect_restored()
            except Failure as e:
                raise Failure(f"{name}: {e}") from None
    finally:
        for t in runs.values():
            t.close()


def test_no_room_for_the_default_file_is_runtime_error_101():
    t = Toblix(wrapper=["sh", "-c", 'ulimit -f 0; exec "$0"'])
    try:
        expect(t.status() == 101, f"status {t.status()}, want 101")
        t.wait_for("Runtime error 101", timeout=3)
        t.expect_restored()
        left = sorted(set(os.listdir(t.dir)) - {"stty.before", "stty.after", "status"})
        expect(left == [], f"files left: {left}")
    finally:
        t.close()


def test_a_fifo_named_toblix_cfg_is_refused_at_once():
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    os.mkfifo(os.path.join(workdir, "toblix.cfg"))
    t = Toblix(workdir=workdir)
    try:
        expect(t.status(timeout=3) == 5, f"status {t.status()}, want 5")
        t.wait_for("Runtime error 5", timeout=3)
        t.expect_restored()
    finally:
        t.close()


def test_sigterm_ends_the_program_while_the_terminal_reads_nothing():
    """The terminal's output is stalled (nobody reads the pty, whose buffer is full): SIGTERM
    still ends the program within two seconds, by the signal, with the line modes back."""
    master, slave = pty.openpty()
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    proc = None
    try:
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        before = termios.tcgetattr(slave)
        env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TOBLIX_COM1")}
        env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        proc = subprocess.Popen([TOBLIX], cwd=workdir, env=env, stdin=slave, stdout=slave,
                                stderr=slave, start_new_session=True)
        seen = b""
        deadline = time.time() + limit(10)
        while b"nfigure" not in seen and time.time() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                seen += os.read(master, 65536)
        expect(b"nfigure" in seen, "the main menu never came")
        # Each resize redraws the whole screen; nobody reads it any more. Resized again and
        # again until the program sleeps in a write, its output full.
        resizes = iter(range(1_000_000))

        def blocked_on_output():
            i = next(resizes)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25 + i % 2, 80, 0, 0))
            proc.send_signal(signal.SIGWINCH)
            return sleeps_in_write(proc.pid)
        wait_until(blocked_on_output, "the program to block on its output", timeout=10,
                   detail=lambda: f"it is in {waiting_call(proc.pid)!r}")
        started = time.time()
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(timeout=limit(5))
        except subprocess.TimeoutExpired:
            raise Failure("SIGTERM did not end the stalled program") from None
        took = time.time() - started
        expect(took < 2 * TIME_FACTOR, f"took {took:.2f} s to end")
        expect(status == -signal.SIGTERM, f"status {status}, want -SIGTERM")
        expect(termios.tcgetattr(slave) == before, "the line modes were not put back")
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(slave)
        shutil.rmtree(workdir, ignore_errors=True)


def test_the_real_window_size_counts_not_lines_and_columns():
    t = Toblix(config(), env={"LINES": "10", "COLUMNS": "40"})
    try:
        main_menu_ready(t)
        expect("Toblix needs" not in "\n".join(t.screen()), "told the window is too small")
    finally:
        t.close()


if __name__ == "__main__":
    run([test_each_ending_signal_restores_the_terminal_and_reports_itself,
         test_write_fault_signals_are_ignored,
         test_signals_and_a_closed_window_in_a_session_release_the_port,
         test_no_room_for_the_default_file_is_runtime_error_101,
         test_a_fifo_named_toblix_cfg_is_refused_at_once,
         test_sigterm_ends_the_program_while_the_terminal_reads_nothing,
         test_the_real_window_size_counts_not_lines_and_columns])
