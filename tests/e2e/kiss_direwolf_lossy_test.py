"""The session of kiss_direwolf_test on a channel that loses frames: one transmission in
twenty, each way, loses its first frame to a 10 ms tick of silence (the relay's DROP_EVERY), so
I frames, acknowledgements and polls are all lost now and then. Every line and every byte of
each 10 KB file still arrives, in order, once."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kiss_direwolf_test import exercise  # noqa: E402
from harness import run  # noqa: E402

# Frames lost on the air cost retries and their timers: more real air time than the others.
SCENARIO_TIMEOUT = 300


def test_every_byte_arrives_once_over_a_lossy_channel():
    exercise(air=60, drop_every=20)


if __name__ == "__main__":
    run([test_every_byte_arrives_once_over_a_lossy_channel])
