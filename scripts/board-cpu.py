#!/usr/bin/env python3
"""CPU and memory of the whole program with a (simulated) board plugged in, offscreen.

  scripts/board-cpu.py [program folder, default build/Vellumor] [--seconds S] [--repeats N]

Each run copies the program folder into a fresh temporary folder and starts the executable with
QT_QPA_PLATFORM=offscreen, a temporary HOME and runtime folder, no sound server, and
VELLUMOR_HID_SOCKETS pointing at a folder where this script listens as the board: it answers the
simulated backend's hello line and counts the framed reports it receives. Two cases:

  playing  the shipped LED.ini (its messages play as soon as the board is found);
  idle     the same LED.ini with no messages: only the connection monitor's probe every 100 ms.

After a 3 s settling time the process's utime + stime (/proc/PID/stat) are read over S seconds
(default 60) and given as a share of one core, with VmRSS at the end and the reports per
second the board received. Medians over N runs (default 3).
"""
import argparse
import os
import re
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Board:
    """Listens on DIR/board.sock, says hello, counts 2-byte-length framed reports."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "board.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        self.reports = 0
        self.connections = 0
        self.wake_read, self.wake_write = os.pipe()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        sel = selectors.DefaultSelector()
        sel.register(self.listener, selectors.EVENT_READ, None)
        sel.register(self.wake_read, selectors.EVENT_READ, "wake")
        pending = {}
        while True:
            for key, _ in sel.select():
                if key.data == "wake":
                    return
                if key.fileobj is self.listener:
                    conn, _ = self.listener.accept()
                    conn.sendall(b"HID 1d34 0013 0100\n")
                    self.connections += 1
                    pending[conn] = b""
                    sel.register(conn, selectors.EVENT_READ, "conn")
                    continue
                conn = key.fileobj
                data = conn.recv(65536)
                if not data:
                    sel.unregister(conn)
                    conn.close()
                    pending.pop(conn, None)
                    continue
                buf = pending[conn] + data
                while len(buf) >= 2:
                    length = buf[0] | (buf[1] << 8)
                    if len(buf) < 2 + length:
                        break
                    buf = buf[2 + length:]
                    self.reports += 1
                pending[conn] = buf

    def close(self):
        os.write(self.wake_write, b"x")
        self.thread.join()
        self.listener.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def without_messages(ini_path):
    with open(ini_path, "rb") as f:
        text = f.read().decode("cp1252")
    head, sep, _ = text.partition("[MessageInformation]")
    if not sep:
        raise RuntimeError("no [MessageInformation] section in " + ini_path)
    text = head + "[MessageInformation]\r\nMessageTotalNumber=0\r\nMessageBrightness=1\r\n"
    with open(ini_path, "wb") as f:
        f.write(text.encode("cp1252"))


def run(program_folder, case, seconds):
    with tempfile.TemporaryDirectory(prefix="vellumor-cpu-", dir="/tmp") as workdir:
        folder = os.path.join(workdir, "Vellumor")
        shutil.copytree(program_folder, folder, symlinks=True)
        if case == "idle":
            without_messages(os.path.join(folder, "LED.ini"))
        sockets = os.path.join(workdir, "hid")
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "run")
        os.makedirs(sockets)
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        board = Board(sockets)
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "PULSE_SERVER": "unix:" + os.path.join(workdir, "no-sound-server"),
            "VELLUMOR_HID_SOCKETS": sockets,
        })
        process = subprocess.Popen([os.path.join(folder, "Vellumor")], env=env, cwd=workdir,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3.0)
            if process.poll() is not None:
                raise RuntimeError("the program ended with status %d" % process.returncode)
            cpu0, wall0, reports0 = cpu_seconds(process.pid), time.monotonic(), board.reports
            time.sleep(seconds)
            cpu1, wall1, reports1 = cpu_seconds(process.pid), time.monotonic(), board.reports
            return (100.0 * (cpu1 - cpu0) / (wall1 - wall0), rss_mb(process.pid),
                    (reports1 - reports0) / (wall1 - wall0), board.connections)
        finally:
            process.send_signal(signal.SIGKILL)
            process.wait()
            board.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder", nargs="?", default="build/Vellumor")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    for case in ("playing", "idle"):
        results = [run(args.program_folder, case, args.seconds) for _ in range(args.repeats)]
        shares = [r[0] for r in results]
        print("board present, %s: median %.3f %% of one core over %.0f s (runs: %s), "
              "resident %.1f MB, %.1f reports/s at the board, %d connection(s)"
              % (case, statistics.median(shares), args.seconds,
                 ", ".join("%.3f" % s for s in shares),
                 statistics.median(r[1] for r in results),
                 statistics.median(r[2] for r in results),
                 max(r[3] for r in results)))


if __name__ == "__main__":
    main()
