"""YAPP over the built-in TNC and two Dire Wolf stations: a 10 KB file each way between
Toblix (F7, F8) and the far station, byte-exact, through the TNC's transparent mode, with
every byte value in the data (Ctrl-C runs among them), and back to converse mode after."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direwolf_channel import AIR, Scene  # noqa: E402
from harness import answer_prompt, expect, run, wait_until  # noqa: E402

SIZE = 10 * 1024


def contents():
    # Random bytes with runs of three Ctrl-C in them, which must stay data.
    data = bytearray(os.urandom(SIZE))
    for at in range(100, SIZE - 3, 1500):
        data[at:at + 3] = b"\x03\x03\x03"
    return bytes(data)


def conversing(s):
    """How many times the TNC has echoed the session's "conv" after a transfer."""
    return sum(row.rstrip().endswith("conv") for row in s.t.screen())


def wait_session_back(s, before):
    """The TNC has left transparent mode and the session has asked for converse again."""
    wait_until(lambda: conversing(s) > before and "File Closed" not in "\n".join(s.t.screen()),
               "the session back in converse mode", timeout=AIR,
               detail=lambda: "\n".join(s.t.screen()))
    # Converse mode again: a line reaches the far station.
    s.type("after the file")
    s.peer.wait_event("line after the file", timeout=AIR)


def files_both_ways(s, far, air=AIR):
    """F7 sends a file of far's size to the far station and F8 takes far back from it, each
    byte-exact, with converse mode again after each."""
    ours = contents()[: len(far)]
    with open(os.path.join(s.t.dir, "out.bin"), "wb") as f:
        f.write(ours)
    before = conversing(s)
    s.t.keys("F7")
    answer_prompt(s.t, "out.bin", "Binary Send")
    stored = s.peer.wait_event("stored", timeout=air * 4).split(" ", 1)[1]
    with open(stored, "rb") as f:
        got = f.read()
    expect(got == ours, f"the far station got {len(got)} bytes, not the {len(ours)} sent")
    wait_session_back(s, before)

    s.type("yapp send")
    s.peer.wait_event("line yapp send", timeout=air)
    before = conversing(s)
    s.t.keys("F8")
    answer_prompt(s.t, "in.bin", "Binary Receive")
    s.peer.wait_event("sent", timeout=air * 4)
    wait_session_back(s, before)
    with open(os.path.join(s.t.dir, "in.bin"), "rb") as f:
        got = f.read()
    expect(got == far, f"received {len(got)} bytes, not the {len(far)} sent")


def with_far_file(far, session):
    """Runs session(send_file, receive_dir): the far station's file holds far, and what it
    receives goes to a folder of its own; both are removed after."""
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    outbox = tempfile.mkdtemp(prefix="toblix-e2e-outbox-")
    with open(os.path.join(outbox, "far.bin"), "wb") as f:
        f.write(far)
    try:
        session(os.path.join(outbox, "far.bin"), inbox)
    finally:
        shutil.rmtree(inbox, ignore_errors=True)
        shutil.rmtree(outbox, ignore_errors=True)


def test_a_file_each_way_arrives_whole():
    far = contents()

    def session(send_file, receive_dir):
        with Scene(send_file=send_file, receive_dir=receive_dir) as s:
            s.connect()
            files_both_ways(s, far)

    with_far_file(far, session)


if __name__ == "__main__":
    run([test_a_file_each_way_arrives_whole])
