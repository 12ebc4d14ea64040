"""Our own AX.25 link over a KISS TNC, against Dire Wolf's connected mode: Toblix on station
A's KISS TCP port (kiss+tcp://.../N0CALL), the far station (build/agwpeer, K1PEER) on station
B's AGW port, so that B's Dire Wolf runs the other end of the link. A connect, 20 lines both
ways in order, a 10 KB YAPP file each way byte-exact, and a disconnect from each end."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direwolf_channel import AIR, Scene  # noqa: E402
from direwolf_yapp_test import SIZE, contents, files_both_ways, with_far_file  # noqa: E402
from harness import expect, run, wait_until  # noqa: E402

LINES = 20


def set_channel(s):
    """The TNC's channel parameters as station A's own quick ones, set at cmd:."""
    for command in ("txdelay 10", "persist 127", "slottime 2"):
        s.type(command)
        s.t.wait_for("cmd:", timeout=5)


def lines_both_ways(s, air):
    for i in range(LINES):
        s.type(f"kiss line {i}")
    for i in range(LINES):
        s.peer.wait_event(f"line kiss line {i}", timeout=air)
    s.t.wait_for(f"echo: kiss line {LINES - 1}", timeout=air)
    shown = [int(row.split()[-1]) for row in s.t.screen() if row.startswith("echo: kiss line")]
    expect(shown == list(range(shown[0], LINES)), f"the echoes came back as {shown}")


def disconnect_from_each_end(s, air):
    s.t.keys("C-c")
    s.t.wait_for("cmd:", timeout=5)
    s.type("d")
    s.t.wait_for("*** DISCONNECTED", timeout=air)
    s.peer.wait_event("disconnected", timeout=air)
    s.connect()
    s.peer.command("disconnect")
    s.peer.wait_event("disconnected", timeout=air)
    wait_until(lambda: sum("*** DISCONNECTED" in row for row in s.t.screen()) >= 2,
               "the far end's disconnect to be reported", timeout=air,
               detail=lambda: "\n".join(s.t.screen()))


def exercise(air=AIR, size=SIZE, **channel):
    """The whole session, with files of size bytes; the far station sends its own when
    asked."""
    far = contents()[:size]

    def session(send_file, receive_dir):
        with Scene(send_file=send_file, receive_dir=receive_dir, kiss=True, **channel) as s:
            set_channel(s)
            s.connect()
            lines_both_ways(s, air)
            files_both_ways(s, far, air)
            disconnect_from_each_end(s, air)

    with_far_file(far, session)


def test_lines_files_and_disconnects_over_our_own_link():
    exercise()


if __name__ == "__main__":
    run([test_lines_files_and_disconnects_over_our_own_link])
