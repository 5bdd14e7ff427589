#!/usr/bin/env python3
"""100 live apps pushed 10 times a second through the control socket, against the real headless
program and a simulated board, side by side with the same program and apps left alone.

  apps_flood.py <program folder> [--seconds 60] [--apps 100] [--rate 10]

Each run copies the program folder into a fresh temporary folder, writes the shipped messages at
20 ms a step, starts `Vellumor --headless` with a temporary HOME and XDG_RUNTIME_DIR against a
board on a socket that notes the arrival of every frame, and sets the apps (texts with fields,
LEFT at 20 ms a step, so every step of the rotation is 20 ms). The flood run then sets every app
again `rate` times a second for `seconds`; the quiet run only plays. Reported for each run:

  frames received; gaps between frames; frames late by more than a step (a gap beyond two steps
  that is not the 100 ms pause between passes); resident memory (VmRSS) first, last, largest,
  and its least-squares slope in MiB per minute; and the flood run's figures as ratios of the
  quiet run's.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

HELLO = b"HID 1d34 0013 0100\n"
STEP_MS = 20


class Board:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, "board.sock")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.frames = []  # monotonic arrival times of each frame's last report
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                connection, _ = self.server.accept()
            except (socket.timeout, OSError):
                continue
            connection.sendall(HELLO)
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        buffer = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                now = time.monotonic()
                buffer += chunk
                while len(buffer) >= 2:
                    (length,) = struct.unpack("<H", buffer[:2])
                    if len(buffer) < 2 + length:
                        break
                    report = buffer[2:2 + length]
                    buffer = buffer[2 + length:]
                    if length >= 3 and report[2] == 6:
                        self.frames.append(now)
        except OSError:
            pass

    def close(self):
        self.stopping = True
        self.thread.join()
        self.server.close()


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def slope_per_minute(samples):
    if len(samples) < 2:
        return 0.0
    n = len(samples)
    mx = sum(t for t, _ in samples) / n
    my = sum(v for _, v in samples) / n
    sxx = sum((t - mx) ** 2 for t, _ in samples)
    sxy = sum((t - mx) * (v - my) for t, v in samples)
    return (sxy / sxx) * 60 if sxx else 0.0


def connect(path, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


class Control:
    """Requests on the control socket; replies are read on a thread of their own."""

    def __init__(self, path):
        self.socket = connect(path)
        self.replies = 0
        self.failures = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = self.socket.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                self.replies += 1
                if b'"ok":true' not in line:
                    self.failures += 1

    def send(self, requests):
        self.socket.sendall(b"".join(json.dumps(r).encode() + b"\n" for r in requests))


def run(program_folder, seconds, apps, rate, flood):
    work = tempfile.mkdtemp(prefix="vellumor-apps-")
    try:
        folder = os.path.join(work, "Vellumor")
        shutil.copytree(program_folder, folder, symlinks=True)
        ini_path = os.path.join(folder, "LED.ini")
        with open(ini_path, encoding="latin-1") as f:
            ini = f.read()
        for a, b in (("RollSpeed7=200", "RollSpeed7=20"), ("MessageRollSpeed1=200", "MessageRollSpeed1=20"),
                     ("MessageRollSpeed2=300", "MessageRollSpeed2=20")):
            ini = ini.replace(a, b)
        with open(ini_path, "w", encoding="latin-1") as f:
            f.write(ini)
        home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        board = Board(os.path.join(work, "hid"))
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
               "VELLUMOR_HID_SOCKETS": os.path.dirname(board.path)}
        process = subprocess.Popen([os.path.join(folder, "Vellumor"), "--headless"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        control = Control(os.path.join(runtime, "vellumor", "control.sock"))

        def request(i):
            return {"command": "app_set", "name": "app%03d" % i, "text": "App %d {time:%%H:%%M:%%S}" % i,
                    "speed": 7, "lifetime": 600}

        control.send([request(i) for i in range(apps)])
        time.sleep(3)
        first_frame = len(board.frames)
        start = time.monotonic()
        samples = []
        next_sample = start
        tick = 1.0 / rate
        next_push = start
        while time.monotonic() - start < seconds:
            now = time.monotonic()
            if now >= next_sample:
                samples.append((now - start, rss_mib(process.pid)))
                next_sample += 5
            if flood and now >= next_push:
                control.send([request(i) for i in range(apps)])
                next_push += tick
            time.sleep(max(0.0, min(next_push if flood else next_sample, next_sample) - time.monotonic()))
        samples.append((time.monotonic() - start, rss_mib(process.pid)))
        frames = board.frames[first_frame:]
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
        board.close()
        gaps = [(b - a) * 1000 for a, b in zip(frames, frames[1:])]
        pauses = [g for g in gaps if 100 + STEP_MS * 0.5 <= g <= 100 + STEP_MS * 2]
        late = [g for g in gaps if g > 2 * STEP_MS and g not in pauses]
        rss = [v for _, v in samples]
        return {
            "frames": len(frames),
            "late": len(late),
            "worst_gap_ms": max(gaps) if gaps else 0,
            "pass_pauses": len(pauses),
            "rss_first": rss[0], "rss_last": rss[-1], "rss_max": max(rss),
            "rss_slope": slope_per_minute(samples),
            "replies": control.replies, "failures": control.failures,
        }
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--apps", type=int, default=100)
    parser.add_argument("--rate", type=float, default=10)
    args = parser.parse_args()
    quiet = run(args.program_folder, args.seconds, args.apps, args.rate, flood=False)
    flood = run(args.program_folder, args.seconds, args.apps, args.rate, flood=True)
    for name, r in (("quiet", quiet), ("flood", flood)):
        print("%-5s frames %6d  late by more than a step %4d  worst gap %6.1f ms  pass pauses %4d  "
              "RSS %.1f -> %.1f MiB (max %.1f, %+.2f MiB/min)  replies %d (%d refused)" % (
                  name, r["frames"], r["late"], r["worst_gap_ms"], r["pass_pauses"], r["rss_first"],
                  r["rss_last"], r["rss_max"], r["rss_slope"], r["replies"], r["failures"]))
    print("flood / quiet: frames %.3f, RSS last %.3f, worst gap %.3f" % (
        flood["frames"] / max(1, quiet["frames"]), flood["rss_last"] / max(0.001, quiet["rss_last"]),
        flood["worst_gap_ms"] / max(0.001, quiet["worst_gap_ms"])))


if __name__ == "__main__":
    main()
