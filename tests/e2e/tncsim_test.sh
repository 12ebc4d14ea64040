#!/usr/bin/env bash
# The simulated TNC on its own, driven the way Toblix drives it: the link and the byte log,
# the command, converse and transparent modes, the close that hands the device back, and a
# clean exit on SIGTERM. Usage: tncsim_test.sh <toblix> <tncsim> (the program is not needed).
set -euo pipefail

tncsim=${2:?usage: tncsim_test.sh <toblix> <tncsim>}
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# How long a wait gives its condition, in seconds: generous, and stretched by the factor for
# a slow machine that every test reads.
patience=$(awk -v f="${TOBLIX_TEST_TIME_FACTOR:-1}" 'BEGIN { print (f > 0 ? f : 1) * 10 }')
export patience

# Waits (polling) for a condition given as a command.
wait_for() {
  local deadline=$((SECONDS + ${patience%.*} + 1))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

"$tncsim" --help | grep -q -- '--link PATH' || fail "--help prints no usage"
if "$tncsim" --no-such-option 2>/dev/null; then fail "an unknown option is accepted"; fi
for pace in 5 fast 20000000; do
  if "$tncsim" --pace "$pace" 2>/dev/null; then fail "--pace $pace is accepted"; fi
done
"$tncsim" --help | grep -q -- '--pace BAUD' || fail "--help does not name --pace"
if "$tncsim" --pace 9600 --tcp 2001 2>/dev/null; then fail "--pace is accepted with --tcp"; fi

# A file that is not a link is never replaced; a stale link is.
touch "$work/plain"
if "$tncsim" --link "$work/plain" 2>/dev/null; then fail "a plain file was replaced"; fi
ln -s /nonexistent "$work/tnc"

"$tncsim" --link "$work/tnc" --log "$work/log" --quiet --seed 1 &
sim_pid=$!
wait_for test -c "$work/tnc" || fail "the link does not lead to a device"

python3 - "$work/tnc" "$work/log" <<'PY' || fail "the conversation went wrong"
import errno, fcntl, os, select, sys, termios, time

link, log_path = sys.argv[1], sys.argv[2]
TIOCGEXCL = 0x80045440
sent = b""

def open_device():
    return os.open(link, os.O_RDWR | os.O_NOCTTY)

def exchange(fd, data, expect):
    """Sends data and reads until expect has arrived (at most the patience)."""
    global sent
    os.write(fd, data)
    sent += data
    got = b""
    deadline = time.monotonic() + float(os.environ["patience"])
    while expect not in got:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(left, 0))
        if not ready:
            sys.exit(f"sent {data!r}: wanted {expect!r}, got {got!r}")
        got += os.read(fd, 4096)
    return got

fd = open_device()
fcntl.ioctl(fd, termios.TIOCEXCL)  # as Toblix does
exchange(fd, b"m on\r", b"m on\r\ncmd:")
exchange(fd, b"amtor\r", b"AMTOR\r\n")
with open(log_path, "rb") as log:
    if log.read() != b"m on\ramtor\r":
        sys.exit("the log does not hold exactly the bytes sent")

# Converse mode: each character echoed, each line answered; Ctrl-C, "x", "Mon off" CR
# (how Toblix leaves a mode) come back to the prompt without a complaint.
exchange(fd, b"hi", b"hi")
exchange(fd, b"\r", b"COPIED HI\r\n")
leave = exchange(fd, b"\x03x", b"cmd:") + exchange(fd, b"Mon off\r", b"Mon off\r\ncmd:")
if b"?bad" in leave:
    sys.exit(f"leaving a mode gave {leave!r}")

steps = [
    (b"\r", b"\r\ncmd:"),                            # a bare CR: the prompt again
    (b"frobnicate\r", b"?bad\r\ncmd:"),
    (b"DA 240115090530\r", b"cmd:"),
    (b"day\r", b"Monday, 15 January 2024 09:05:3"),
    (b"DA 240230090530\r", b"?bad\r\ncmd:"),        # no 30th of February
    (b"packet\r", b"PACKET\r\ncmd:"),
    (b"conv\r", b"conv\r\n"),
    (b"hello there\r", b": copied hello there\r\n"),  # packet: no echo, only the answer
    (b"\x03", b"cmd:"),
    (b"t\r", b"t\r\n"),
    (b"\x03\x03x\x03\x03\x03", b"cmd:"),             # only three Ctrl-C in a row leave
]
for data, expect in steps:
    exchange(fd, data, expect)

# After the host closes the device: back in command mode, and the exclusive-use flag the
# host set is gone, so the next open by an ordinary user succeeds.
exchange(fd, b"conv\r", b"conv\r\n")
os.close(fd)
deadline = time.monotonic() + float(os.environ["patience"])
while True:
    try:
        fd = open_device()
        if fcntl.ioctl(fd, TIOCGEXCL, b"\0\0\0\0") == b"\0\0\0\0":
            break
        os.close(fd)  # root may open past the flag; the flag itself is what counts
    except OSError as e:
        if e.errno != errno.EBUSY:
            raise
    if time.monotonic() > deadline:
        sys.exit("the exclusive-use flag outlived the host's close")
    time.sleep(0.02)
exchange(fd, b"\r", b"cmd:")
os.close(fd)

with open(log_path, "rb") as log:
    if log.read() != sent:
        sys.exit("the log does not hold exactly the bytes sent")
PY

# Idle, it must not spin: it comes to sleep in its wait with no time-out.
idle() {
  PYTHONPATH="$(dirname "$0")" python3 -c \
    "import sys, harness; sys.exit(0 if harness.sleeps_with_nothing_due($sim_pid) else 1)"
}
wait_for idle || fail "tncsim does not sleep while idle: $(cat "/proc/$sim_pid/syscall")"

kill -TERM "$sim_pid"
timeout "$patience" tail -s 0.05 --pid="$sim_pid" -f /dev/null || fail "tncsim did not end on SIGTERM"
status=0
wait "$sim_pid" || status=$?
sim_pid=
((status == 0)) || fail "tncsim ended with status $status on SIGTERM"
[[ ! -e $work/tnc && ! -L $work/tnc ]] || fail "the link was left behind"
echo "PASS"
