#!/usr/bin/env python3
# A 16 MiB ZModem upload through the door (driver, storing, records) against
# lrzsz alone over a pty pair, side by side in one run. The caller's sz runs
# straight on the pty master in both, as a plain lrzsz user would run it.
#   python3 bench/transfer_upload.py BUILD        (BASELINE=OLD_BUILD beside it)
import os, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.dirname(__file__))
from door_common import wait_for
from transfer_common import random_file, bare_zmodem, compare, door_at, door_end

reps = int(os.environ.get("REPS", "5"))
work = tempfile.mkdtemp(prefix="mvbench.")
src = random_file(work)
original = open(src, "rb").read()

def door_run(build):
    board, p, m, s = door_at(build, [(b"]? ", b"U"), (b"Enter Name Of File: ", b"BIG.BIN\r"),
                                     (b"Line 1: ", b"\r"), (b"Line 2: ", b"\r"), (b"User Name: ", b"Mary\r"),
                                     (b"User Name: ", b"\r"), (b"PROTOCOL CHOICE", b"4")])
    wait_for(m, b"Start Your Upload!")
    t = time.monotonic()
    subprocess.run(["sz", "-q", "-b", src], stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    wait_for(m, b"MORVANTO MENU", 120)
    dt = time.monotonic() - t
    ok = open(os.path.join(board, "STORE", "1.MVN"), "rb").read() == original
    door_end(board, p, m, s)
    if not ok: raise RuntimeError("stored file differs")
    return dt

compare(reps, lambda: bare_zmodem(src, work), door_run)
subprocess.run(["rm", "-rf", work])
