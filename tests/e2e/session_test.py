"""Terminal sessions of the built program against the simulated TNC (quiet: it only answers):
the exact bytes of mode entry and exit, what is typed going out character by character or as
whole word-wrapped lines, received lines in the receive window, and the way back to the menu.
The TNC's byte log is compared whole, so a stray or doubled byte fails the check."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Failure, Toblix, config, expect, main_menu_ready, pc_colour,  # noqa: E402
                     run, wait_until)

MODE_EXIT = b"\x03xMon off\r"


class Session:
    """A toblix at its main menu with the simulated TNC attached; start() chooses a mode."""

    def __init__(self, tnc_type, term="tmux-256color", tnc_args=()):
        # tmux-256color has no background-colour erase, so screen captures include the
        # blanks and their colours; xterm-256color is what most operators' terminals say.
        self.t = Toblix(config(TncType=tnc_type), tnc=True, env={"TERM": term},
                        tnc_args=tnc_args)
        self.log = self.t.tnc

    def start(self, key, title, column):
        main_menu_ready(self.t)
        self.menu = self.t.cells()
        self.t.keys(key)
        wait_until(lambda: "INS" in self.t.row(23), f"the session screen after {key}",
                   timeout=5, detail=lambda: "\n".join(self.t.screen()))
        row = self.t.cells()[0]
        shown = row[column - 1:column - 1 + len(title)]
        fg, bg = pc_colour(14), pc_colour(5)  # SelectedItemTextColour on SelectedItemBackground
        expect("".join(c[0] for c in shown) == title and
               all(c[2] == bg and c[1] in (fg, None if c[0] == " " else fg) for c in shown),
               f"{title!r} is not highlighted at column {column}: {shown}")

    def leave(self, key, pressed=False):
        """Leaves with key (unless already pressed) and waits for the main menu exactly as it
        was before the session (the highlighted title gone, the windows empty, the cursor in
        the transmit window)."""
        if not pressed:
            self.t.keys(key)
        wait_until(lambda: self.t.cells() == self.menu, f"the main menu again after {key}",
                   timeout=8, detail=lambda: "\n".join(self.t.screen()))
        expect("cOnfigure" in self.t.row(1), "row 1 has no cOnfigure")
        expect(self.t.cursor() == (1, 19, True), f"cursor {self.t.cursor()} at the main menu")

    def close(self):
        self.t.close()


def test_packet_session_start_lines_and_leave():
    """Packet sends one CR; CR LF lines land on consecutive receive rows; Esc sends nothing."""
    s = Session(1, term="xterm-256color")
    t = s.t
    try:
        s.start("M-p", " Packet ", 35)
        s.log.expect_exactly(b"\r")
        expect(t.row(23)[57:64] == "WRP\u2500INS", f"row 23 is {t.row(23)!r}")
        t.wait_for("cmd:", row=4, timeout=3)  # row 3 holds the echo of the CR
        t.literal("conv")
        t.keys("Enter")
        t.literal("hello one")
        t.keys("Enter")
        t.literal("hello two")
        t.keys("Enter")
        s.log.expect_exactly(b"\rconv\rhello one\rhello two\r")
        t.wait_for("copied hello two", timeout=3)
        screen = t.screen()
        expect(screen[3] == "cmd:conv" and screen[4].endswith(": copied hello one") and
               screen[5].endswith(": copied hello two") and
               not any(r.strip() for r in screen[6:17]),
               "received lines are not on consecutive rows 4 to 6:\n" + "\n".join(screen[2:17]))
        expect(screen[18:21] == ["conv", "hello one", "hello two"],
               "transmit window:\n" + "\n".join(screen[18:22]))
        s.leave("Escape")
        s.log.expect_exactly(b"\rconv\rhello one\rhello two\r")
    finally:
        s.close()


def test_multimode_entry_and_exit():
    """Each mode key sends "m on" CR and the mode word for its TNC type; leaving sends
    Ctrl-C, "x", "Mon off" CR and shows the TNC's answer in the cleared receive window."""
    cases = [(3, "M-a", " Amtor ", 2, "amtor", "M-x"),
             (4, "M-r", " Rtty ", 51, "baudot", "Escape"),
             (3, "M-r", " Rtty ", 51, "rtty", "M-x"),
             (4, "M-t", " pacTor ", 43, "pt", "Escape"),
             (4, "M-c", " Cw ", 16, "morse", "M-x")]
    sessions = []
    try:
        for case in cases:
            sessions.append((Session(case[0]), case))
        for s, (tnc, key, title, column, word, _) in sessions:
            try:
                s.start(key, title, column)
                s.log.expect_exactly(b"m on\r" + word.encode() + b"\r", settle=0)
            except Failure as e:
                raise Failure(f"TncType {tnc} {key}: {e}") from None
        # All leave at once: each waits out its drain before the main menu is back.
        for s, (tnc, key, _, _, word, leave) in sessions:
            try:
                s.log.expect_exactly(b"m on\r" + word.encode() + b"\r")
                s.t.keys(leave)
                # The drain shows the TNC's answer to the exit (its echo and prompt).
                s.t.wait_for("cmd:Mon off", row=3, timeout=3)
            except Failure as e:
                raise Failure(f"TncType {tnc} {key} left with {leave}: {e}") from None
        for s, (tnc, key, _, _, word, leave) in sessions:
            try:
                s.leave(leave, pressed=True)
                s.log.expect_exactly(b"m on\r" + word.encode() + b"\r" + MODE_EXIT)
            except Failure as e:
                raise Failure(f"TncType {tnc} {key} left with {leave}: {e}") from None
    finally:
        for s, _ in sessions:
            s.close()


