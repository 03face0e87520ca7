#!/usr/bin/env python3
# A 16 MiB ZModem download through the door (staging, driver, records)
# against lrzsz alone and the driver alone over a pty pair, side by side in
# one run. The caller's rz runs straight on the pty master. The door's row is
# the transfer as the caller sees it, from his protocol choice until his rz
# has the whole file and has ended; the whole command, from his "y" (the
# staged copy is made before the protocol menu) to the moment the file's
# record is finished, is shown after the table.
#   REPS=9 python3 bench/transfer_download.py BUILD   (BUILD2=another)
import os, shutil, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.dirname(__file__))
from door_common import wait_for
from transfer_common import random_file, pair, compare, door_at, door_end, size, waiting_record, downloaded

reps = int(os.environ.get("REPS", "5"))
work = tempfile.mkdtemp(prefix="mvbench.")
src = random_file(work, "GAME.ZIP")
original = open(src, "rb").read()

commands = {}  # build: the whole command's times

def door_run(build):
    def prepare(board):
        shutil.copy(src, os.path.join(board, "STORE", "1.MVN"))
        open(os.path.join(board, "MVFiles.Dat"), "wb").write(waiting_record("GAME.ZIP"))
    board, p, m, s = door_at(build, [(b"]? ", b"D")], prepare)
    wait_for(m, b"Download This File")
    rdir = tempfile.mkdtemp(dir=work)
    t = time.monotonic()
    os.write(m, b"y")
    wait_for(m, b"PROTOCOL CHOICE")
    chosen = time.monotonic()
    os.write(m, b"4")
    wait_for(m, b"Start Your Download!")
    subprocess.run(["rz", "-q", "-b"], stdin=m, stdout=m, stderr=subprocess.DEVNULL, cwd=rdir)
    dt = time.monotonic() - chosen
    deadline = t + 120
    while not downloaded(board):
        if time.monotonic() > deadline: raise RuntimeError("the record was not finished")
        time.sleep(0.001)
    commands.setdefault(build, []).append(time.monotonic() - t)
    ok = open(os.path.join(rdir, "GAME.ZIP"), "rb").read() == original
    subprocess.run(["rm", "-rf", rdir])
    door_end(board, p, m, s)
    if not ok: raise RuntimeError("received file differs")
    return dt

# sz alone, or the driver alone, which runs sz.
def alone(driver):
    rdir = tempfile.mkdtemp(dir=work)
    sender = [driver, "port", "1", "speed", "115200", "sz", src] if driver else ["sz", "-q", "-b", src]
    dt = pair(sender, ["rz", "-q", "-b"], work, rdir, None if driver else "slave")
    got = [os.path.join(rdir, n) for n in os.listdir(rdir)]
    if len(got) != 1 or open(got[0], "rb").read() != original:
        raise RuntimeError("received file differs")
    subprocess.run(["rm", "-rf", rdir])
    return dt

times = compare(reps, alone, door_run)
base = statistics.median(times[0])
for build, ts in commands.items():
    print("whole command, %-16s median %.3f s (%.2fx lrzsz alone's transfer)  %s" % (
        os.path.relpath(build), statistics.median(ts), statistics.median(ts) / base,
        " ".join("%.2f" % t for t in ts)))
subprocess.run(["rm", "-rf", work])
