"""The built program from start to end in a real terminal: the title screen, the main menu of
each TNC type, the exit prompt, the fatal configuration error, start without a terminal and
the signals. Every way out must leave the terminal as it was before the program started."""

import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (DEFAULT_VALUES, TIME_FACTOR, TOBLIX, Failure, Toblix, config,  # noqa: E402
                     expect, limit, main_menu_ready, pc_colour, run, wait_until)

BLOCK = "\u2593"  # code page 437's dense shade block, 178
PROMPT = "  -=<Do You Wish To End Toblix (Y/N)>=-"

# Entry, column, hot letter (None: not selectable), shown on the packet-only bar.
MENU = [("Amtor", 3, "A", False), ("aScii", 10, "S", False), ("Cw", 17, "C", False),
        ("G-tor", 21, "G", False), ("Navtex", 28, "N", False), ("Packet", 36, "P", True),
        ("pacTor", 44, "T", False), ("Rtty", 52, "R", False), ("Wefax", 58, None, False),
        ("cOnfigure", 70, "O", True)]


def expected_menu_bar(multimode):
    row = [" "] * 80
    for word, column, _, packet_only in MENU:
        if multimode or packet_only:
            row[column - 1:column - 1 + len(word)] = word
    return "".join(row).rstrip()


def check_menu_bar(t, multimode):
    bar = t.row(1).rstrip()
    want = expected_menu_bar(multimode)
    expect(bar == want, f"menu bar for {'multimode' if multimode else 'packet-only'}:\n"
                        f"seen {bar!r}\nwant {want!r}")
    cells = t.cells()[0]
    for word, column, hot, packet_only in MENU:
        if not (multimode or packet_only):
            continue
        for i, ch in enumerate(word):
            x = column + i
            fg, bg = cells[x - 1][1:]
            if hot is None:
                want_fg = pc_colour(8)  # NoSelectColour
            else:
                want_fg = pc_colour(4) if ch == hot else pc_colour(0)  # HighLight, MenText
            expect((fg, bg) == (want_fg, pc_colour(7)),
                   f"{word!r} letter {ch!r} at column {x}: colours {(fg, bg)}, "
                   f"want {(want_fg, pc_colour(7))}")


def check_main_menu_frame(t):
    screen = t.screen()
    expect("[ Receive Window ]" in screen[1], f"row 2 is {screen[1]!r}")
    expect("[ Transmit Window ]" in screen[17], f"row 18 is {screen[17]!r}")
    expect(screen[23].startswith(" F1-Help"), f"row 24 is {screen[23]!r}")
    expect(t.cursor() == (1, 19, True), f"cursor {t.cursor()}, want (1, 19) shown")


def test_title_screen_then_main_menu_and_default_file():
    """No toblix.cfg: the title shows about 2.5 s whatever is typed, a key typed meanwhile
    reaches the main menu afterwards, and the default file has been written."""
    started = time.time()
    t = Toblix()
    try:
        t.wait_for("(V1.79)", row=20, timeout=5)
        shown = time.time()
        t.literal("-")  # must not end the title early; it opens the exit prompt later
        screen = t.screen()
        banner = screen[2:9]
        for y, text in enumerate(banner, start=3):
            expect(text.strip() and set(text.strip()) <= {BLOCK, " "},
                   f"banner row {y} is {text!r}")
        first = min(len(r) - len(r.lstrip()) + 1 for r in banner)
        last = max(len(r.rstrip()) for r in banner)
        expect((first, last) == (5, 75), f"banner spans columns {first} to {last}, want 5 to 75")
        expect(screen[10].rstrip() == " " * 38 + "The", f"row 11 is {screen[10]!r}")
        expect(screen[12].rstrip() == " " * 21 + "Data       Communications       Program",
               f"row 13 is {screen[12]!r}")
        expect(screen[19].rstrip() == " " * 36 + "(V1.79)", f"row 20 is {screen[19]!r}")
        for y in (1, 2, 10, 12, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25):
            expect(not screen[y - 1].strip(), f"row {y} should be empty: {screen[y - 1]!r}")

        cells = t.cells()
        cyan, yellow, light_red = pc_colour(3), pc_colour(14), pc_colour(12)
        for y in range(3, 10):
            for x, (ch, fg, bg) in enumerate(cells[y - 1], start=1):
                if ch == BLOCK:
                    expect(fg == cyan and bg in (None, 0), f"banner cell ({x}, {y}): {fg}/{bg}")
        for x in range(39, 42):
            expect(cells[10][x - 1][1] == cyan, f"'The' at column {x} is not cyan")
        for x, (ch, fg, _) in enumerate(cells[12], start=1):
            if ch != " ":
                want = yellow if x in (22, 33, 54) else cyan
                expect(fg == want, f"row 13 {ch!r} at column {x}: colour {fg}, want {want}")
        for x in range(37, 44):
            expect(cells[19][x - 1][1] == light_red, f"'(V1.79)' at column {x} not light red")

        main_menu_ready(t)
        menu_at = time.time()
        # The upper bounds only catch a title that hangs; a busy machine stretches them.
        expect(2.0 <= menu_at - shown <= 4.0 * TIME_FACTOR,
               f"the title showed for {menu_at - shown:.2f} s, want about 2.5")
        expect(menu_at - started <= 6.0 * TIME_FACTOR,
               f"the main menu came after {menu_at - started:.2f} s")
        t.wait_for(PROMPT, row=9, timeout=3)  # the "-" typed during the title
        t.keys("n")
        wait_until(lambda: PROMPT not in "\n".join(t.screen()), "the prompt to close")
        check_menu_bar(t, multimode=False)  # the default TncType is a packet-only TNC

        with open(os.path.join(t.dir, "toblix.cfg"), "rb") as f:
            data = f.read()
        expect(data.endswith(b"\r\n"), f"toblix.cfg does not end with CR LF: {data[-10:]!r}")
        lines = data[:-2].split(b"\r\n")
        expect(len(lines) == 27, f"toblix.cfg has {len(lines)} lines, want 27:\n{data!r}")
        for number, (line, want) in enumerate(zip(lines, DEFAULT_VALUES), start=1):
            value, tab, tag = line.partition(b"\t")
            expect(value.decode() == want and tab and tag.startswith(b"{") and
                   tag.endswith(b"}"), f"toblix.cfg line {number} is {line!r}, want {want!r}")
    finally:
        t.close()


