#!/usr/bin/env python3
# A 16 MiB ZModem upload through the door (driver, storing, records) against
# lrzsz alone and the driver alone over a pty pair, side by side in one run.
# The caller's sz runs straight on the pty master, as a plain lrzsz user
# would run it.   REPS=9 python3 bench/transfer_upload.py BUILD   (BUILD2=another)
import os, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.dirname(__file__))
from door_common import wait_for
from transfer_common import random_file, pair, compare, door_at, door_end

reps = int(os.environ.get("REPS", "5"))
work = tempfile.mkdtemp(prefix="mvbench.")
src = random_file(work)
original = open(src, "rb").read()

# rz alone, or the driver alone, which runs rz.
def alone(driver):
    rdir = tempfile.mkdtemp(dir=work)
    receiver = [driver, "port", "1", "speed", "115200", "rz", os.path.join(rdir, "GOT.BIN")] if driver \
        else ["rz", "-q", "-b"]
    dt = pair(receiver, ["sz", "-q", "-b", src], rdir, work, None if driver else "master")
    got = [os.path.join(rdir, n) for n in os.listdir(rdir)]
    if len(got) != 1 or open(got[0], "rb").read() != original:
        raise RuntimeError("received file differs")
    subprocess.run(["rm", "-rf", rdir])
    return dt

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

compare(reps, alone, door_run)
subprocess.run(["rm", "-rf", work])
