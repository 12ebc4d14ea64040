"""The clock in a packet session of the built program against the simulated TNC: Shift-F5
shows the day and time on the transmit frame and it moves on with the wall clock; Ctrl-D
sends the TNC the date-and-time command for now and the time query."""

import datetime
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import expect, run, wait_until  # noqa: E402
from session_test import Session  # noqa: E402

CLOCK = re.compile(r"\[ (Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday)  "
                   r"(\d\d):(\d\d):(\d\d) \]")


def shown_clock(t):
    match = CLOCK.search(t.row(18))
    return match and (match.start() + 1, match.group(0))


def test_shift_f5_shows_the_clock_and_it_advances():
    s = Session(1)
    t = s.t
    try:
        s.start("M-p", " Packet ", 35)
        frame = t.row(18)
        t.keys("S-F5")
        wait_until(lambda: shown_clock(t), "the clock on row 18", timeout=3,
                   detail=lambda: t.row(18))
        column, first = shown_clock(t)
        expect(column == 56, f"the clock starts in column {column}")
        today = datetime.datetime.now().strftime("%A")
        expect(today in first, f"{first!r} does not name {today}")
        wait_until(lambda: shown_clock(t)[1] != first, "the clock to move on", timeout=3,
                   detail=lambda: t.row(18))
        t.keys("S-F5")
        wait_until(lambda: t.row(18) == frame, "the frame line without the clock", timeout=3,
                   detail=lambda: t.row(18))
        # Nothing left that could draw it again: no timer is due any more.
        t.wait_idle("the clock's timer to stop")
        expect(t.row(18) == frame, "the clock came back while switched off")
        s.leave("Escape")
    finally:
        s.close()


def test_ctrl_d_sends_the_date_and_time_and_the_query():
    s = Session(1)
    t = s.t
    try:
        s.start("M-p", " Packet ", 35)
        s.log.expect_exactly(b"\r", settle=0)
        before = datetime.datetime.now().replace(microsecond=0)
        t.keys("C-d")
        pattern = re.compile(rb"^\rDA (\d{12})\rday\r$")
        wait_until(lambda: pattern.match(s.log.received()), "the two commands", timeout=3,
                   detail=lambda: repr(s.log.received()))
        after = datetime.datetime.now()
        digits = pattern.match(s.log.received()).group(1).decode()
        sent = datetime.datetime.strptime("20" + digits, "%Y%m%d%H%M%S")
        expect(before - datetime.timedelta(seconds=1) <= sent <= after,
               f"DA {digits} is not the time between {before} and {after}")
        t.wait_for("DA " + digits, row=19, timeout=3)
        t.wait_for("day", row=20, timeout=3)
        s.leave("Escape")
        s.log.expect_exactly(b"\rDA " + digits.encode() + b"\rday\r")
    finally:
        s.close()


if __name__ == "__main__":
    run([test_shift_f5_shows_the_clock_and_it_advances,
         test_ctrl_d_sends_the_date_and_time_and_the_query])
