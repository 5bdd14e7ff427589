#!/usr/bin/env python3
"""The program killed (SIGKILL) in the middle of saves, again and again: every time, what the
next start finds must be consistent.

  kill_run.py <program folder> [--kills N] [--media-mb M] [--files F] [--seed S] [--keep]

Each round writes its media (F files, M megabytes in all, of data: no holes; every other file
keeps the bytes it had in the round before, as a Send that names the same files again does, so
that a save both copies and finds files Resource/ already holds), resets LED.ini
to name them where they are, starts the real program offscreen with a simulated board present,
so that its automatic apply saves (copies the files Resource/ lacks into TempResource, replaces
LED.ini, moves the copies into Resource/), and kills it at a random moment of that save (uniform
over the save's length as measured in an uninterrupted calibration round; every fourth round
right after LED.ini was replaced, the narrow phase of the commit). Then it starts the program again
without a board (nothing is saved), which recovers the staging folder before its window appears,
ends it and checks:

  - no TempResource/ and no LED.ini.new is left;
  - LED.ini is either the old file byte for byte or a whole new one (it has every key of all
    eight rows);
  - when it is the new one, every "Resource\\..." path it names is in Resource/ with exactly the
    bytes of the medium of this round (never a half copy, never an older round's copy).

Prints one line per round and a summary (rounds, kills before the rename of LED.ini, after it,
after the commit, and failures); exit status 1 when any round was inconsistent.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HELLO = b"HID 1d34 0013 0100\n"


class Board:
    """A simulated board: answers every connection with its line and drains what it gets."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, "board.sock")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        self.server.settimeout(0.2)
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
            threading.Thread(target=self._drain, args=(connection,), daemon=True).start()

    @staticmethod
    def _drain(connection):
        try:
            while connection.recv(65536):
                pass
        except OSError:
            pass
        connection.close()

    def close(self):
        self.stopping = True
        self.thread.join()
        self.server.close()
        os.unlink(self.path)


def environment(work, sockets):
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "HOME": os.path.join(work, "home"),
        "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "XDG_CONFIG_HOME": os.path.join(work, "home", ".config"),
        "PULSE_SERVER": "unix:" + os.path.join(work, "no-sound-server"),
        "VELLUMOR_HID_SOCKETS": sockets,
        "VELLUMOR_FIRST_PAINT_FILE": os.path.join(work, "first-paint"),
        "VELLUMOR_PROMPT_LOG": os.path.join(work, "prompts.log"),
    })
    return env