def test_main_menu_for_each_tnc_type():
    """Packet-only TNCs (and an unknown type) get Packet and cOnfigure; Kam and PK232 get
    every entry at its column, hot letters highlighted and Wefax greyed."""
    runs = {tnc: Toblix(config(TncType=tnc)) for tnc in (1, 2, 3, 4, 7)}
    try:
        for tnc, t in runs.items():
            main_menu_ready(t)
            try:
                check_menu_bar(t, multimode=tnc in (3, 4))
                check_main_menu_frame(t)
            except Failure as e:
                raise Failure(f"TncType {tnc}: {e}") from None
    finally:
        for t in runs.values():
            t.close()


def test_exit_prompt_opens_and_no_restores_the_screen():
    """Esc, Alt-X and "-" open the prompt; other keys are swallowed; "n" gives back every
    cell, colour and the cursor; "Y" ends with status 0 and the terminal as it was."""
    # tmux-256color has no background-colour erase, so the blanks come with their colours.
    t = Toblix(config(TncType=3), env={"TERM": "tmux-256color"})
    try:
        main_menu_ready(t)
        before, cursor = t.cells(), t.cursor()
        for y in range(3, 18):
            expect(before[y - 1] == [(" ", None, pc_colour(1))] * 80,
                   f"receive window row {y} is not blank on BackgroundColour: {before[y - 1]}")
        for key in ("Escape", "M-x", "-"):
            t.keys(key)
            t.wait_for(PROMPT, row=9, timeout=3)
            screen = t.screen()
            expect(screen[8].rstrip() == " " * 18 + "\u2551" + PROMPT + "  \u2551",
                   f"{key}: row 9 is {screen[8]!r}")
            expect(screen[7][18] == "\u2554" and screen[7][60] == "\u2557" and
                   screen[9][18] == "\u255a" and screen[9][60] == "\u255d",
                   f"{key}: the box is not at columns 19 to 61, rows 8 to 10:\n" +
                   "\n".join(screen[7:10]))
            expect(not t.cursor()[2], f"{key}: the cursor shows during the prompt")
            expect(t.colours(19, 8) == (pc_colour(14), pc_colour(1)) and
                   t.colours(22, 9)[0] == pc_colour(15),
                   f"{key}: prompt colours: frame {t.colours(19, 8)}, text {t.colours(22, 9)}")
            t.literal("q")
            t.keys("Enter", "Escape")
            t.wait_idle(f"{key}: toblix to take q, Enter and Escape")
            expect(PROMPT in t.row(9), f"{key}: a key other than Y or N closed the prompt")
            t.keys("n")
            wait_until(lambda: t.cells() == before, f"{key}: the screen under the box back",
                       timeout=3, detail=lambda: "\n".join(t.screen()))
            expect(t.cursor() == cursor, f"{key}: cursor {t.cursor()} after 'n', was {cursor}")
        t.keys("Escape")
        t.wait_for(PROMPT, row=9, timeout=3)
        t.keys("Y")
        expect(t.status() == 0, "the exit prompt's Y did not end with status 0")
        t.expect_restored()
    finally:
        t.close()


