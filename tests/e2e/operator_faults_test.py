"""Faults an operator meets, against the built program and the simulated TNC: word wrap
switched in the middle of a line, a Linux text file sent with F3, an accented file name at F4,
and a signal that ends the program during a YAPP transfer."""

import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (answer_prompt, expect, packet_session, run,  # noqa: E402
                     wait_until)


def test_word_wrap_switched_mid_line_sends_each_character_once():
    t = packet_session()
    try:
        t.keys("C-w")  # off: each character goes as typed
        wait_until(lambda: "WRP" not in t.row(23), "word wrap off", timeout=5)
        t.literal("ab")
        t.tnc.wait_received(b"ab")
        t.keys("C-w")  # on again, with "ab" on the line
        wait_until(lambda: "WRP" in t.row(23), "word wrap on", timeout=5)
        t.literal("cd")
        t.keys("Enter")
        t.tnc.expect_exactly(t.tnc.received()[:t.tnc.received().index(b"ab")] + b"abcd\r")
    finally:
        t.close()


def test_a_linux_text_file_goes_line_by_line():
    t = packet_session()
    try:
        with open(os.path.join(t.dir, "lf.txt"), "wb") as f:
            f.write(b"first line\nsecond line\n")
        t.keys("F3")
        answer_prompt(t, "lf.txt", "Ascii Send")
        t.tnc.wait_received(b"first line\rsecond line\r")
        t.wait_for("second line", timeout=5)
        expect(any(row.startswith("second line") for row in t.screen()[18:22]),
               "the second line does not start its own row:\n" + "\n".join(t.screen()))
    finally:
        t.close()


def test_an_accented_name_is_the_same_name_on_the_disk():
    t = packet_session()
    try:
        with open(os.path.join(t.dir, "café.txt"), "wb") as f:
            f.write(b"conv\r\n")
        t.keys("F3")
        answer_prompt(t, "café.txt", "Ascii Send")
        t.tnc.wait_received(b"conv\r")
        t.keys("F4")
        answer_prompt(t, "naïve.log", "Ascii Receive")
        wait_until(lambda: os.path.exists(os.path.join(t.dir, "naïve.log")),
                   "naïve.log on the disk", timeout=5, detail=lambda: str(os.listdir(t.dir)))
    finally:
        t.close()


def test_a_signal_during_a_transfer_cancels_it_and_leaves_transparent_mode():
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    # The far station only receives: it never starts a send, so F8 waits until the signal.
    t = packet_session(tnc_args=("--yapp-receive", inbox))
    try:
        t.keys("F8")
        answer_prompt(t, "in.bin", "Binary Receive")
        t.wait_for("RecvWait", timeout=5)
        os.kill(t.pid(), signal.SIGTERM)
        status = t.status(timeout=15)
        expect(status == 128 + signal.SIGTERM, f"status {status}")
        got = t.tnc.received()
        transparent = got.rfind(b"t\r")
        expect(transparent >= 0 and got.find(b"\x18\x00", transparent) > 0,
               f"no cancel after transparent mode: {got!r}")
        expect(got.endswith(b"\x03\x03\x03conv\r"), f"the TNC was left transparent: {got!r}")
        expect(not os.path.exists(os.path.join(t.dir, "in.bin")), "in.bin is still there")
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


if __name__ == "__main__":
    run([test_word_wrap_switched_mid_line_sends_each_character_once,
         test_a_linux_text_file_goes_line_by_line,
         test_an_accented_name_is_the_same_name_on_the_disk,
         test_a_signal_during_a_transfer_cancels_it_and_leaves_transparent_mode])
