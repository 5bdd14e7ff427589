#!/usr/bin/env python3
"""Runs a command under the limits the system unit sets through the kernel, without systemd.

    scripts/unit-sandbox.py PROGRAM [ARGUMENTS...]

What packaging/systemd/vellumor.system.service.in asks of systemd and a process can ask of the
kernel itself: SystemCallFilter=@system-service (every other system call fails with EPERM, as
SystemCallErrorNumber=EPERM says), NoNewPrivileges=yes, MemoryDenyWriteExecute=yes (as
PR_SET_MDWE, which is stricter still) and UMask=0077. The package test runs the headless program
under it, so a change that needs more (a new system call, memory both writable and executable)
shows there and not on a user's board. Exits 125 without running anything when the kernel or
libseccomp cannot do it.
"""
import ctypes
import os
import subprocess
import sys

PR_SET_NO_NEW_PRIVS = 38
PR_SET_MDWE = 65
PR_MDWE_REFUSE_EXEC_GAIN = 1
SCMP_ACT_ALLOW = 0x7FFF0000
SCMP_ACT_ERRNO_EPERM = 0x00050000 | 1


def unavailable(why):
    sys.stderr.write(f"unit-sandbox: {why}\n")
    sys.exit(125)


def system_calls(group):
    """The system calls of a systemd group, its nested groups expanded."""
    listing = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True,
                             text=True, check=True).stdout
    groups, current = {}, None
    for line in listing.splitlines():
        if line.startswith("@"):
            current = line.strip()
            groups[current] = []
        elif current and line.strip() and not line.strip().startswith("#"):
            groups[current].append(line.strip())

    def expand(name, seen):
        calls = set()
        for entry in groups.get(name, []):
            if entry.startswith("@"):
                if entry not in seen:
                    calls |= expand(entry, seen | {entry})
            else:
                calls.add(entry)
        return calls

    return expand(group, {group})


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    try:
        seccomp = ctypes.CDLL("libseccomp.so.2")
        allowed = system_calls("@system-service")
    except (OSError, subprocess.CalledProcessError, FileNotFoundError) as error:
        unavailable(f"no libseccomp or systemd-analyze: {error}")
    libc = ctypes.CDLL(None, use_errno=True)
    seccomp.seccomp_init.restype = ctypes.c_void_p
    seccomp.seccomp_init.argtypes = [ctypes.c_uint32]
    seccomp.seccomp_rule_add.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int,
                                         ctypes.c_uint]
    seccomp.seccomp_load.argtypes = [ctypes.c_void_p]
    seccomp.seccomp_syscall_resolve_name.argtypes = [ctypes.c_char_p]
    context = seccomp.seccomp_init(SCMP_ACT_ERRNO_EPERM)
    if not context:
        unavailable("seccomp_init failed")
    for name in sorted(allowed):
        number = seccomp.seccomp_syscall_resolve_name(name.encode())
        if number >= 0:
            seccomp.seccomp_rule_add(context, SCMP_ACT_ALLOW, number, 0)
    os.umask(0o077)
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        unavailable("PR_SET_NO_NEW_PRIVS failed")
    if libc.prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0:
        unavailable("this kernel cannot refuse memory both writable and executable (PR_SET_MDWE)")
    if seccomp.seccomp_load(context) != 0:
        unavailable("seccomp_load failed")
    os.execv(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
