"""Two Dire Wolf stations on one simulated radio channel, for the built-in TNC's tests and
benchmark. Each station takes its audio from a UDP port (ADEVICE UDP:PORT OUT) and plays into
an ALSA file PCM whose file is a pipe the relay (build/channel_relay) reads; the relay sends
what one station plays to the other's UDP port at the real-time rate and fills every gap with
silence. Each station's AGW and KISS ports are on 127.0.0.1 (Dire Wolf listens on every
address), at ports chosen free when it starts.

    with DireWolfChannel(workdir, relay) as channel:
        channel.a.agw_port, channel.b.kiss_port, channel.stop_station("b"), ...
"""

import os
import random
import shutil
import socket
import subprocess
import tempfile
import time

from harness import TNCSIM, Toblix, config, enter_packet_session, stop_process

DIREWOLF = shutil.which("direwolf") or "/usr/bin/direwolf"


def _free_port(kind=socket.SOCK_STREAM):
    """A port nothing is bound to now, below 49152: Dire Wolf takes no higher AGW port, and
    the system's own choices (bind to port 0) lie above it on Linux."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class Station:
    """One Dire Wolf: its folder (configuration, ALSA file, log), its ports and process."""

    def __init__(self, folder, name, baud, rate, link):
        self.folder = folder
        self.name = name
        self.baud = baud
        self.rate = rate
        self.link = link  # FRACK, RETRY and MAXFRAME of its connected mode
        self.pipe = os.path.join(folder, "transmit.pipe")
        self.udp_port = _free_port(socket.SOCK_DGRAM)
        self.agw_port = None
        self.kiss_port = None
        self.proc = None
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, ".asoundrc"), "w") as f:
            f.write(f'pcm.channel {{\n  type file\n  slave.pcm null\n'
                    f'  file "{self.pipe}"\n  format raw\n}}\n')

    def log(self):
        try:
            with open(os.path.join(self.folder, "direwolf.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _write_config(self):
        frack, retry, maxframe = self.link
        lines = [
            f"ADEVICE UDP:{self.udp_port} channel",
            f"ARATE {self.rate}",
            "ACHANNELS 1",
            "CHANNEL 0",
            f"MYCALL {self.name}",
            f"MODEM {self.baud}",
            # A quick channel: no wait for a clear channel beyond the carrier itself.
            "TXDELAY 10", "TXTAIL 2", "DWAIT 0", "SLOTTIME 2", "PERSIST 127",
            f"FRACK {frack}", f"RETRY {retry}", f"MAXFRAME {maxframe}", "PACLEN 256",
            f"AGWPORT {self.agw_port}",
            f"KISSPORT {self.kiss_port}",
        ]
        with open(os.path.join(self.folder, "direwolf.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, timeout=15, same_ports=False):
        """Starts Dire Wolf on fresh TCP ports, or with same_ports on those of its last run.
        Fresh ports may be taken by another program between their choice and Dire Wolf's
        bind; it is then started again on others."""
        for attempt in range(5):
            if not (same_ports and attempt == 0):
                self.agw_port, self.kiss_port = _free_port(), _free_port()
            self._write_config()
            env = dict(os.environ, HOME=self.folder)
            env.pop("ALSA_CONFIG_PATH", None)
            with open(os.path.join(self.folder, "direwolf.log"), "ab") as log:
                self.proc = subprocess.Popen(
                    [DIREWOLF, "-c", "direwolf.conf", "-t", "0", "-q", "d"], cwd=self.folder,
                    env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.time() + timeout
            while time.time() < deadline and self.proc.poll() is None:
                if "Ready to accept AGW" in self.log() and _accepts(self.agw_port):
                    return
                time.sleep(0.05)
            stop_process(self.proc)
            if same_ports or "Address already in use" not in self.log():
                break
        raise RuntimeError(f"Dire Wolf {self.name} did not start:\n{self.log()[-2000:]}")

    def stop(self):
        stop_process(self.proc)


class DireWolfChannel:
    """Stations a and b on one channel: 9600 baud for the functional tests (the relay and
    Dire Wolf work in real time, so a faster modem keeps them short), 1200 for the benchmark.
    link is (FRACK seconds, RETRY, MAXFRAME) for both stations; with drop_every, one
    transmission in that many each way loses its first frame to a tick of silence."""

    def __init__(self, workdir, relay, baud=9600, link=(2, 3, 7), drop_every=0, rate=48000):
        self.workdir = workdir
        self.a = Station(os.path.join(workdir, "station-a"), "STA", baud, rate, link)
        self.b = Station(os.path.join(workdir, "station-b"), "STB", baud, rate, link)
        self.relay = subprocess.Popen(
            [relay, str(rate), self.a.pipe, str(self.b.udp_port), self.b.pipe,
             str(self.a.udp_port)] + ([str(drop_every)] if drop_every else []),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if self.relay.stdout.readline().strip() != b"ready":
            raise RuntimeError("the channel relay did not start")
        try:
            self.a.start()
            self.b.start()
        except Exception:
            self.close()
            raise

    def station(self, name):
        return {"a": self.a, "b": self.b}[name]

    def stop_station(self, name):
        self.station(name).stop()

    def restart_station(self, name):
        self.station(name).start(same_ports=True)

    def close(self):
        self.a.stop()
        self.b.stop()
        stop_process(self.relay)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class AgwPeer:
    """build/agwpeer on a station's AGW port: answers lines, runs YAPP, and tells what
    happened, one event a line (connected CALL, line TEXT, stored PATH, sent, received,
    disconnected REASON)."""

    def __init__(self, program, station, call, send_file=None, receive_dir=None):
        args = [program, str(station.agw_port), call]
        if send_file:
            args += ["--yapp-send", send_file]
        if receive_dir:
            args += ["--yapp-receive", receive_dir]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.events = []
        os.set_blocking(self.proc.stdout.fileno(), False)

    def _read(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return
            self.events.append(line.rstrip("\n"))

    def wait_event(self, prefix, timeout=20):
        """The first event not yet awaited that starts with prefix."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self._read()
            for i, event in enumerate(self.events):
                if event.startswith(prefix):
                    del self.events[: i + 1]
                    return event
            time.sleep(0.05)
        raise RuntimeError(f"the peer never said {prefix!r}; it said {self.events}")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.wait(timeout=3)
            except (OSError, subprocess.TimeoutExpired):
                stop_process(self.proc)


