"""Names the file prompts must refuse with a reason (a folder, a FIFO, a device, a file the
user may not open, at F3, F4, F7 and F8), and a YAPP send whose TNC goes away mid-file."""

import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import expect, run, wait_until  # noqa: E402
from hostile_world import (answer_prompt, packet_session, screen_text,  # noqa: E402
                           transferred)

REASONS = {"folder": "That name is a folder.", "fifo": "Not a regular file.",
           "/dev/zero": "Not a regular file.", "/dev/full": "Not a regular file.",
           "locked": "Permission denied."}
PROMPTS = [("F3", "Ascii Send"), ("F4", "Ascii Receive"), ("F7", "Binary Send"),
           ("F8", "Binary Receive")]


def test_each_name_that_is_no_data_file_says_why():
    t = packet_session()
    try:
        os.mkdir(os.path.join(t.dir, "folder"))
        os.mkfifo(os.path.join(t.dir, "fifo"))
        locked = os.path.join(t.dir, "locked")
        with open(locked, "w") as f:
            f.write("secret")
        os.chmod(locked, 0)
        names = [n for n in REASONS if n != "locked" or os.geteuid() != 0]
        for key, title in PROMPTS:
            for name in names:
                t.keys(key)
                answer_prompt(t, name, title)
                t.wait_for(REASONS[name], timeout=5)
                # The name comes back in the field to be put right.
                wait_until(lambda: REASONS[name] not in screen_text(t) and name in t.row(13),
                           f"{key} {name}: the name back in the field", timeout=5,
                           detail=lambda: screen_text(t))
                t.keys("Escape")
                wait_until(lambda: title not in screen_text(t), f"{key}: the prompt to close",
                           timeout=5)
    finally:
        os.chmod(os.path.join(t.dir, "locked"), stat.S_IRUSR | stat.S_IWUSR)
        t.close()


def test_a_yapp_send_whose_tnc_goes_away():
    inbox = tempfile.mkdtemp(prefix="toblix-e2e-inbox-")
    t = packet_session(tnc_args=("--yapp-receive", inbox, "--pace", "19200"))
    try:
        size = 4 * 1024 * 1024
        with open(os.path.join(t.dir, "out.bin"), "wb") as f:
            f.write(os.urandom(size))
        t.keys("F7")
        answer_prompt(t, "out.bin", "Binary Send")
        wait_until(lambda: transferred(t) > 2048, "data to go out", timeout=20,
                   detail=lambda: screen_text(t))
        t.tnc.unplug()
        t.wait_for("TNC Port Lost, Transfer ABORTED", timeout=10)
        box = [row[33:77] for row in t.screen()[2:20]]
        expect(not any("TIMEOUT" in row for row in box), "\n".join(box))
        count = transferred(t)
        expect(0 < count < size, f"the counter shows {count}")
        t.wait_for("*** TNC port lost", timeout=10)
        expect(not os.path.exists(os.path.join(inbox, "out.bin")), "a cut file was stored")
    finally:
        t.close()
        shutil.rmtree(inbox, ignore_errors=True)


if __name__ == "__main__":
    run([test_each_name_that_is_no_data_file_says_why, test_a_yapp_send_whose_tnc_goes_away])
