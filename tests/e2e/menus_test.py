"""The configuration menu and the help boxes in the built program: Alt-O steps a value at
once, Esc keeps it for the run only, "sAve Changes" writes toblix.cfg, a new TNC type redraws
the main menu's bar; F1 shows the main-menu help and, in a session, the mode's pages."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Toblix, config, expect, main_menu_ready, run, wait_until  # noqa: E402


def settled_cells(t):
    """The screen once toblix has drawn all it had to and sleeps with nothing due."""
    t.wait_idle()
    return t.cells()


def cfg_lines(t):
    with open(os.path.join(t.dir, "toblix.cfg"), "rb") as f:
        return f.read().split(b"\r\n")


def test_configuration_menu_steps_saves_and_redraws_the_bar():
    t = Toblix(config(TncType=4), env={"TERM": "tmux-256color"})
    try:
        main_menu_ready(t)
        before = cfg_lines(t)
        t.keys("M-o")
        t.wait_for("Baud Rate           1200", row=5)
        t.wait_for("sAve Changes", row=11)
        t.literal("b")
        t.wait_for("Baud Rate           2400", row=5)
        t.keys("Escape")
        wait_until(lambda: "Baud Rate" not in "\n".join(t.screen()), "the menu to close")
        expect(cfg_lines(t) == before, "Esc wrote toblix.cfg")

        # The change is kept for the run: the menu reopens on it, and "a" saves it.
        t.keys("M-o")
        t.wait_for("Baud Rate           2400", row=5)
        t.literal("a")
        wait_until(lambda: cfg_lines(t)[2].startswith(b"2400"), "toblix.cfg to hold 2400",
                   detail=lambda: repr(cfg_lines(t)[:3]))
        wait_until(lambda: "Baud Rate" not in "\n".join(t.screen()), "the menu to close")

        # PK232 steps on to Single Port: the bar then offers only Packet and cOnfigure.
        expect("Amtor" in t.row(1), f"row 1 is {t.row(1)!r}")
        t.keys("M-o")
        t.wait_for("TNC Type           PK232", row=3)
        t.literal("t")
        t.wait_for("TNC Type     Single Port", row=3)
        t.keys("Escape")
        wait_until(lambda: t.row(1).split() == ["Packet", "cOnfigure"],
                   "the packet-only bar", detail=lambda: repr(t.row(1)))
    finally:
        t.close()


def test_help_at_the_main_menu_and_in_an_amtor_session():
    t = Toblix(config(TncType=3), tnc=True, env={"TERM": "tmux-256color"})
    try:
        main_menu_ready(t)
        menu = settled_cells(t)
        t.keys("F1")
        t.wait_for(" Main Menu Help ", row=4)
        t.wait_for("Alt A  for AMTOR Mode.", row=6)
        t.keys("Escape")
        wait_until(lambda: t.cells() == menu, "the main menu again")

        t.keys("M-a")
        wait_until(lambda: "INS" in t.row(23), "the AMTOR session")
        # The TNC's answers to the mode entry may still be arriving when the screen shows;
        # its last line says the mode.
        t.wait_for("AMTOR", row=5)
        session = settled_cells(t)
        t.keys("F1")
        t.wait_for(" Amtor Help ", row=4)
        t.wait_for("F1  This Screen.", row=6)
        t.keys("NPage")
        t.wait_for("F7  Only used in packet mode.", row=9)
        t.keys("PPage")
        t.wait_for("F1  This Screen.", row=6)
        t.keys("Escape")
        wait_until(lambda: t.cells() == session, "the session screen as it was")
    finally:
        t.close()


if __name__ == "__main__":
    run([test_configuration_menu_steps_saves_and_redraws_the_bar,
         test_help_at_the_main_menu_and_in_an_amtor_session])
