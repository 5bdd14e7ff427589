#!/usr/bin/env python3
"""Wakeups of the program, against a program idling on a 100 ms timer.

  idle_wakeups.py <program folder> --floor IDLE_TIMER [--seconds S] [--repeats N] [--headless]
                  [--cases absent,idle,100ms,0ms]

The program runs offscreen from a fresh copy of its folder with a simulated board (the listener
of scripts/board-cpu.py), or with `--headless` as `Vellumor --headless`. The cases:

  absent      no messages and no board (an empty socket folder): only the monitor's probe;
  idle        no messages (LED.ini emptied), board present: only the probe every 100 ms,
              so the whole process should wake as often as the floor;
  100ms       the shipped messages with every speed 100 ms, board present: the player's step
              and the probe;
  0ms         the shipped messages with every speed 0 and the preview hidden: the player thread
              never waits, and the GUI thread (the main thread) should still wake only for its
              own timer, as the floor's does.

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


def measure(command, env, cwd, seconds):
    process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(3.0)
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %d" % (command[0], process.returncode))
        before, t0 = switches(process.pid), time.monotonic()
        time.sleep(seconds)
        after, t1 = switches(process.pid), time.monotonic()
        return {name: (after[name] - before.get(name, 0)) / (t1 - t0) for name in after}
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


def run_pair(program_folder, floor, seconds, case, headless):
    with tempfile.TemporaryDirectory(prefix="vellumor-wakeups-", dir="/tmp") as workdir:
        folder = os.path.join(workdir, "Vellumor")
        shutil.copytree(program_folder, folder, symlinks=True)
        if case in ("idle", "absent"):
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
        try:
            command = [os.path.join(folder, "Vellumor")] + (["--headless"] if headless else [])
            program = measure(command, env, workdir, seconds)
            if board is not None and board.connections == 0:
                raise RuntimeError("the program never connected to the simulated board")
            base = measure([floor], env, workdir, seconds)
        finally:
            if board is not None:
                board.close()
        return program, base


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder")
    parser.add_argument("--floor", required=True, type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--cases", default="absent,idle,100ms,0ms")
    args = parser.parse_args()
    for case in args.cases.split(","):
        pairs = [run_pair(args.program_folder, args.floor, args.seconds, case, args.headless)
                 for _ in range(args.repeats)]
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


if __name__ == "__main__":
    main()