def test_amtor_sends_each_character_as_typed():
    """Outside packet mode every key goes out the moment it is typed: C before Q is typed,
    Enter as CR, Backspace as 08h even on an empty line."""
    s = Session(3)
    t = s.t
    try:
        s.start("M-a", " Amtor ", 2)
        sent = b"m on\ramtor\r"
        s.log.expect_exactly(sent, settle=0)
        for key, byte in (("C", b"C"), ("Q", b"Q"), ("Enter", b"\r"), ("BSpace", b"\x08")):
            if len(key) == 1:
                t.literal(key)
            else:
                t.keys(key)
            sent += byte
            s.log.expect_exactly(sent, settle=0.1)
            if key == "Q":
                t.wait_for("CQ", row=19, timeout=3)
        t.wait_for("COPIED CQ", timeout=3)  # the simulated station heard it
        s.leave("M-x")
        s.log.expect_exactly(sent + MODE_EXIT)
    finally:
        s.close()


def test_keys_still_work_while_text_pours_in():
    """With the TNC sending without pause, Ctrl-C and the key after it still go out as a pair
    (the second key is read while received bytes wait), and Alt-X still leaves in good time."""
    s = Session(3, tnc_args=("--flood", "1000M"))
    t = s.t
    try:
        s.start("M-a", " Amtor ", 2)
        wait_until(lambda: any(re.match(r"\d{8} ", row) for row in t.screen()[2:17]),
                   "numbered flood lines on screen",
                   timeout=5, detail=lambda: "\n".join(t.screen()))
        t.keys("C-c")
        t.wait_keys_taken()  # the x comes on its own, after the Ctrl-C was read
        t.literal("x")
        s.log.wait_received(b"m on\ramtor\r\x03x", timeout=5)
        t.keys("M-x")
        s.log.wait_received(b"\x03x" + MODE_EXIT, timeout=5)
        main_menu_ready(t)
    finally:
        s.close()


def test_packet_word_wrap_sends_whole_lines():
    """With word wrap nothing goes out while typing; Enter sends the line and CR; reaching
    column 79 sends the line up to its last blank and carries the unfinished word down, or
    sends all 79 characters when the 79th is a blank."""
    s = Session(1)
    t = s.t
    try:
        s.start("M-p", " Packet ", 35)
        sent = b"\r"
        s.log.expect_exactly(sent, settle=0)

        short = "abcde fghij klmno pq"
        t.literal(short)
        t.wait_for(short, row=19, timeout=3)
        s.log.expect_exactly(sent)  # nothing of the line yet
        t.keys("Enter")
        sent += short.encode() + b"\r"
        s.log.expect_exactly(sent)
        expect(t.cursor()[:2] == (1, 20), f"cursor {t.cursor()} after Enter, want (1, 20)")

        words = " ".join(f"word{i:03d}" for i in range(10))  # 79 characters, no blank at 79
        first, carried = words[:72], words[72:]  # up to the blank at 72; "word009"
        t.literal(words)
        sent += first.encode() + b"\r"
        s.log.expect_exactly(sent)
        t.wait_for(carried, row=21, timeout=3)
        expect(t.row(20) == first.rstrip() and t.row(21) == carried,
               f"rows 20 and 21 after the wrap:\n{t.row(20)!r}\n{t.row(21)!r}")
        expect(t.cursor()[:2] == (8, 21), f"cursor {t.cursor()} after the carry, want (8, 21)")
        t.literal(" tail5")  # 85 characters typed in all
        t.wait_for(carried + " tail5", row=21, timeout=3)
        s.log.expect_exactly(sent)
        t.keys("Enter")
        sent += (carried + " tail5\r").encode()
        s.log.expect_exactly(sent)

        t.literal("y" * 78 + " ")  # the blank is the 79th character
        sent += b"y" * 78 + b" \r"
        s.log.expect_exactly(sent)
        t.literal("next")
        t.wait_for("next", row=22, timeout=3)
        expect(t.row(21) == "y" * 78, f"row 21 is {t.row(21)!r}")
        s.log.expect_exactly(sent)
        t.keys("Enter")
        sent += b"next\r"
        s.log.expect_exactly(sent)

        s.leave("M-x")
        s.log.expect_exactly(sent)  # packet mode sends nothing on the way out
    finally:
        s.close()


def test_a_full_receive_window_scrolls_whole_lines():
    """Past the window's last row every new line moves the others up by one: the rows show
    the last lines in order, and the row the scroll leaves is blank in the window's colours."""
    s = Session(1)
    t = s.t
    try:
        s.start("M-p", " Packet ", 35)
        t.wait_for("cmd:", timeout=3)
        t.literal("conv")
        t.keys("Enter")
        for n in range(20):
            t.literal(f"line {n:02d}")
            t.keys("Enter")
        t.wait_for("copied line 19", timeout=5)
        rows = t.screen()[2:17]
        numbers = [int(m.group(1)) for m in (re.search(r"copied line (\d\d)$", r.rstrip())
                                             for r in rows) if m]
        expect(numbers == list(range(20 - len(numbers), 20)) and len(numbers) >= 13 and
               rows.index(next(r for r in rows if "copied line 19" in r)) == 13,
               "the receive window after scrolling:\n" + "\n".join(rows))
        blank = t.cells()[16]
        expect(blank == [(" ", None, pc_colour(1))] * 80,
               f"the row left by the scroll is not blank on BackgroundColour: {blank}")
    finally:
        s.close()


if __name__ == "__main__":
    run([test_packet_session_start_lines_and_leave,
         test_multimode_entry_and_exit,
         test_amtor_sends_each_character_as_typed,
         test_keys_still_work_while_text_pours_in,
         test_packet_word_wrap_sends_whole_lines,
         test_a_full_receive_window_scrolls_whole_lines])
