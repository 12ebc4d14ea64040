#!/usr/bin/env python3
"""Toblix's own AX.25 link against Dire Wolf's: the same YAPP transfer (F7) from Toblix on
station A to build/agwpeer on station B's AGW port over the simulated 1200-baud channel, once
with the built-in TNC on A's AGW port (Dire Wolf runs the link at both ends), once on A's KISS
port (our link at A, Dire Wolf's at B). Both use PACLEN 128 and a window of 7, and over KISS
the TNC is given station A's own channel timing at cmd:, so only the link layer differs. The
goal: the KISS transfer takes at most 1.1 times the AGW one. Not a test.

Run from the repository after a build: python3 bench/kiss_bench.py [--build build]
"""

import argparse
import functools
import json
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "bench"))
from direwolf_bench import WINDOW, through_toblix  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--size", type=int, default=10 * 1024, help="bytes to send (10 KiB)")
    parser.add_argument("--baud", type=int, default=1200)
    parser.add_argument("--output", default=os.path.join(REPO, "bench", "kiss-results.json"))
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(REPO, args.build))
    sys.argv = [sys.argv[0], os.path.join(build, "toblix"), os.path.join(build, "toblix-tncsim")]
    sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
    from direwolf_channel import Scene  # noqa: E402
    from kiss_direwolf_test import set_channel  # noqa: E402

    def like_the_agw_path(s):
        set_channel(s)
        s.type(f"maxframe {WINDOW}")
        s.t.wait_for("cmd:", timeout=5)

    data = os.urandom(args.size)
    timeout = 60 + args.size * 8 * 4 / args.baud
    agw = through_toblix(Scene, args.baud, data, timeout)
    kiss = through_toblix(functools.partial(Scene, kiss=True), args.baud, data, timeout,
                          prepare=like_the_agw_path)
    results = {
        "baud": args.baud, "bytes": args.size, "window": WINDOW,
        "agw_yapp_seconds": round(agw, 2),
        "kiss_yapp_seconds": round(kiss, 2),
        "kiss_over_agw": round(kiss / agw, 3),
    }
    for key, value in results.items():
        print(f"{key:20} {value}")
    with open(args.output, "w") as f:
        json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
