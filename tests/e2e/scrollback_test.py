"""Scrollback in a packet session against the simulated TNC: the receive history browsed with
F6 and the page keys, zoomed to 20 rows with F5 and back, the sent lines browsed with the
cursor keys, and the session carrying on unchanged afterwards."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402


def packet_session_with_lines(count):
    """A packet session in which `count` lines were typed; the TNC copies each one back."""
    t = Toblix(config(TncType=1), tnc=True, env={"TERM": "tmux-256color"})
    main_menu_ready(t)
    t.keys("M-p")
    wait_until(lambda: "INS" in t.row(23), "the session screen", timeout=5)
    t.wait_for("cmd:", row=4, timeout=3)
    t.literal("conv")
    t.keys("Enter")
    for i in range(count):
        t.literal(f"line {i}")
        t.keys("Enter")
    t.wait_for(f"copied line {count - 1}", timeout=5)
    return t


def copied(first, last):
    return [f"copied line {i}" for i in range(first, last + 1)]


def rows(t, first, last):
    """Rows first..last without trailing blanks or the calling station's sign, which the
    simulated TNC picks at random."""
    return [re.sub(r"^\S+: copied", "copied", r.rstrip()) for r in t.screen()[first - 1:last]]


def wait_rows(t, first, last, expected, what):
    wait_until(lambda: rows(t, first, last) == expected, what, timeout=3,
               detail=lambda: "screen:\n" + "\n".join(t.screen()))


def test_receive_history_zoom_and_back():
    t = packet_session_with_lines(20)
    try:
        live = rows(t, 1, 25)
        t.keys("F6")
        t.wait_for("\u2550\u2550\u2550\u2550[ Receive Window ]", row=2, timeout=3)
        t.keys("Home")
        # The oldest line is the TNC's echo of the session's first CR, a blank row.
        wait_rows(t, 3, 17, ["", "cmd:conv"] + copied(0, 12), "the oldest lines after Home")
        t.keys("F5")
        wait_rows(t, 3, 22, ["", "cmd:conv"] + copied(0, 17), "the zoomed window from the top")
        t.keys("End")
        wait_rows(t, 3, 22, copied(1, 19) + [""], "the zoomed live view")
        t.keys("F5")
        wait_rows(t, 3, 22, copied(6, 19) + ["", "\u2500\u2500\u2500\u2500[ Transmit Window ]"
                                             + "\u2500" * 57, "line 17", "line 18", "line 19",
                                             ""], "the receive window and transmit area again")
        t.keys("F6")
        wait_until(lambda: rows(t, 1, 25) == live, "the session as before",
                   timeout=3, detail=lambda: "screen:\n" + "\n".join(t.screen()))
        t.literal("after")
        t.keys("Enter")
        t.wait_for("copied after", row=16, timeout=3)
    finally:
        t.close()


def test_transmit_history():
    t = packet_session_with_lines(6)
    try:
        expect(rows(t, 19, 22) == ["line 3", "line 4", "line 5", ""],
               "transmit window:\n" + "\n".join(t.screen()[18:22]))
        t.keys("Up")  # enters transmit scroll mode, with the view as it was
        t.keys("Up")
        wait_rows(t, 19, 22, ["line 2", "line 3", "line 4", "line 5"], "one sent line back")
        t.keys("Home")
        wait_rows(t, 19, 22, ["conv", "line 0", "line 1", "line 2"], "the first sent lines")
        t.keys("End")
        wait_rows(t, 19, 22, ["line 3", "line 4", "line 5", ""], "the transmit window again")
        t.literal("more")
        t.keys("Enter")
        t.wait_for("copied more", timeout=3)
    finally:
        t.close()


if __name__ == "__main__":
    run([test_receive_history_zoom_and_back, test_transmit_history])