def test_fatal_configuration_errors():
    """A value that is not a number is runtime error 106; a toblix.cfg that exists but cannot
    be read (here a folder) is error 5 and is left alone. Each ends with its code as the
    status, the report visible once the terminal is back, and the terminal as it was."""
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    os.mkdir(os.path.join(workdir, "toblix.cfg"))
    runs = []
    try:
        runs.append(("Baud 1O", Toblix(config(Baud="1O")), 106))
        runs.append(("toblix.cfg is a folder", Toblix(workdir=workdir), 5))
        for name, t, code in runs:
            status = t.status()
            expect(status == code, f"{name}: status {status}, want {code}")
            t.wait_for(f"Runtime error {code}", timeout=3)
            t.expect_restored()
        expect(os.path.isdir(os.path.join(workdir, "toblix.cfg")),
               "the unreadable toblix.cfg was replaced")
    finally:
        for _, t, _ in runs:
            t.close()
        shutil.rmtree(workdir, ignore_errors=True)


def test_without_a_terminal_or_with_an_unknown_one():
    """Standard input or output not a terminal, or a TERM without terminfo: one line on
    stderr, status 1, no file written and the terminal's settings untouched."""
    cases = [("stdin is /dev/null", "null", "tty", "xterm-256color"),
             ("stdout is a pipe", "tty", "pipe", "xterm-256color"),
             ("TERM is unknown", "tty", "tty", "no-such-terminal")]
    for name, stdin, stdout, term in cases:
        master, slave = pty.openpty()
        workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
        try:
            settings = termios.tcgetattr(slave)
            env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TOBLIX_COM1")}
            env.update(TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
            with open(os.devnull, "rb") as null:
                proc = subprocess.Popen(
                    [TOBLIX], cwd=workdir, env=env, stdin=null if stdin == "null" else slave,
                    stdout=subprocess.PIPE if stdout == "pipe" else slave,
                    stderr=subprocess.PIPE, start_new_session=True)
                try:
                    out, err = proc.communicate(timeout=limit(5))
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    raise Failure(f"{name}: toblix kept running") from None
            err_text = err.decode(errors="replace")
            expect(proc.returncode == 1, f"{name}: status {proc.returncode}, want 1")
            expect(err_text.count("\n") == 1 and err_text.endswith("\n") and
                   len(err_text.strip()) > 10, f"{name}: stderr is not one clear line: "
                                               f"{err_text!r}")
            expect(not out, f"{name}: wrote {out!r} on a redirected stdout")
            expect(os.listdir(workdir) == [], f"{name}: left {os.listdir(workdir)}")
            expect(termios.tcgetattr(slave) == settings, f"{name}: terminal settings changed")
        finally:
            os.close(master)
            os.close(slave)
            shutil.rmtree(workdir, ignore_errors=True)


def test_too_small_terminal_then_resize_back():
    """A terminal below 80 x 25 gets a line saying the size needed and the program runs on;
    back at 80 x 25 the whole screen is drawn again, as it was."""
    t = Toblix(config(TncType=3))
    try:
        main_menu_ready(t)
        before = t.cells()
        for width, height in ((79, 25), (60, 20)):
            t.tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
            wait_until(lambda: "80 x 25" in " ".join("".join(t.screen()).split()),
                       f"the size notice at {width} x {height}", timeout=3,
                       detail=lambda: "\n".join(t.screen()))
        t.tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
        wait_until(lambda: t.cells() == before, "the main menu drawn again whole", timeout=3,
                   detail=lambda: "\n".join(t.screen()))
        t.keys("Escape")  # still running and reading keys
        t.wait_for(PROMPT, row=9, timeout=3)
    finally:
        t.close()


def test_signals_restore_the_terminal():
    """SIGTERM and SIGHUP at the main menu end the program with the terminal restored."""
    runs = {sig: Toblix(config()) for sig in (signal.SIGTERM, signal.SIGHUP)}
    try:
        for sig, t in runs.items():
            main_menu_ready(t)
            os.kill(t.pid(), sig)
        for sig, t in runs.items():
            try:
                t.status()
                t.expect_restored()
            except Failure as e:
                raise Failure(f"{signal.Signals(sig).name}: {e}") from None
    finally:
        for t in runs.values():
            t.close()


if __name__ == "__main__":
    run([test_title_screen_then_main_menu_and_default_file,
         test_main_menu_for_each_tnc_type,
         test_exit_prompt_opens_and_no_restores_the_screen,
         test_fatal_configuration_errors,
         test_without_a_terminal_or_with_an_unknown_one,
         test_too_small_terminal_then_resize_back,
         test_signals_restore_the_terminal])