BUILD = os.path.dirname(TNCSIM)
RELAY = os.path.join(BUILD, "channel_relay")
PEER = os.path.join(BUILD, "agwpeer")
# A connect and an answer each take a few frames on the air, each a fraction of a second,
# and a frame lost to a collision costs a FRACK (2 s) or two.
AIR = 30


class Scene:
    """For the end-to-end tests: a channel, the far station (K1PEER) on B, and Toblix in a
    packet session on A's AGW port, or with kiss on A's KISS port with our own link layer."""

    def __init__(self, call="N0CALL", send_file=None, receive_dir=None, kiss=False, **channel):
        self.workdir = tempfile.mkdtemp(prefix="toblix-e2e-dw-")
        self.channel = self.peer = self.t = None
        try:
            self.channel = DireWolfChannel(self.workdir, RELAY, **channel)
            self.peer = AgwPeer(PEER, self.channel.b, "K1PEER", send_file, receive_dir)
            address = (f"kiss+tcp://127.0.0.1:{self.channel.a.kiss_port}/{call}" if kiss else
                       f"agw://127.0.0.1:{self.channel.a.agw_port}/{call}")
            self.t = enter_packet_session(Toblix(config(TncType=1),
                                                 env={"TOBLIX_COM1": address},
                                                 workdir=tempfile.mkdtemp(dir=self.workdir)))
            self.t.wait_for("cmd:", timeout=5)
        except Exception:
            self.close()
            raise

    def type(self, line):
        self.t.literal(line)
        self.t.keys("Enter")

    def connect(self, call="N0CALL"):
        self.type("c k1peer")
        self.t.wait_for("*** CONNECTED to K1PEER", timeout=AIR)
        self.peer.wait_event(f"connected {call}", timeout=AIR)

    def close(self):
        for part in (self.t, self.peer, self.channel):
            if part is not None:
                part.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is not None and self.channel is not None:
            print("station A:\n" + self.channel.a.log()[-1500:])
            print("station B:\n" + self.channel.b.log()[-1500:])
        self.close()
