"""Toblix with its TNC on the network and on a device that comes and goes: the simulated TNC
behind Debian's ser2net on the loopback address, as a raw TCP port and as an RFC 2217 port,
and on a pseudo-terminal link that is removed and made again. Each session enters its mode,
shows the TNC's answers and sends what is typed; when ser2net stops and starts again, or the
device goes and comes back, the session says so in one line each time and goes on."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SER2NET, TNCSIM, Ser2net, Tnc, TncLog, Toblix, config,  # noqa: E402
                     enter_packet_session, expect, free_port, listening, main_menu_ready, run,
                     stop_process, wait_until)

LOST = "*** TNC port lost - waiting for it to come back"
BACK = "*** TNC port back"


def count(t, text):
    return sum(row.count(text) for row in t.screen())


def converse(t, tnc, line, echo):
    """Types line in packet mode and waits for it at the TNC and its answer on screen."""
    t.literal(line)
    t.keys("Enter")
    tnc.wait_received(line.encode() + b"\r")
    t.wait_for(echo, timeout=5)


def packet_session(env, workdir):
    return enter_packet_session(Toblix(config(TncType=1), env=env, workdir=workdir))


def through_ser2net(rfc2217):
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-net-")
    tnc = Tnc(workdir)
    bridge = t = None
    try:
        port = free_port()
        bridge = Ser2net(workdir, [(port, os.path.realpath(tnc.link))], rfc2217)
        scheme = "rfc2217" if rfc2217 else "tcp"
        t = packet_session({"TOBLIX_COM1": f"{scheme}://127.0.0.1:{port}"}, workdir)
        tnc.wait_received(b"\r")
        t.wait_for("cmd:", timeout=5)
        converse(t, tnc, "conv", "cmd:conv")
        converse(t, tnc, "hello one", "copied hello one")

        bridge.stop()
        t.wait_for(LOST, timeout=5)
        t.literal("x")
        t.keys("Enter")
        t.wait_for("<<<TIMEOUT>>>", timeout=3)
        bridge.start()
        t.wait_for(BACK, timeout=10)
        expect(count(t, LOST) == 1 and count(t, BACK) == 1,
               "loss and return are not one line each:\n" + "\n".join(t.screen()))
        # ser2net closed the device, so the TNC is back in command mode.
        converse(t, tnc, "conv", "cmd:conv")
        converse(t, tnc, "hello two", "copied hello two")
        t.keys("Escape")
        main_menu_ready(t)
    finally:
        if t:
            t.close()
        if bridge:
            bridge.stop()
        tnc.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def test_raw_tcp_through_ser2net():
    through_ser2net(rfc2217=False)


def test_rfc2217_through_ser2net():
    through_ser2net(rfc2217=True)


def test_tncsim_on_a_tcp_port():
    """The simulated TNC served on TCP itself, and a connection it drops, made again."""
    workdir = tempfile.mkdtemp(prefix="toblix-e2e-net-")
    port = free_port()
    tnc = TncLog(os.path.join(workdir, "tnc.log"))
    sim = subprocess.Popen([TNCSIM, "--tcp", str(port), "--log", tnc.path, "--quiet"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = None
    try:
        wait_until(lambda: listening(port), "toblix-tncsim to listen", timeout=5)
        t = packet_session({"TOBLIX_COM1": f"tcp://127.0.0.1:{port}"}, workdir)
        tnc.wait_received(b"\r")
        converse(t, tnc, "conv", "cmd:conv")
        sim.send_signal(signal.SIGUSR1)
        t.wait_for(LOST, timeout=5)
        t.wait_for(BACK, timeout=5)
        converse(t, tnc, "conv", "cmd:conv")
        t.keys("Escape")
        main_menu_ready(t)
    finally:
        if t:
            t.close()
        stop_process(sim)
        shutil.rmtree(workdir, ignore_errors=True)


def test_an_unreachable_host_says_why():
    port = free_port()
    t = packet_session({"TOBLIX_COM1": f"rfc2217://127.0.0.1:{port}"}, None)
    try:
        # The system's reason follows where the row has room for it.
        t.wait_for(f"Cannot open rfc2217://127.0.0.1:{port}: host cannot be reached", row=3,
                   timeout=5)
        t.keys("Escape")
        main_menu_ready(t)
    finally:
        t.close()


def test_a_device_that_goes_and_comes_back():
    t = Toblix(config(TncType=1), tnc=True)
    try:
        main_menu_ready(t)
        t.keys("M-p")
        t.tnc.wait_received(b"\r")
        t.wait_for("cmd:", timeout=5)
        converse(t, t.tnc, "conv", "cmd:conv")

        t.tnc.unplug()
        t.wait_for(LOST, timeout=5)
        t.tnc.plug_in()
        t.wait_for(BACK, timeout=5)
        converse(t, t.tnc, "conv", "cmd:conv")
        converse(t, t.tnc, "hello", "copied hello")
        expect(count(t, LOST) == 1 and count(t, BACK) == 1,
               "loss and return are not one line each:\n" + "\n".join(t.screen()))
        t.keys("Escape")
        main_menu_ready(t)
    finally:
        t.close()


def test_leaving_while_the_device_is_away():
    """The session is left as usual while the device is away (its mode-exit commands time
    out at once), and the next session opens the device that came back meanwhile."""
    t = Toblix(config(TncType=1), tnc=True)
    try:
        main_menu_ready(t)
        t.keys("M-p")
        t.tnc.wait_received(b"\r")
        t.wait_for("cmd:", timeout=5)
        t.tnc.unplug()
        t.wait_for(LOST, timeout=5)
        t.keys("Escape")
        main_menu_ready(t)
        t.tnc.plug_in()
        t.keys("M-p")
        t.tnc.wait_received(b"\r")
        t.wait_for("cmd:", timeout=5)
        expect(count(t, LOST) == 0, "the new session shows the old loss")
        t.keys("Escape")
        main_menu_ready(t)
    finally:
        t.close()


if __name__ == "__main__":
    if not os.access(SER2NET, os.X_OK):
        raise SystemExit("ser2net is not installed (scripts/install-deps installs it)")
    run([test_raw_tcp_through_ser2net, test_rfc2217_through_ser2net, test_tncsim_on_a_tcp_port,
         test_an_unreachable_host_says_why, test_a_device_that_goes_and_comes_back,
         test_leaving_while_the_device_is_away])
