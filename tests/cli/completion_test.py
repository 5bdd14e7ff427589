#!/usr/bin/env python3
"""The shell completions of vellumorctl, asked in a real interactive shell on a terminal.

    completion_test.py bash|zsh|fish VELLUMORCTL COMPLETION_FILE

bash and zsh run interactively on a pseudo-terminal and are asked as a user asks them, by a key
(bash: readline's possible-completions; zsh: Tab, its matches logged by a wrapped compadd); fish
answers `complete -C LINE`, which is what its own Tab runs.

The expected words come from vellumorctl's own --help, so the completion cannot drift from the
program: every command of `vellumorctl --help`, every option of `vellumorctl COMMAND --help`,
the mqtt keys of `vellumorctl mqtt --help`. File names are offered only where a file goes.
"""
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

SKIP = 77


def run(ctl, *args):
    out = subprocess.run([ctl, *args], capture_output=True, text=True, timeout=20)
    if out.returncode != 0:
        raise SystemExit(f"vellumorctl {' '.join(args)} exited {out.returncode}: {out.stderr}")
    return out.stdout


def usage_words(ctl):
    """(commands, global options, {command: options}, mqtt keys) from vellumorctl's help."""
    overview = run(ctl, "--help")
    commands = []
    block = overview.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    for line in block.splitlines():
        head = line.strip().split("  ", 1)[0]
        for name in re.findall(r"^[a-z]+(?:, [a-z]+)*", head)[0].split(", "):
            commands.append(name)
    globals_ = set(re.findall(r"--[a-z][a-z-]*", overview.split("Commands:")[0]))
    options = {}
    for command in commands:
        if command == "help":
            continue
        text = run(ctl, command, "--help")
        found = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text)) | {"--help"}
        options[command] = found
    mqtt = run(ctl, "mqtt", "--help")
    keys = re.search(r"^keys:(.*)$", mqtt, re.M).group(1).split()
    return commands + ["help"], globals_, options, keys


class Shell:
    """An interactive shell on a pseudo-terminal, wide enough that a list fits one line."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 2000, 0, 0))
        self.buffer = b""

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while True:
            match = regex.search(self.buffer)
            if match:
                got = self.buffer[: match.end()]
                self.buffer = self.buffer[match.end():]
                return got.decode(errors="replace")
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"no {pattern!r} from the shell; it wrote {self.buffer!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.buffer += os.read(self.fd, 65536)
                except OSError:
                    raise SystemExit(f"the shell ended; it wrote {self.buffer!r}")

    def read_quiet(self, quiet=0.4, timeout=10):
        """Everything the shell writes until it has been silent for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        got = self.buffer
        self.buffer = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                break
            try:
                got += os.read(self.fd, 65536)
            except OSError:
                break
        return got.decode(errors="replace")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)


def bash_shell(completion, work):
    """bash -i with bash-completion loaded as a user has it, finding the completion by name."""
    user_dir = os.path.join(work, "user-completions")
    os.makedirs(os.path.join(user_dir, "completions"))
    os.symlink(os.path.abspath(completion), os.path.join(user_dir, "completions", "vellumorctl"))
    rc = os.path.join(work, "bashrc")
    with open(rc, "w") as f:
        f.write("[ -r /usr/share/bash-completion/bash_completion ] && "
                ". /usr/share/bash-completion/bash_completion\n"
                "declare -F _completion_loader >/dev/null || . %s\n"
                "bind 'set completion-query-items 100000'\n"
                "bind 'set page-completions off'\n"
                "bind 'set bell-style none'\n"
                # Keys are taken in order, so a mark asked for after the listing comes only once
                # the completion has run, however long a loaded machine makes it take.
                "vellumor_done=0\n"
                "bind -x '\"\\C-xd\": printf \"@@completed %%d@@\\n\" $((++vellumor_done))'\n"
                "PS1='@@> '\n" % completion)
    env = {"HOME": work, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb",
           "BASH_COMPLETION_USER_DIR": user_dir, "INPUTRC": "/dev/null", "LANG": "C.UTF-8"}
    shell = Shell(["bash", "--noprofile", "--rcfile", rc, "-i"], env, os.path.join(work, "cwd"))
    shell.read_until(rb"@@> ")
    return shell


