#!/usr/bin/env python3
"""Wakeups of the program, against a program idling on a 100 ms timer.

  idle_wakeups.py <program folder> --floor IDLE_TIMER [--seconds S] [--repeats N] [--headless]
                  [--cases absent,idle,100ms,0ms,held,held-mqtt] [--before FOLDER]

The program runs offscreen from a fresh copy of its folder with a simulated board (the listener
of scripts/board-cpu.py), or with `--headless` as `Vellumor --headless`. The cases:

  absent      no messages and no board (an empty socket folder): only the monitor's probe;
  idle        no messages (LED.ini emptied), board present: only the probe every 100 ms,
              so the whole process should wake as often as the floor;
  100ms       the shipped messages with every speed 100 ms, board present: the player's step
              and the probe;
  0ms         the shipped messages with every speed 0 and the preview hidden: the player thread
              never waits, and the GUI thread (the main thread) should still wake only for its
              own timer, as the floor's does;
  held        no messages, board present, and a STABLE notification at the fastest speed held
              for an hour (`vellumorctl notify --effect stable --speed 8 --duration 3600`, sent
              1 s after the start): what holding a still picture costs beside `idle`;
  held-mqtt   the same with the MQTT bridge on, connected to a mosquitto broker of the run's own
              (/usr/sbin/mosquitto on 127.0.0.1): the bridge should not wake while the picture
              it publishes stays as it is.

For every case the process CPU (utime + stime) and the reports per second the board took are
given too. With --before, a second program folder (the build before a change) is measured in the
same turns.

A wakeup is a context switch (voluntary and involuntary, /proc/PID/task/*/status), counted over
S seconds after a 3 s settling time, per thread (the main thread apart, the others by name); the
floor (bench/app/IdleTimer.cpp, a Qt program with one 100 ms timer) is counted the same way, in
turn with the program. Reported: wakeups per second (medians of N runs) and the ratios.
"""
import argparse
import importlib.util
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "board_cpu", os.path.join(HERE, "..", "..", "scripts", "board-cpu.py"))
board_cpu = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(board_cpu)


