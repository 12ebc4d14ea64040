"""The built program in a hostile world: sends that must stop at a key or a signal without
losing a captured byte, printers that never read or always fail, and its own terminal given as
the TNC's port."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Toblix, config, enter_packet_session, expect, main_menu_ready,  # noqa: E402
                     run, wait_until)
from hostile_world import answer_prompt, packet_session, screen_text  # noqa: E402

BIG = 2 * 1024 ** 3  # a sparse file of 2 GiB: hours over a pseudo-terminal


def make_big_file(t):
    """Text lines first, so the simulated TNC copies them back in converse mode, then a hole
    up to 2 GiB."""
    path = os.path.join(t.dir, "big.txt")
    with open(path, "wb") as f:
        f.write(b"conv\r\n")
        f.write(b"".join(b"line %07d of a long send\r\n" % n for n in range(200_000)))
        f.truncate(BIG)
    return path


def sent_so_far(t):
    return len(t.tnc.received())


def start_long_send(t):
    make_big_file(t)
    t.keys("F3")
    answer_prompt(t, "big.txt", "Ascii Send")
    wait_until(lambda: sent_so_far(t) > 64 * 1024, "the send to be well under way", timeout=20,
               detail=lambda: f"{sent_so_far(t)} bytes sent")


def test_f3_stops_a_long_send():
    t = packet_session()
    try:
        start_long_send(t)
        t.keys("F3")
        t.wait_for("File Closed.", timeout=10)
        wait_until(lambda: t.row(24)[25:28] == "Snd", "the F3 slot back to Snd", timeout=5,
                   detail=lambda: t.row(24))
        stopped = sent_so_far(t)
        expect(stopped < BIG // 100, f"{stopped} bytes went out")
        # Keys work again at once: the text typed goes to the TNC.
        t.literal("after")
        t.keys("Enter")
        t.tnc.wait_received(b"after\r", timeout=10)
    finally:
        t.close()


def test_a_signal_during_a_long_send_keeps_every_captured_byte():
    t = packet_session()
    try:
        t.keys("F4")
        answer_prompt(t, "cap.txt", "Ascii Receive")
        wait_until(lambda: t.row(25)[25:28] == "Off", "the capture running", timeout=5)
        start_long_send(t)
        wait_until(lambda: "copied line" in screen_text(t), "copied lines on the screen",
                   timeout=10, detail=lambda: screen_text(t))
        shown = [row.strip() for row in t.screen()[2:17] if row.strip()]
        os.kill(t.pid(), signal.SIGTERM)
        status = t.status(timeout=10)
        expect(status == 128 + signal.SIGTERM, f"status {status}")
        t.expect_restored()
        with open(os.path.join(t.dir, "cap.txt"), "rb") as f:
            captured = f.read().decode("latin-1")
        missing = [row for row in shown if row not in captured]
        expect(captured and not missing,
               f"{len(captured)} bytes captured; shown but not captured: {missing[:3]!r}")
    finally:
        t.close()


def slot(t):
    return t.row(25)[10:13]


def box_shows(t, text):
    return text in screen_text(t)


def test_a_printer_that_never_reads():
    """The command's pipe fills and it takes nothing more: the screen and keys stay live, the
    not-ready box comes once, and the echo goes off."""
    t = Toblix(config(), tnc=True, tnc_args=("--pace", "57600", "--flood", "2M"),
               env={"TOBLIX_LPT1": "|echo $$ > sleeper.pid; exec sleep 1000"})
    sleeper = os.path.join(t.dir, "sleeper.pid")
    try:
        enter_packet_session(t)
        t.keys("F2")
        wait_until(lambda: slot(t) == "Off", "the echo on", detail=lambda: t.row(25))
        # The flood goes on while the pipe fills; typing still reaches the transmit window.
        t.literal("alive")
        wait_until(lambda: "alive" in "\n".join(t.screen()[18:22]), "typing to show",
                   timeout=10, detail=lambda: screen_text(t))
        t.wait_for("Your Printer is Not Switched on", timeout=60)
        t.keys("Space")
        wait_until(lambda: not box_shows(t, "Not Switched on"), "the box to close", timeout=5)
        expect(slot(t) == "On ", f"the F2 slot after the box: {slot(t)!r}")
        first = t.screen()[16]
        wait_until(lambda: t.screen()[16] != first, "received text to go on", timeout=10)
        expect(not box_shows(t, "Not Switched on"), "the box came again")
    finally:
        try:
            with open(sleeper) as f:
                os.kill(int(f.read().strip()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        t.close()


def test_a_printer_that_fails_every_write():
    """One box for the fault, then the echo is off and F2 can start it again."""
    for lpt1 in ("/dev/full", "|false"):
        t = Toblix(config(), tnc=True, env={"TOBLIX_LPT1": lpt1})
        try:
            enter_packet_session(t, prompt=True)
            t.keys("F2")
            # A command that has already ended is not ready at once: that is its one box.
            wait_until(lambda: slot(t) == "Off" or box_shows(t, "Your Printer"),
                       f"{lpt1}: the echo on", detail=lambda: screen_text(t))
            if not box_shows(t, "Your Printer"):
                t.literal("one")
                t.keys("Enter")
                wait_until(lambda: box_shows(t, "Your Printer"), f"{lpt1}: a printer box",
                           timeout=10, detail=lambda: screen_text(t))
            t.keys("Space")
            wait_until(lambda: not box_shows(t, "Your Printer"), f"{lpt1}: the box to close",
                       timeout=5)
            wait_until(lambda: slot(t) == "On ", f"{lpt1}: the echo off",
                       detail=lambda: t.row(25))
            answers = screen_text(t).count("?bad")
            t.literal("two")
            t.keys("Enter")
            wait_until(lambda: screen_text(t).count("?bad") > answers, f"{lpt1}: the answer",
                       timeout=10, detail=lambda: screen_text(t))
            expect(not box_shows(t, "Your Printer"), f"{lpt1}: a second box")
            t.keys("F2")  # reachable: it starts the echo again
            wait_until(lambda: slot(t) == "Off" or box_shows(t, "Your Printer"),
                       f"{lpt1}: F2 to answer", detail=lambda: screen_text(t))
        finally:
            t.close()


def test_its_own_terminal_is_refused_as_the_port():
    for wrapper in ((), ("sh", "-c", 'TOBLIX_COM1=$(tty) exec "$0"')):
        env = {} if wrapper else {"TOBLIX_COM1": "/dev/tty"}
        t = Toblix(config(), env=env, wrapper=wrapper)
        try:
            main_menu_ready(t)
            t.keys("M-p")
            t.wait_for("it is Toblix's own terminal", row=3, timeout=5)
            t.keys("Escape")
            main_menu_ready(t)
            t.keys("Escape")
            t.wait_for("Y/N", timeout=5)
            t.literal("y")
            expect(t.status() == 0, "the program did not end at once")
            t.expect_restored()
        finally:
            t.close()


if __name__ == "__main__":
    run([test_f3_stops_a_long_send, test_a_signal_during_a_long_send_keeps_every_captured_byte,
         test_a_printer_that_never_reads, test_a_printer_that_fails_every_write,
         test_its_own_terminal_is_refused_as_the_port])
