#!/usr/bin/env python3
"""Whole-program measurements of the shell, offscreen.

  shell_bench.py <program folder> [--floor MINIMAL_WINDOW] [--before FOLDER] [--runs N]
                 [--idle-seconds S] [--start-only]

Each run copies the program folder into a fresh temporary folder and starts the executable with
QT_QPA_PLATFORM=offscreen, a temporary HOME and XDG_RUNTIME_DIR and VELLUMOR_FIRST_PAINT_FILE,
through which the program writes the monotonic time at which its first paint of the main window
completed. Reported, as medians:

  launch to first painted main window (ms), over N runs; with --floor, the same for the minimal
  Qt program that paints one 420 x 512 window (bench/app/MinimalWindow.cpp), started in turn
  with the program under the same environment, and the ratio of the two medians;
  with --before, the same first paints of a second program folder (the build before a change),
  started in the same turns, so that before, after and the floor see the same load;
  resident memory (VmRSS) 3 s after the start, over the same runs;
  CPU share of one core while idle with the board absent (the 100 ms connection monitor and the
  tray update only), measured from /proc/<pid>/stat over S seconds, for the simulated-board
  backend with an empty socket folder and for the system's HID stack (hidapi).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start(program_folder, workdir, extra_env, executable=None):
    folder = os.path.join(workdir, "Vellumor")
    shutil.copytree(program_folder, folder, symlinks=True)
    if executable is None:
        executable = os.path.join(folder, "Vellumor")
    home = os.path.join(workdir, "home")
    runtime = os.path.join(workdir, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "VELLUMOR_FIRST_PAINT_FILE": os.path.join(workdir, "first-paint"),
        "PULSE_SERVER": "unix:" + os.path.join(workdir, "no-sound-server"),
    })
    env.pop("VELLUMOR_HID_SOCKETS", None)
    env.update(extra_env)
    launched = time.monotonic()
    process = subprocess.Popen([executable], env=env, cwd=workdir,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, launched


def wait_first_paint(workdir, timeout=20.0, lines=1):
    """The monotonic times the program wrote: its first paint, then (lines=2) its first paint
    with the text fields made (the floor writes only the first)."""
    path = os.path.join(workdir, "first-paint")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                text = f.read().split()
            if len(text) >= lines:
                return [float(t) for t in text[:lines]]
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.001)
    raise RuntimeError("no first paint within %.0f s" % timeout)


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def stop(process):
    process.send_signal(signal.SIGKILL)
    process.wait()


def first_paint_ms(program_folder, executable=None, settle=0.5):
    """One start: launch to first paint (ms), to the first paint with the text fields (ms; the
    floor has none, so the same), and resident memory `settle` seconds later."""
    with tempfile.TemporaryDirectory(prefix="vellumor-bench-") as workdir:
        sockets = os.path.join(workdir, "sockets")
        os.makedirs(sockets)
        process, launched = start(program_folder, workdir, {"VELLUMOR_HID_SOCKETS": sockets},
                                  executable)
        try:
            painted = wait_first_paint(workdir, lines=1 if executable else 2)
            time.sleep(settle)
            return ((painted[0] - launched) * 1000.0, (painted[-1] - launched) * 1000.0,
                    rss_mb(process.pid))
        finally:
            stop(process)


def measure_start(program_folder, runs, floor=None, before=None, before_ms=None):
    """The program and, when given, the floor (and the program folder `before`, whose first
    paints go to `before_ms`), started in turn so that all see the same load."""
    launch_ms, complete_ms, memory, floor_ms = [], [], [], []
    for _ in range(runs):
        if floor:
            floor_ms.append(first_paint_ms(program_folder, floor, settle=0.0)[0])
        if before:
            before_ms.append(first_paint_ms(before, settle=0.0)[0])
        ms, complete, rss = first_paint_ms(program_folder, settle=3.0)
        launch_ms.append(ms)
        complete_ms.append(complete)
        memory.append(rss)
    return launch_ms, complete_ms, memory, floor_ms


def measure_idle(program_folder, seconds, backend):
    with tempfile.TemporaryDirectory(prefix="vellumor-bench-") as workdir:
        extra = {}
        if backend == "simulated":
            sockets = os.path.join(workdir, "sockets")
            os.makedirs(sockets)
            extra["VELLUMOR_HID_SOCKETS"] = sockets
        process, _ = start(program_folder, workdir, extra)
        try:
            wait_first_paint(workdir)
            time.sleep(2.0)  # past the start-up work
            cpu0, wall0 = cpu_seconds(process.pid), time.monotonic()
            time.sleep(seconds)
            cpu1, wall1 = cpu_seconds(process.pid), time.monotonic()
            return 100.0 * (cpu1 - cpu0) / (wall1 - wall0), rss_mb(process.pid)
        finally:
            stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--idle-repeats", type=int, default=3)
    parser.add_argument("--floor", type=os.path.abspath,
                        help="the minimal Qt window program (vellumor_minimal_window)")
    parser.add_argument("--before", help="the program folder of the build before a change")
    parser.add_argument("--start-only", action="store_true", help="skip the idle measurements")
    args = parser.parse_args()

    before_ms = []
    launch_ms, complete_ms, memory, floor_ms = measure_start(args.program_folder, args.runs,
                                                             args.floor, args.before, before_ms)
    print("launch to first painted main window: median %.1f ms (min %.1f, max %.1f, %d runs)"
          % (statistics.median(launch_ms), min(launch_ms), max(launch_ms), len(launch_ms)))
    print("launch to the first paint with the text fields: median %.1f ms (min %.1f, max %.1f)"
          % (statistics.median(complete_ms), min(complete_ms), max(complete_ms)))
    if floor_ms:
        print("floor, minimal Qt window, same runs in turn: median %.1f ms (min %.1f, max %.1f)"
              % (statistics.median(floor_ms), min(floor_ms), max(floor_ms)))
        print("first paint against the floor: %.2f (goal at most 1.50)"
              % (statistics.median(launch_ms) / statistics.median(floor_ms)))
        print("first paint with the text fields against the floor: %.2f"
              % (statistics.median(complete_ms) / statistics.median(floor_ms)))
        if before_ms:
            print("before: launch to first painted main window: median %.1f ms (min %.1f, "
                  "max %.1f), %.2f x the floor"
                  % (statistics.median(before_ms), min(before_ms), max(before_ms),
                     statistics.median(before_ms) / statistics.median(floor_ms)))
    print("resident memory 3 s after start: median %.1f MB (max %.1f)"
          % (statistics.median(memory), max(memory)))
    if args.start_only:
        return
    for backend in ("simulated", "hidapi"):
        shares, sizes = [], []
        for _ in range(args.idle_repeats):
            share, size = measure_idle(args.program_folder, args.idle_seconds, backend)
            shares.append(share)
            sizes.append(size)
        print("idle, board absent, %s backend: median %.3f %% of one core over %.0f s "
              "(runs: %s), resident %.1f MB"
              % (backend, statistics.median(shares), args.idle_seconds,
                 ", ".join("%.3f" % s for s in shares), statistics.median(sizes)))


if __name__ == "__main__":
    main()
