"""A stop from the shell (SIGTSTP) and a continue (SIGCONT) of the built program: in a
session, while the shell escape runs and during a YAPP send, the terminal is given back and
the whole screen comes back as it was."""

import os
import signal
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import expect, run, wait_until  # noqa: E402
from hostile_world import (answer_prompt, packet_session, process_state,  # noqa: E402
                           screen_text, transferred)

def test_stop_and_continue_restore_the_whole_screen():
    t = packet_session()
    try:
        t.literal("before the stop")
        t.keys("Enter")
        t.wait_for("?bad", timeout=5)
        before = t.tmux("capture-pane", "-p", "-e", "-t", "main")
        pid = t.pid()
        os.kill(pid, signal.SIGTSTP)
        wait_until(lambda: process_state(pid) == "T", "the program to stop",
                   detail=lambda: process_state(pid))
        wait_until(lambda: t.tmux("display", "-p", "-t", "main", "#{alternate_on}").strip()
                   == "0", "the shell's screen back")
        os.kill(pid, signal.SIGCONT)
        wait_until(lambda: t.tmux("capture-pane", "-p", "-e", "-t", "main") == before,
                   "the screen as it was", detail=lambda: screen_text(t))
        t.literal("after")
        t.keys("Enter")
        t.tnc.wait_received(b"after\r", timeout=5)
    finally:
        t.close()


def test_a_stop_during_the_shell_escape_or_a_transfer():
    """Stopped while the shell escape has the terminal, the program stops and goes on waiting
    for the shell when continued; stopped during a YAPP send, it gives the terminal back (once
    the send lets it show its screen again: a TNC with a full buffer holds it in the write) and
    the transfer box comes back whole and finishes."""
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    t = packet_session(tnc_args=("--yapp-receive", inbox, "--pace", "57600"),
                       env={"COMSPEC": "/bin/sh"})
    try:
        pid = t.pid()
        t.keys("C-o")
        t.wait_for("Type EXIT to return to TOBLIX...", timeout=5)
        os.kill(pid, signal.SIGTSTP)
        wait_until(lambda: process_state(pid) == "T", "the program to stop",
                   detail=lambda: process_state(pid))
        os.kill(pid, signal.SIGCONT)
        wait_until(lambda: process_state(pid) != "T", "the program to go on")
        t.literal("exit")
        t.keys("Enter")
        wait_until(lambda: "INS" in t.row(23), "the session back", timeout=10,
                   detail=lambda: screen_text(t))

        data = os.urandom(160 * 1024)
        with open(os.path.join(t.dir, "out.bin"), "wb") as f:
            f.write(data)
        t.keys("F7")
        answer_prompt(t, "out.bin", "Binary Send")
        wait_until(lambda: transferred(t) > 1024, "data to go out", timeout=20,
                   detail=lambda: screen_text(t))
        os.kill(pid, signal.SIGTSTP)
        wait_until(lambda: process_state(pid) == "T", "the program to stop", timeout=30)
        wait_until(lambda: t.tmux("display", "-p", "-t", "main", "#{alternate_on}").strip()
                   == "0", "the shell's screen back")
        os.kill(pid, signal.SIGCONT)
        t.wait_for("Binary File Transfer", timeout=10)
        t.wait_for("Transfered:-", timeout=5)
        stored = os.path.join(inbox, "out.bin")
        wait_until(lambda: os.path.exists(stored), "the far station to store out.bin",
                   timeout=120, detail=lambda: screen_text(t))
        with open(stored, "rb") as f:
            expect(f.read() == data, "the file arrived changed")
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


if __name__ == "__main__":
    run([test_stop_and_continue_restore_the_whole_screen,
         test_a_stop_during_the_shell_escape_or_a_transfer])
