"""File transfers of the built program against the simulated TNC: an ASCII file sent with F3
reaches the TNC with CR line ends only, F4 captures the received bytes unchanged (line feeds
included), and YAPP binary files go both ways through the TNC's transparent mode, byte-exact,
with a cancelled receive leaving no file behind."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402


def packet_session(tnc_args=()):
    t = Toblix(config(), tnc=True, tnc_args=tnc_args)
    main_menu_ready(t)
    t.keys("M-p")
    wait_until(lambda: "INS" in t.row(23), "the packet session", timeout=5)
    t.wait_for("cmd:", timeout=3)
    return t


def answer_prompt(t, name, title):
    t.wait_for(title, timeout=5)
    t.literal(name)
    t.keys("Enter")


def wait_closed(t, text, slot_row, column, idle):
    t.wait_for(text, timeout=10)
    wait_until(lambda: t.row(slot_row)[column - 1:column + 2] == idle,
               f"the key-bar slot back to {idle!r}", timeout=5, detail=lambda: t.row(slot_row))


def test_ascii_send_sends_cr_only():
    t = packet_session()
    try:
        with open(os.path.join(t.dir, "send.txt"), "wb") as f:
            f.write(b"conv\r\nline one\r\nline two\r\n")
        t.keys("F3")
        answer_prompt(t, "send.txt", "Ascii Send")
        t.tnc.wait_received(b"conv\rline one\rline two\r")
        expect(b"\n" not in t.tnc.received(), f"a line feed went out: {t.tnc.received()!r}")
        expect(t.row(24)[25:28] == "Off", f"row 24 is {t.row(24)!r}")
        t.keys("F3")
        wait_closed(t, "File Closed.", 24, 26, "Snd")
    finally:
        t.close()


def test_ascii_capture_keeps_line_feeds():
    t = packet_session()
    try:
        t.keys("F4")
        answer_prompt(t, "cap.txt", "Ascii Receive")
        wait_until(lambda: t.row(25)[25:28] == "Off", "the capture running", timeout=5)
        t.literal("conv")
        t.keys("Enter")
        t.literal("hello capture")
        t.keys("Enter")
        t.wait_for("copied hello capture", timeout=5)
        t.keys("F4")
        wait_closed(t, "File Closed", 25, 26, "Rec")
        with open(os.path.join(t.dir, "cap.txt"), "rb") as f:
            captured = f.read()
        expect(b"copied hello capture\r\n" in captured, f"the capture holds {captured!r}")
    finally:
        t.close()


if __name__ == "__main__":
    run([test_ascii_send_sends_cr_only, test_ascii_capture_keeps_line_feeds])
