"""The built-in TNC over Dire Wolf: Toblix on station A's AGW port (agw://.../N0CALL), a far
station (build/agwpeer, call K1PEER) on station B's, the two Dire Wolfs on one simulated
channel. A connect, lines both ways, a disconnect from each end, and a link that fails when
station B goes off the air, reported in the TNC's words rather than hanging."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direwolf_channel import AgwPeer, DireWolfChannel  # noqa: E402
from harness import TNCSIM, Toblix, config, enter_packet_session, run  # noqa: E402

BUILD = os.path.dirname(TNCSIM)
RELAY = os.path.join(BUILD, "channel_relay")
PEER = os.path.join(BUILD, "agwpeer")
# A connect and an answer each take a few frames on the air, each a fraction of a second,
# and a frame lost to a collision costs a FRACK (2 s) or two.
AIR = 30


class Scene:
    """A channel, the far station on B, and Toblix in a packet session on A."""

    def __init__(self, call="N0CALL"):
        self.workdir = tempfile.mkdtemp(prefix="toblix-e2e-dw-")
        self.channel = self.peer = self.t = None
        try:
            self.channel = DireWolfChannel(self.workdir, RELAY)
            self.peer = AgwPeer(PEER, self.channel.b, "K1PEER")
            address = f"agw://127.0.0.1:{self.channel.a.agw_port}/{call}"
            self.t = enter_packet_session(Toblix(config(TncType=1),
                                                 env={"TOBLIX_COM1": address},
                                                 workdir=tempfile.mkdtemp(dir=self.workdir)))
            self.t.wait_for("cmd:", timeout=5)
        except Exception:
            self.close()
            raise

    def type(self, line):
        self.t.literal(line)
        self.t.keys("Enter")

    def connect(self, call="N0CALL"):
        self.type("c k1peer")
        self.t.wait_for("*** CONNECTED to K1PEER", timeout=AIR)
        self.peer.wait_event(f"connected {call}", timeout=AIR)

    def close(self):
        for part in (self.t, self.peer, self.channel):
            if part is not None:
                part.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is not None and self.channel is not None:
            print("station A:\n" + self.channel.a.log()[-1500:])
            print("station B:\n" + self.channel.b.log()[-1500:])
        self.close()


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
