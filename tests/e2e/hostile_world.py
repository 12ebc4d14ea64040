"""What the hostile-world end-to-end files share (with the harness's packet session and
prompt answer, passed on): the screen as one text, the transfer box's counter and a process's
run state."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import answer_prompt, packet_session  # noqa: E402,F401


def screen_text(t):
    return "\n".join(t.screen())


def transferred(t):
    for row in t.screen():
        if "Transfered:-" in row:
            digits = row.split("Transfered:-")[1].split()[0:1]
            return int(digits[0]) if digits and digits[0].isdigit() else 0
    return 0


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"
