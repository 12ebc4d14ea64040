"""The built-in TNC over Dire Wolf: Toblix on station A's AGW port (agw://.../N0CALL), a far
station (build/agwpeer, call K1PEER) on station B's, the two Dire Wolfs on one simulated
channel. A connect, lines both ways, a disconnect from each end, and a link that fails when
station B goes off the air, reported in the TNC's words rather than hanging."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direwolf_channel import AIR, Scene  # noqa: E402
from harness import run  # noqa: E402


def test_connect_lines_both_ways_and_a_disconnect_from_each_end():
    with Scene() as s:
        s.connect()
        s.type("hello over the air")
        s.peer.wait_event("line hello over the air", timeout=AIR)
        s.t.wait_for("echo: hello over the air", timeout=AIR)
        # Back to the TNC's command line, and our end disconnects.
        s.t.keys("C-c")
        s.t.wait_for("cmd:", timeout=5)
        s.type("d")
        s.t.wait_for("*** DISCONNECTED", timeout=AIR)
        s.peer.wait_event("disconnected", timeout=AIR)
        # Again, and the far end disconnects: the TNC says so and gives its prompt.
        s.connect()
        s.peer.command("disconnect")
        s.peer.wait_event("disconnected", timeout=AIR)
        s.t.wait_for("*** DISCONNECTED", timeout=AIR)
        rows = s.t.screen()
        last = max(i for i, row in enumerate(rows) if "*** DISCONNECTED" in row)
        if not rows[last + 1].startswith("cmd:"):
            raise AssertionError("no prompt after the far end's disconnect:\n" + "\n".join(rows))


def test_a_link_that_fails_is_reported_not_hung():
    with Scene() as s:
        s.connect()
        s.channel.stop_station("b")
        s.type("anyone there?")
        s.t.wait_for("*** retry count exceeded", timeout=60)
        s.t.wait_for("cmd:", timeout=5)


if __name__ == "__main__":
    run([test_connect_lines_both_ways_and_a_disconnect_from_each_end,
         test_a_link_that_fails_is_reported_not_hung])
