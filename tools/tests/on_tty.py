#!/usr/bin/env python3
"""Runs a command with its standard error on a pseudo-terminal, as a user's
terminal would be, and its standard output as given; writes what reached the
terminal to standard error and exits with the command's status.

  on_tty.py [--cols N] [--stdout] COMMAND...

--cols N gives the terminal N columns (the pseudo-terminal's own size
otherwise); --stdout puts standard output on a terminal of its own as well,
whose bytes are written to standard output."""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios

args = sys.argv[1:]
cols = 0
stdout_too = False
while args and args[0].startswith("--"):
    if args[0] == "--cols":
        cols = int(args[1])
        args = args[2:]
    elif args[0] == "--stdout":
        stdout_too = True
        args = args[1:]
    else:
        break


def terminal():
    master, slave = pty.openpty()
    if cols:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
    return master, slave


err_master, err_slave = terminal()
out_master = out_slave = None
if stdout_too:
    out_master, out_slave = terminal()
proc = subprocess.Popen(args, stderr=err_slave, stdout=out_slave)
os.close(err_slave)
if out_slave is not None:
    os.close(out_slave)
seen = {err_master: b"", out_master: b""}
open_fds = [fd for fd in (err_master, out_master) if fd is not None]
while open_fds:
    ready, _, _ = select.select(open_fds, [], [])
    for fd in ready:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal closed with the command's end
            chunk = b""
        if not chunk:
            open_fds.remove(fd)
        else:
            seen[fd] += chunk
proc.wait()
if out_master is not None:
    sys.stdout.buffer.write(seen[out_master])
sys.stderr.buffer.write(seen[err_master])
sys.exit(proc.returncode)