def start(folder, env):
    return subprocess.Popen([os.path.join(folder, "Vellumor"), "minimize"], env=env, cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def wait_for(condition, timeout, step=0.001):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return False


def write_media(media, files, total_mb, round_number):
    """Writes the round's media; returns {stored key: (path, sha256)}."""
    size = max(1, total_mb * 1024 * 1024 // files)
    named = {}
    for i in range(files):
        path = os.path.join(media, "voice%d.wav" % (i + 1))
        # 64 kB, unique per round for the even files, the same in every round for the odd ones.
        seed = round_number if i % 2 == 0 else 0
        block = hashlib.sha256(b"%d/%d" % (seed, i)).digest() * 2048
        digest = hashlib.sha256()
        with open(path, "wb") as f:
            left = size
            while left > 0:
                piece = block[:min(left, len(block))]
                f.write(piece)
                digest.update(piece)
                left -= len(piece)
        named["TextMessageVoiceFile%d" % (i + 1)] = (path, digest.hexdigest())
    return named


def settings_text(tuning, named):
    lines = ["[MessageInformation]", "MessageTotalNumber=%d" % len(named), "MessageBrightness=1"]
    for row, key in enumerate(sorted(named), start=1):
        lines += ["MessageRay%d=0" % row, "MessageRollSpeed%d=200" % row, "MessageRollDirection%d=LEFT" % row,
                  "MessageType%d=TEXT" % row, "TextMessageContent%d=Round" % row,
                  "TextMessageVoiceFile%d=%s" % (row, named["TextMessageVoiceFile%d" % row][0])]
    return tuning + "\r\n".join(lines) + "\r\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def check(folder, old_settings, named):
    """Returns (state, problems): state is "old" or "new"."""
    problems = []
    if os.path.lexists(os.path.join(folder, "TempResource")):
        problems.append("TempResource left after the start")
    if os.path.lexists(os.path.join(folder, "LED.ini.new")):
        problems.append("LED.ini.new left")
    settings = read(os.path.join(folder, "LED.ini"))
    if settings == old_settings:
        return "old", problems
    text = settings.decode("latin-1")
    values = {}
    for line in text.replace("\r\n", "\n").split("\n"):
        if "=" in line:
            key, _, value = line.partition("=")
            values[key.strip()] = value.strip()
    # A whole new file has every key of all eight rows; the last one a save writes is this.
    if "BitmapMessage8_VoiceFile12" not in values or values.get("MessageTotalNumber") != str(len(named)):
        problems.append("LED.ini is neither the old file nor a whole new one:\n" + text)
    for key, (source, digest) in named.items():
        stored = values.get(key, "")
        if not stored.startswith("Resource\\"):
            problems.append("%s=%s names no copy" % (key, stored))
            continue
        copy = os.path.join(folder, "Resource", stored[len("Resource\\"):])
        if not os.path.isfile(copy):
            problems.append("%s names %s, which is missing" % (key, stored))
        elif sha256_of(copy) != digest:
            problems.append("%s names %s, whose bytes are not this round's" % (key, stored))
    return "new", problems


def rng_delay(code):
    """A negative kill time -d asks for a kill d - 1 ms after LED.ini was replaced."""
    return max(0.0, (-code - 1.0) / 1000.0)


def run_round(args, folder, work, env_board, env_none, tuning, round_number, kill_after):
    media = os.path.join(work, "media")
    named = write_media(media, args.files, args.media_mb, round_number)
    with open(os.path.join(folder, "LED.ini"), "wb") as f:
        f.write(settings_text(tuning, named).encode("latin-1"))
    old = read(os.path.join(folder, "LED.ini"))
    staging = os.path.join(folder, "TempResource")

    program = start(folder, env_board)
    began = wait_for(lambda: os.path.isdir(staging), 30)
    save_start = time.monotonic()
    moment = "no save seen"
    if began and kill_after is not None:
        if kill_after < 0:
            # The narrow phase between the rename of LED.ini and the end of the commit, aimed at.
            settings = os.path.join(folder, "LED.ini")
            inode = os.stat(settings).st_ino
            wait_for(lambda: os.stat(settings).st_ino != inode or not os.path.isdir(staging), 60, 0.0002)
            time.sleep(rng_delay(kill_after))
        else:
            wait_for(lambda: time.monotonic() - save_start >= kill_after, kill_after + 1)
        settings_replaced = read(os.path.join(folder, "LED.ini")) != old
        committed = not os.path.isdir(staging)
        kill(program)
        moment = "after the commit" if committed else "after the rename" if settings_replaced else "before the rename"
    elif began:
        wait_for(lambda: not os.path.isdir(staging), 120)
        duration = time.monotonic() - save_start
        kill(program)
        return duration, "calibration", []
    else:
        kill(program)

    # The next start, with no board: only the recovery runs, before the window.
    paint = os.path.join(work, "first-paint")
    if os.path.exists(paint):
        os.unlink(paint)
    second = start(folder, env_none)
    shown = wait_for(lambda: os.path.exists(paint) and os.path.getsize(paint) > 0, 30, 0.01)
    kill(second)
    state, problems = check(folder, old, named)
    if not shown:
        problems.append("the second start did not come up")
    if not began:
        problems.append("the save never began")
    return state, moment, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program_folder")
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--media-mb", type=int, default=551)
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    args.files = max(1, min(8, args.files))
    rng = random.Random(args.seed)

    work = tempfile.mkdtemp(prefix="vellumor-kill-run-")
    folder = os.path.join(work, "Vellumor")
    shutil.copytree(args.program_folder, folder, symlinks=True)
    for name in ("home", "run", "media"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    shipped = read(os.path.join(folder, "LED.ini")).decode("latin-1")
    tuning = shipped[:shipped.find("[MessageInformation]")] if "[MessageInformation]" in shipped else shipped
    board = Board(os.path.join(work, "sockets"))
    env_board = environment(work, board.folder)
    os.makedirs(os.path.join(work, "no-board"))
    env_none = environment(work, os.path.join(work, "no-board"))

    failures = 0
    moments = {"before the rename": 0, "after the rename": 0, "after the commit": 0, "no save seen": 0}
    try:
        duration, _, _ = run_round(args, folder, work, env_board, env_none, tuning, 0, None)
        print("calibration: a whole save of %d MB in %d files takes %.2f s" % (args.media_mb, args.files, duration))
        started = time.monotonic()
        for n in range(1, args.kills + 1):
            # Three rounds in four at a moment anywhere in the save (a little beyond its measured
            # length, since later saves may take longer), every fourth right after the rename.
            kill_after = -(1.0 + rng.uniform(0, 3)) if n % 4 == 0 else rng.uniform(0, 1.2 * duration)
            state, moment, problems = run_round(args, folder, work, env_board, env_none, tuning, n, kill_after)
            moments[moment] = moments.get(moment, 0) + 1
            failures += 1 if problems else 0
            when = ("%.3f s into the save" % kill_after if kill_after >= 0 else
                    "%.1f ms after LED.ini was replaced" % (rng_delay(kill_after) * 1000))
            print("round %3d: killed %s (%s): LED.ini %s, %s" %
                  (n, when, moment, state, "consistent" if not problems else "; ".join(problems)))
            sys.stdout.flush()
        print("%d kills in %.0f s: %d before LED.ini was replaced, %d after it, %d after the commit, "
              "%d without a save; %d inconsistent" %
              (args.kills, time.monotonic() - started, moments["before the rename"], moments["after the rename"],
               moments["after the commit"], moments["no save seen"], failures))
    finally:
        board.close()
        if args.keep:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures or moments["no save seen"] else 0


if __name__ == "__main__":
    sys.exit(main())
