"""The session of kiss_direwolf_test on a channel that loses frames: the relay silences one
10 ms tick in twenty of every transmission, both ways. A frame of 128 bytes lasts about 12
ticks at 9600 baud, so more than half the frames are lost and nearly every window loses one:
every line and every byte of each file still arrives, in order, once. The stations keep the
usual RETRY of 10, since Dire Wolf counts every timeout until its window is all acknowledged,
and the files are 2 KB, since 10 KB takes minutes over such a channel."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kiss_direwolf_test import exercise  # noqa: E402
from harness import run  # noqa: E402


def test_every_byte_arrives_once_over_a_lossy_channel():
    exercise(air=60, size=2048, drop_every=20, link=(2, 10, 7))


if __name__ == "__main__":
    run([test_every_byte_arrives_once_over_a_lossy_channel])
