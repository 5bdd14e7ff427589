#!/usr/bin/env python3
"""Start-up of the headless programs against a bare QtCore service, in turn in one run.

  headless_start.py <program folder> [--before FOLDER] --floor HEADLESS_FLOOR [--runs N]

Each start copies the program folder into a fresh temporary folder (temporary HOME and
XDG_RUNTIME_DIR, an empty simulated-board folder, so the board is absent) and launches it with
NOTIFY_SOCKET naming a datagram socket the script listens on. Reported, as medians over N runs:
launch to the arrival of READY=1 (ms), resident memory (VmRSS) 0.5 s later, and the shared
libraries mapped then, for `Vellumor --headless`, `vellumord` and the floor
(bench/app/HeadlessFloor.cpp: a QCoreApplication that binds a Unix socket and says READY=1),
started in turn so that all see the same load. With --before, a second program folder (the
build before a change) is started in the same turns.
"""
import argparse
import importlib.util
import os
import select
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


def libraries(pid):
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in os.path.basename(path):
                names.add(path)
    return len(names)


def one_start(folder, arguments, executable_name=None, floor=None):
    with tempfile.TemporaryDirectory(prefix="vellumor-headless-") as workdir:
        copy = os.path.join(workdir, "Vellumor")
        if floor is None:
            shutil.copytree(folder, copy, symlinks=True)
            command = [os.path.join(copy, executable_name)] + arguments
        else:
            command = [floor]
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "run")
        sockets = os.path.join(workdir, "sockets")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        os.makedirs(sockets)
        notify_path = os.path.join(workdir, "notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(notify_path)
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"):
            env.pop(name, None)
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "VELLUMOR_HID_SOCKETS": sockets,
            "NOTIFY_SOCKET": notify_path,
            "PULSE_SERVER": "unix:" + os.path.join(workdir, "no-sound-server"),
        })
        launched = time.monotonic()
        process = subprocess.Popen(command, env=env, cwd=workdir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = launched + 20.0
            ready = None
            while ready is None:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([listener], [], [], left)[0]:
                    raise RuntimeError("no READY=1 from %s" % " ".join(command))
                data = listener.recv(4096)
                if b"READY=1" in data.split(b"\n"):
                    ready = time.monotonic()
            time.sleep(0.5)
            return (ready - launched) * 1000.0, board_cpu.rss_mb(process.pid), libraries(process.pid)
        finally:
            process.send_signal(signal.SIGKILL)
            process.wait()
            listener.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_folder")
    parser.add_argument("--before", help="the program folder of the build before a change")
    parser.add_argument("--floor", required=True, type=os.path.abspath)
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()

    cases = [("floor: QCoreApplication binding a socket", None, None, [])]
    for label, folder in (("before", args.before), ("after", args.program_folder)):
        if folder is None:
            continue
        prefix = label + ": " if args.before else ""
        cases.append((prefix + "Vellumor --headless", folder, "Vellumor", ["--headless"]))
        cases.append((prefix + "vellumord", folder, "vellumord", []))
    results = {case[0]: [] for case in cases}
    for _ in range(args.runs):
        for label, folder, name, arguments in cases:
            if folder is None:
                results[label].append(one_start(None, [], floor=args.floor))
            else:
                results[label].append(one_start(folder, arguments, name))
    floor_ms = statistics.median(r[0] for r in results[cases[0][0]])
    floor_mb = statistics.median(r[1] for r in results[cases[0][0]])
    print("%-40s %10s %8s %10s %8s %10s" % ("", "READY=1", "ratio", "resident", "ratio",
                                            "libraries"))
    for label, *_ in cases:
        times = [r[0] for r in results[label]]
        memory = [r[1] for r in results[label]]
        libs = [r[2] for r in results[label]]
        print("%-40s %7.2f ms %8.2f %7.1f MB %8.2f %10d   (%d runs, %.2f to %.2f ms)"
              % (label, statistics.median(times), statistics.median(times) / floor_ms,
                 statistics.median(memory), statistics.median(memory) / floor_mb,
                 statistics.median(libs), len(times), min(times), max(times)))


if __name__ == "__main__":
    main()