def bash_complete(shell, line):
    """The words bash lists for `line` (ESC ? is readline's possible-completions)."""
    shell.completed = getattr(shell, "completed", 0) + 1
    shell.send(line + "\x1b?\x18d")
    got = shell.read_until(rb"@@completed %d@@" % shell.completed, timeout=60)
    got = "\n".join(l for l in got.split("\n") if "@@completed" not in l)
    shell.send("\x15")  # Ctrl+U: an empty line again
    shell.read_quiet(0.2)
    # The line as typed, the list below it, and the prompt with the line drawn again; nothing
    # at all when there is nothing to offer.
    if "@@> " not in got or "\n" not in got:
        return set()
    listed = got.split("\n", 1)[1].rsplit("@@> ", 1)[0]
    return set(listed.split())


def zsh_shell(completion, work):
    """zsh -i with compinit finding the completion by its name on $fpath."""
    functions = os.path.join(work, "zsh-functions")
    os.makedirs(functions)
    os.symlink(os.path.abspath(completion), os.path.join(functions, "_vellumorctl"))
    log = os.path.join(work, "zsh-matches")
    with open(os.path.join(work, ".zshrc"), "w") as f:
        f.write(f"fpath=({functions} $fpath)\n"
                "autoload -Uz compinit && compinit -u -D\n"
                "bindkey -e\n"
                "setopt no_beep\n"
                "PS1='@@> '\n"
                # Keys are taken in order, so a mark asked for after the Tab comes only once the
                # completion has run, however long a loaded machine makes it take.
                "vellumor_done=0\n"
                "vellumor-done() { (( ++vellumor_done )); zle -M \"@@completed $vellumor_done@@\" }\n"
                "zle -N vellumor-done\n"
                "bindkey '^Xd' vellumor-done\n"
                # Every match offered, as the completion system adds it; the calls that only
                # ask (-O, -A, -D) add nothing and are passed through.
                "compadd() {\n"
                "  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"$@\"; return; fi\n"
                "  local -a hits\n"
                "  builtin compadd -A hits \"$@\"\n"
                f"  (( $#hits )) && print -rl -- $hits >> {log}\n"
                "  builtin compadd \"$@\"\n"
                "}\n")
    env = {"HOME": work, "ZDOTDIR": work, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "TERM": "dumb", "LANG": "C.UTF-8"}
    shell = Shell(["zsh", "-i"], env, os.path.join(work, "cwd"))
    shell.read_until(rb"@@> ", timeout=30)
    shell.log = log
    return shell


def zsh_complete(shell, line):
    open(shell.log, "w").close()
    shell.completed = getattr(shell, "completed", 0) + 1
    shell.send(line + "\t\x18d")
    shell.read_until(rb"@@completed %d@@" % shell.completed, timeout=60)
    shell.read_quiet(0.2)
    shell.send("\x15")  # Ctrl+U (kill-whole-line): an empty line again
    shell.read_quiet(0.2)
    with open(shell.log) as f:
        words = {w.rstrip("/") for w in f.read().split()}
    return {w for w in words if not (line.endswith(" ") and w.startswith("-"))}


def fish_complete(completion, cwd, line):
    out = subprocess.run(["fish", "--no-config", "-c", f"source {completion}; complete -C {line!r}"],
                         capture_output=True, text=True, timeout=30, cwd=cwd)
    words = {w.split("\t", 1)[0] for w in out.stdout.splitlines() if w}
    token = line.rsplit(" ", 1)[-1]
    if "=" in token:  # fish offers the whole token, KEY=VALUE
        words = {w.split("=", 1)[1] for w in words}
    return words


def check(cases, complete):
    faults = []
    for line, expected in cases:
        got = complete(line)
        if got != set(expected):
            faults.append(f"{line!r}: got {sorted(got)}, want {sorted(expected)}"
                          f" (missing {sorted(set(expected) - got)}, extra {sorted(got - set(expected))})")
    return faults


