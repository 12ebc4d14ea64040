"""The built-in TNC's monitor and its AGW server: a call with an SSID, MONITOR ON showing a UI
frame that the far station sends, MHEARD listing it, and Dire Wolf going away and coming
back during a session, which the session reports as a TNC port lost and back."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direwolf_channel import AIR, Scene  # noqa: E402
from harness import expect, run, wait_until  # noqa: E402

LOST = "*** TNC port lost - waiting for it to come back"
BACK = "*** TNC port back"


def test_an_ssid_call_and_the_monitor():
    with Scene(call="N0CALL-7") as s:
        s.type("mycall")
        s.t.wait_for("MYCALL N0CALL-7", timeout=5)
        s.type("mon on")
        s.peer.command("beacon hello from the far station")
        s.t.wait_for("K1PEER>CQ: hello from the far station", timeout=AIR)
        s.type("mh")
        wait_until(lambda: any(row.startswith("K1PEER ") for row in s.t.screen()),
                   "K1PEER in MHEARD", timeout=5, detail=lambda: "\n".join(s.t.screen()))
        s.connect(call="N0CALL-7")


def test_the_agw_server_going_away_and_coming_back():
    with Scene() as s:
        s.channel.stop_station("a")
        s.t.wait_for(LOST, timeout=10)
        s.channel.restart_station("a")
        s.t.wait_for(BACK, timeout=20)
        # A fresh TNC answers, and the link works again.
        s.type("")
        wait_until(lambda: s.t.screen().count("cmd:") >= 1, "the prompt", timeout=5)
        s.connect()
        s.type("still here")
        s.t.wait_for("echo: still here", timeout=AIR)
        rows = s.t.screen()
        expect(sum(LOST in r for r in rows) == 1 and sum(BACK in r for r in rows) == 1,
               "lost and back once each:\n" + "\n".join(rows))


if __name__ == "__main__":
    run([test_an_ssid_call_and_the_monitor, test_the_agw_server_going_away_and_coming_back])