def switches(pid):
    """Context switches so far: the main thread as "main", the others by name (added up)."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = "main" if int(tid) == pid else f.read().strip()
            total = 0
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            continue
        counts[name] = counts.get(name, 0) + total
    return counts


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure(command, env, cwd, seconds, after_start=None, board=None):
    """Wakeups per second by thread, plus "cpu%" and "reports/s" (at the board) entries."""
    process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        if after_start is not None:
            after_start()
        time.sleep(2.0)
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %d" % (command[0], process.returncode))
        before, t0 = switches(process.pid), time.monotonic()
        cpu0 = cpu_seconds(process.pid)
        reports0 = board.reports if board is not None else 0
        time.sleep(seconds)
        after, t1 = switches(process.pid), time.monotonic()
        cpu1 = cpu_seconds(process.pid)
        reports1 = board.reports if board is not None else 0
        result = {name: (after[name] - before.get(name, 0)) / (t1 - t0) for name in after}
        return result, {"cpu%": 100.0 * (cpu1 - cpu0) / (t1 - t0),
                        "reports/s": (reports1 - reports0) / (t1 - t0)}
    finally:
        process.send_signal(signal.SIGKILL)
        process.wait()


def at_speed(ini_path, ms):
    with open(ini_path, "rb") as f:
        text = f.read().decode("cp1252")
    for old, new in (("RollSpeed7=200", "RollSpeed7=%d" % ms),
                     ("RollSpeed6=300", "RollSpeed6=%d" % ms),
                     ("MessageRollSpeed1=200", "MessageRollSpeed1=%d" % ms),
                     ("MessageRollSpeed2=300", "MessageRollSpeed2=%d" % ms)):
        if old not in text:
            raise RuntimeError("LED.ini has no " + old)
        text = text.replace(old, new)
    with open(ini_path, "wb") as f:
        f.write(text.encode("cp1252"))


class Broker:
    """A mosquitto broker on a free port of 127.0.0.1, with Nagle's algorithm off."""

    def __init__(self, folder):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        conf = os.path.join(folder, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay true\n"
                    % self.port)
        self.process = subprocess.Popen(["/usr/sbin/mosquitto", "-c", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("mosquitto did not start")
                time.sleep(0.05)

    def close(self):
        self.process.terminate()
        self.process.wait()


def run_pair(program_folder, floor, seconds, case, headless):
    with tempfile.TemporaryDirectory(prefix="vellumor-wakeups-", dir="/tmp") as workdir:
        folder = os.path.join(workdir, "Vellumor")
        shutil.copytree(program_folder, folder, symlinks=True)
        if case in ("idle", "absent", "held", "held-mqtt"):
            board_cpu.without_messages(os.path.join(folder, "LED.ini"))
        else:
            at_speed(os.path.join(folder, "LED.ini"), 100 if case == "100ms" else 0)
        sockets = os.path.join(workdir, "hid")
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "run")
        os.makedirs(sockets)
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        board = board_cpu.Board(sockets) if case != "absent" else None
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "PULSE_SERVER": "unix:" + os.path.join(workdir, "no-sound-server"),
            "VELLUMOR_HID_SOCKETS": sockets,
        })
        broker = None
        if case == "held-mqtt":
            broker = Broker(workdir)
            conf = os.path.join(home, ".config", "vellumor")
            os.makedirs(conf)
            with open(os.path.join(conf, "vellumor.conf"), "w") as f:
                f.write("[mqtt]\nhost=127.0.0.1\nport=%d\ntopic_prefix=bench/board\n"
                        "discovery=no\n" % broker.port)
        hold = None
        if case in ("held", "held-mqtt"):
            def hold():
                subprocess.run([os.path.join(folder, "vellumorctl"), "notify", "@@@", "--effect",
                                "stable", "--speed", "8", "--duration", "3600"], env=env,
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            command = [os.path.join(folder, "Vellumor")] + (["--headless"] if headless else [])
            program, extra = measure(command, env, workdir, seconds, hold, board)
            if board is not None and board.connections == 0:
                raise RuntimeError("the program never connected to the simulated board")
            base, _ = measure([floor], env, workdir, seconds)
        finally:
            if board is not None:
                board.close()
            if broker is not None:
                broker.close()
        return program, base, extra


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder")
    parser.add_argument("--floor", required=True, type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--cases", default="absent,idle,100ms,0ms")
    parser.add_argument("--before", help="the program folder of the build before a change")
    args = parser.parse_args()
    folders = [("before", args.before), ("after", args.program_folder)] if args.before else [
        ("", args.program_folder)]
    for case in args.cases.split(","):
        runs = {label: [] for label, _ in folders}
        for _ in range(args.repeats):
            for label, folder in folders:
                runs[label].append(run_pair(folder, args.floor, args.seconds, case,
                                            args.headless))
        for label, _ in folders:
            report(label + (": " if label else "") + case, runs[label])


def report(case, triples):
    pairs = [(p, b) for p, b, _ in triples]
    cpu = [e["cpu%"] for _, _, e in triples]
    reports = [e["reports/s"] for _, _, e in triples]
    program = [sum(p.values()) for p, _ in pairs]
    main_thread = [p.get("main", 0.0) for p, _ in pairs]
    floor = [sum(b.values()) for _, b in pairs]
    floor_main = [b.get("main", 0.0) for _, b in pairs]
    names = sorted(set().union(*(p.keys() for p, _ in pairs)))
    print("%s: %.1f wakeups/s in all (runs: %s)"
          % (case, statistics.median(program), ", ".join("%.1f" % v for v in program)))
    for name in names:
        print("  thread %-16s %.1f/s"
              % (name, statistics.median(p.get(name, 0.0) for p, _ in pairs)))
    print("  floor, a Qt program on a 100 ms timer: %.1f wakeups/s in all, main thread %.1f/s"
          % (statistics.median(floor), statistics.median(floor_main)))
    print("  against the floor: whole process %.2f, main thread %.2f"
          % (statistics.median(program) / statistics.median(floor),
             statistics.median(main_thread) / statistics.median(floor_main)))
    print("  process CPU %.3f %% of a core (runs: %s); reports at the board %.1f/s"
          % (statistics.median(cpu), ", ".join("%.3f" % v for v in cpu),
             statistics.median(reports)))


if __name__ == "__main__":
    main()
