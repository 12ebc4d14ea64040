"""What a new operator meets first: a TNC port that will not open says why on the receive
window's first row and the session runs on, and the usual command-line options answer on
standard output without touching the terminal."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TOBLIX, Failure, Toblix, config, expect, limit, main_menu_ready,  # noqa: E402
                     run)


def enter_packet(t):
    main_menu_ready(t)
    t.keys("M-p")
    t.wait_for("INS", row=23, timeout=5)


def expect_reason(t, reason, hint=""):
    """The reason on row 3 (with its hint where the row has room for it) and the mode-entry
    CR's time-out on the row below it."""
    if hint and len(reason) + 1 + len(hint) <= 80:
        reason += " " + hint
    t.wait_for("<<<TIMEOUT>>>", row=4, timeout=5)
    row = t.row(3).rstrip()
    expect(row == reason, f"row 3 is {row!r}, want {reason!r}")


def test_a_port_that_does_not_open_says_why():
    """A missing device, one this user may not open, and one another Toblix holds."""
    missing = Toblix(config(), env={"TOBLIX_COM1": "/nonexistent/ttyS0"})
    holder = Toblix(config(), tnc=True)
    runs = [missing, holder]
    try:
        enter_packet(missing)
        expect_reason(missing, "Cannot open /nonexistent/ttyS0: no such device",
                      "(set TOBLIX_COM1 or TOBLIX_COM2)")

        enter_packet(holder)
        holder.wait_for("cmd:", timeout=5)
        second = Toblix(config(), env={"TOBLIX_COM1": holder.tnc.link})
        runs.append(second)
        enter_packet(second)
        second.wait_for("<<<TIMEOUT>>>", row=4, timeout=5)
        row = second.row(3).rstrip()
        # The lock file names the holder where a lock folder could be written.
        named = f"Cannot open {holder.tnc.link}: in use by another program (PID {holder.pid()})"
        unnamed = f"Cannot open {holder.tnc.link}: in use by another program"
        expect(row in (named, unnamed), f"row 3 is {row!r}, want {named!r}")

        # Root opens any file whatever its mode, so root runs without that privilege here.
        device = os.path.join(second.dir, "ttyS9")
        open(device, "w").close()
        os.chmod(device, 0)
        wrapper = []
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                raise Failure("running as root and setpriv is missing")
            wrapper = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]
        denied = Toblix(config(), env={"TOBLIX_COM1": device}, wrapper=wrapper)
        runs.append(denied)
        enter_packet(denied)
        expect_reason(denied, f"Cannot open {device}: permission denied",
                      "(Debian: add user to group dialout)")
    finally:
        for t in runs:
            t.close()


def run_plain(*args):
    """toblix with args, no terminal anywhere: stdin from /dev/null, output captured."""
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-")
    try:
        with open(os.devnull, "rb") as null:
            proc = subprocess.run([TOBLIX, *args], cwd=workdir, stdin=null,
                                  capture_output=True, timeout=limit(5), start_new_session=True)
        expect(os.listdir(workdir) == [], f"{args}: left {os.listdir(workdir)}")
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def test_help_version_and_a_wrong_argument():
    status, out, err = run_plain("--help")
    expect(status == 0 and not err, f"--help: status {status}, stderr {err!r}")
    for word in ("Usage: toblix", "TOBLIX_COM1", "TOBLIX_COM2", "toblix.cfg", "--version"):
        expect(word in out, f"--help does not mention {word!r}:\n{out}")
    status, out, err = run_plain("--version")
    expect(status == 0 and not err, f"--version: status {status}, stderr {err!r}")
    expect(re.fullmatch(r"toblix \S+\n", out), f"--version printed {out!r}")
    for wrong in (["-x"], ["--help", "extra"], ["port"]):
        status, out, err = run_plain(*wrong)
        expect(status == 2 and not out and "Usage: toblix" in err,
               f"{wrong}: status {status}, stdout {out!r}, stderr {err!r}")


if __name__ == "__main__":
    run([test_a_port_that_does_not_open_says_why,
         test_help_version_and_a_wrong_argument])
