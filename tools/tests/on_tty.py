#!/usr/bin/env python3
"""Runs a command with its standard error on a pseudo-terminal, as a user's
terminal would be, and its standard output as given; writes what reached the
terminal to standard error and exits with the command's status."""
import os
import pty
import subprocess
import sys

master, slave = pty.openpty()
proc = subprocess.Popen(sys.argv[1:], stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the terminal closed with the command's end
        break
    if not chunk:
        break
    seen += chunk
proc.wait()
sys.stderr.buffer.write(seen)
sys.exit(proc.returncode)
