"""Message buffers and the type-ahead buffer against the simulated TNC: in AMTOR a buffer is
edited with Alt-F3 and saved with Ctrl-S into "amtor.F3" in the current directory, sent with
Ctrl-F3, and lined up with Shift-F1 to be sent with Shift-F2; in packet mode F9 composes a
message that F10 sends with one CR."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402

AMTOR_ENTRY = b"m on\ramtor\r"


def start(t, key, entry):
    main_menu_ready(t)
    t.keys(key)
    wait_until(lambda: "INS" in t.row(23), "the session screen", timeout=5)
    t.tnc.wait_received(entry)


def test_amtor_buffers_edit_send_and_line_up():
    t = Toblix(config(TncType=3), tnc=True, env={"TERM": "tmux-256color"})
    try:
        start(t, "M-a", AMTOR_ENTRY)
        t.keys("M-F3")
        t.wait_for(" Amtor Text ", row=18, timeout=3)
        t.literal("CQ test")
        t.keys("C-s")
        path = os.path.join(t.dir, "amtor.F3")
        wait_until(lambda: os.path.exists(path), "amtor.F3 to be written")
        with open(path, "rb") as f:
            expect(f.read() == b"CQ test", "amtor.F3 does not hold exactly the typed text")
        wait_until(lambda: "Amtor Text" not in t.row(18), "the editor box to close", timeout=3)

        t.keys("C-F3")
        t.tnc.wait_received(AMTOR_ENTRY + b"CQ test")

        with open(os.path.join(t.dir, "amtor.F1"), "wb") as f:
            f.write(b"<1>")
        t.keys("S-F1")
        t.wait_for(" Transmit Buffer Setup ", timeout=3)
        t.keys("C-F1")
        t.literal("2")
        t.keys("Enter", "C-F3")
        t.literal("1")
        t.keys("Enter", "Escape")
        wait_until(lambda: "Transmit Buffer Setup" not in "\n".join(t.screen()),
                   "the set-up window to close", timeout=3)
        t.keys("S-F2")
        t.tnc.wait_received(AMTOR_ENTRY + b"CQ test<1><1>CQ test")
    finally:
        t.close()


def test_packet_type_ahead_sent_with_f10():
    t = Toblix(config(TncType=1), tnc=True, env={"TERM": "tmux-256color"})
    try:
        start(t, "M-p", b"\r")
        t.wait_for("cmd:", row=4, timeout=3)
        t.literal("conv")
        t.keys("Enter")
        t.tnc.wait_received(b"\rconv\r")
        t.keys("F9")
        wait_until(lambda: "Off" in t.row(24)[60:], "the type-ahead slot to read Off", timeout=3)
        t.literal("composed while the QSO runs")
        t.wait_for("composed while the QSO runs", row=19, timeout=3)
        expect(t.tnc.received() == b"\rconv\r", "type-ahead text went out before F10")
        t.keys("F10")
        t.tnc.expect_exactly(b"\rconv\rcomposed while the QSO runs\r")
        t.wait_for("copied composed while the QSO runs", timeout=3)
    finally:
        t.close()


if __name__ == "__main__":
    run([test_amtor_buffers_edit_send_and_line_up, test_packet_type_ahead_sent_with_f10])