def main():
    shell_name, ctl, completion = sys.argv[1:4]
    if shutil.which(shell_name) is None:
        print(f"{shell_name} is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    commands, globals_, options, keys = usage_words(ctl)
    directions = ["left", "right", "up", "down", "stable"]
    rows = [str(n) for n in range(1, 9)]
    work = tempfile.mkdtemp(prefix="vellumorctl-completion-")
    cwd = os.path.join(work, "cwd")
    os.makedirs(os.path.join(cwd, "pictures"))
    for name in ("bell.wav", "logo.png"):
        open(os.path.join(cwd, name), "w").close()
    files = ["bell.wav", "logo.png", "pictures/"]
    os.environ["PATH"] = os.path.dirname(os.path.abspath(ctl)) + os.pathsep + os.environ["PATH"]

    cases = [
        ("vellumorctl ", commands + sorted(globals_)),
        ("vellumorctl --json ", commands + sorted(globals_)),
        ("vellumorctl --socket /tmp/x.sock st", [c for c in commands if c.startswith("st")]),
        ("vellumorctl notify Hi --effect ", directions),
        ("vellumorctl picture logo.png --effect ", directions),
        ("vellumorctl message 2 set --direction ", directions),
        ("vellumorctl message 2 set --flash ", ["on", "off"]),
        ("vellumorctl message ", rows),
        ("vellumorctl message 3 ", ["set"]),
        ("vellumorctl add ", ["text", "pictures"]),
        ("vellumorctl swap 1 ", rows),
        ("vellumorctl brightness ", ["low", "middle", "high"]),
        ("vellumorctl help ", commands),
        ("vellumorctl mqtt ", ["show", "set", "unset", "remove", "--help"]),
        ("vellumorctl mqtt set ", [k + "=" for k in keys]),
        ("vellumorctl mqtt set host=broker tls=", ["yes", "no"]),
        ("vellumorctl mqtt unset ", keys),
        # Files where a file goes, and only there.
        ("vellumorctl notify Hi --sound ", files),
        ("vellumorctl picture ", files),
        ("vellumorctl add pictures --picture ", files),
        ("vellumorctl add pictures --picture logo.png=", files),
        ("vellumorctl message 1 set --voice ", files),
        ("vellumorctl mqtt set ca_file=", files),
        ("vellumorctl --socket ", files),
        ("vellumorctl notify ", []),
        ("vellumorctl notify Hi --key ", []),
        ("vellumorctl notify Hi --repeat ", []),
        ("vellumorctl mqtt set host=", []),
        ("vellumorctl message 1 set --text ", []),
        ("vellumorctl brightness low ", []),
    ]
    # Every option of every command, as its --help gives them (--json is taken after any command).
    for command, opts in options.items():
        if command == "mqtt":
            continue
        cases.append((f"vellumorctl {command} --", sorted(opts | {"--json"})))

    completion = os.path.abspath(completion)
    shell = None
    try:
        if shell_name == "bash":
            shell = bash_shell(completion, work)
            faults = check(cases, lambda line: bash_complete(shell, line))
        else:
            # FILE=WAV after --picture is split by readline alone; zsh and fish take the word whole.
            cases = [(l, e) for l, e in cases if not l.endswith("=") or "mqtt" in l]
            # Both offer options once a '-' is typed (zsh also after the last argument).
            cases = [(l, [w for w in e if not (l.endswith(" ") and w.startswith("-"))])
                     for l, e in cases]
            if shell_name == "zsh":
                shell = zsh_shell(completion, work)
                # zsh adds a folder's slash and the key's '=' as suffixes, not as part of the match.
                cases = [(l, [w.rstrip("/=") for w in e]) for l, e in cases]
                faults = check(cases, lambda line: zsh_complete(shell, line))
            else:
                faults = check(cases, lambda line: fish_complete(completion, cwd, line))
    finally:
        if shell is not None:
            shell.close()
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAULT", fault)
    print(f"{len(cases) - len(faults)} of {len(cases)} lines complete as vellumorctl takes them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
