"""File transfers of the built program against the simulated TNC: an ASCII file sent with F3
reaches the TNC with CR line ends only, F4 captures the received bytes unchanged (line feeds
included), and YAPP binary files go both ways through the TNC's transparent mode, byte-exact,
with a cancelled receive leaving no file behind."""

import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (answer_prompt, expect, packet_session, run,  # noqa: E402
                     wait_until)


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


def test_a_capture_ended_by_a_signal_keeps_every_byte():
    """The capture's bytes wait in its buffer; SIGTERM or SIGHUP must still bring them all to
    the file before the program ends."""
    for name in ("SIGTERM", "SIGHUP"):
        t = packet_session()
        try:
            t.keys("F4")
            answer_prompt(t, "cap.txt", "Ascii Receive")
            wait_until(lambda: t.row(25)[25:28] == "Off", "the capture running", timeout=5)
            t.literal("conv")
            t.keys("Enter")
            t.literal("kept by " + name)
            t.keys("Enter")
            t.wait_for("copied kept by " + name, timeout=5)
            os.kill(t.pid(), getattr(signal, name))
            status = t.status()
            expect(status == 128 + getattr(signal, name), f"{name}: status {status}")
            with open(os.path.join(t.dir, "cap.txt"), "rb") as f:
                captured = f.read()
            expect(f"copied kept by {name}\r\n".encode() in captured,
                   f"{name}: the capture holds {captured!r}")
        finally:
            t.close()


def wait_session_back(t):
    """After a binary transfer: the notice has gone and the TNC was told to converse again."""
    t.tnc.wait_received(b"\x03\x03\x03conv\r", timeout=15)
    wait_until(lambda: "File Closed" not in "\n".join(t.screen()), "the closed notice to go",
               timeout=5)


def test_yapp_send_reaches_the_far_station_whole():
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    t = packet_session(tnc_args=("--yapp-receive", inbox))
    try:
        data = os.urandom(100 * 1024)
        with open(os.path.join(t.dir, "out.bin"), "wb") as f:
            f.write(data)
        t.keys("F7")
        answer_prompt(t, "out.bin", "Binary Send")
        stored = os.path.join(inbox, "out.bin")
        wait_until(lambda: os.path.exists(stored), "the far station to store out.bin",
                   timeout=30, detail=lambda: "\n".join(t.screen()))
        wait_session_back(t)
        with open(stored, "rb") as f:
            got = f.read()
        expect(got == data, f"the far station got {len(got)} bytes, not the {len(data)} sent")
        expect(t.row(24)[55:58] == "Snd", f"row 24 is {t.row(24)!r}")
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


def test_yapp_receive_stores_the_file_whole():
    outbox = tempfile.mkdtemp(prefix="toblix-e2e-outbox-")
    data = os.urandom(100 * 1024)
    source = os.path.join(outbox, "far.bin")
    with open(source, "wb") as f:
        f.write(data)
    t = packet_session(tnc_args=("--yapp-send", source))
    try:
        t.keys("F8")
        answer_prompt(t, "in.bin", "Binary Receive")
        wait_session_back(t)
        with open(os.path.join(t.dir, "in.bin"), "rb") as f:
            got = f.read()
        expect(got == data, f"received {len(got)} bytes, not the {len(data)} sent")
    finally:
        t.close()
        shutil.rmtree(outbox, ignore_errors=True)


def test_a_cancelled_receive_leaves_no_file():
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    # The far station only receives: it never starts, so the program waits until Esc.
    t = packet_session(tnc_args=("--yapp-receive", inbox))
    try:
        with open(os.path.join(t.dir, "gone.bin"), "wb") as f:
            f.write(b"an older file")
        t.keys("F8")
        answer_prompt(t, "gone.bin", "Binary Receive")
        t.wait_for("overwrite", timeout=5)
        t.literal("y")
        t.wait_for("RecvWait", timeout=5)
        t.keys("Escape")
        t.tnc.wait_received(b"\x18\x00", timeout=5)  # the cancel
        wait_session_back(t)
        expect(not os.path.exists(os.path.join(t.dir, "gone.bin")), "gone.bin is still there")
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


if __name__ == "__main__":
    run([test_ascii_send_sends_cr_only, test_ascii_capture_keeps_line_feeds,
         test_a_capture_ended_by_a_signal_keeps_every_byte,
         test_yapp_send_reaches_the_far_station_whole, test_yapp_receive_stores_the_file_whole,
         test_a_cancelled_receive_leaves_no_file])
