"""The printer echo in the built program against the simulated TNC: F2 sends what is received
to the printer named by TOBLIX_LPT1 (a file, or a command's input) until F2 again; a printer
that is not there shows its box and the echo stays off."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def packet_session(lpt1):
    t = Toblix(config(TncType=1), tnc=True, env={"TOBLIX_LPT1": lpt1})
    main_menu_ready(t)
    t.keys("M-p")
    wait_until(lambda: "INS" in t.row(23), "the packet session")
    return t


def slot(t):
    return t.row(25)[10:13]


def echo_round(lpt1, printout):
    """F2, a command the TNC refuses, F2 again, another command: only the first answer is
    printed, and printout (a path in the run's folder) holds it once the echo is off."""
    t = packet_session(lpt1)
    try:
        path = os.path.join(t.dir, printout)
        t.keys("F2")
        wait_until(lambda: slot(t) == "Off", "the F2 slot at Off", detail=lambda: t.row(25))
        t.literal("first")
        t.keys("Enter")
        t.wait_for("?bad")
        t.keys("F2")
        wait_until(lambda: slot(t) == "On ", "the F2 slot at On", detail=lambda: t.row(25))
        wait_until(lambda: b"?bad" in read(path), f"the answer in {printout}",
                   detail=lambda: repr(read(path)))
        printed = read(path)
        expect(b"first" in printed, f"the echo of the command is missing: {printed!r}")
        t.literal("second")
        t.keys("Enter")
        wait_until(lambda: "\n".join(t.screen()).count("?bad") == 2, "the second answer")
        expect(read(path) == printed, f"printed after F2 was off: {read(path)!r}")
    finally:
        t.close()


def test_echo_to_a_file():
    echo_round("printout.txt", "printout.txt")


def test_echo_through_a_command():
    echo_round("|cat > out", "out")


def test_a_printer_that_is_not_there():
    t = packet_session("/dev/toblix-no-such-printer")
    try:
        t.keys("F2")
        t.wait_for("Your Printer is Not Switched on", row=11)
        t.wait_for("-=<Press any key to continue>=-", row=12)
        expect(slot(t) == "Off", f"the slot while the box shows: {slot(t)!r}")
        t.keys("F1")  # an extended key is taken whole
        wait_until(lambda: "Not Switched on" not in "\n".join(t.screen()), "the box to close")
        expect(slot(t) == "On ", f"the slot after the box: {slot(t)!r}")
        expect(" Packet Help " not in "\n".join(t.screen()),
               "the key that closed the box did more")
    finally:
        t.close()


if __name__ == "__main__":
    run([test_echo_to_a_file, test_echo_through_a_command, test_a_printer_that_is_not_there])
