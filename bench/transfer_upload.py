#!/usr/bin/env python3
# A 16 MiB ZModem upload through the door (driver, store copy, records) against
# lrzsz alone and the driver alone over a pty pair, side by side in one run. The caller's sz runs
# straight on the pty master in both, as a plain lrzsz user would run it.
# BUILD2 names a second build whose door is measured in the same run.
import os, pty, statistics, subprocess, sys, tempfile, time, tty
sys.path.insert(0, os.path.dirname(__file__))
from door_common import make_board, write_door_file, start_door, wait_for

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
reps = int(os.environ.get("REPS", "5"))
size = 16 * 1024 * 1024
work = tempfile.mkdtemp(prefix="mvbench.")
src = os.path.join(work, "BIG.BIN")
open(src, "wb").write(os.urandom(size))

# rz alone, or (given a build) the door's driver alone, which runs rz.
def bare(build=None):
    rdir = tempfile.mkdtemp(dir=work)
    m, s = pty.openpty(); tty.setraw(s)
    receiver = ([os.path.join(build, "tools", "mvdriver"), "port", "1", "speed", "115200", "rz",
                 os.path.join(rdir, "GOT.BIN")] if build else ["rz", "-q", "-b"])
    t = time.monotonic()
    r = subprocess.Popen(receiver, stdin=s, stdout=s, stderr=subprocess.DEVNULL, cwd=rdir)
    w = subprocess.Popen(["sz", "-q", "-b", src], stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    w.wait(); r.wait()
    dt = time.monotonic() - t
    os.close(m); os.close(s)
    subprocess.run(["rm", "-rf", rdir])
    return dt

def door(build):
    board = make_board(build)
    cfg = open(os.path.join(board, "Morvanto.Cfg"), "rb").read().split(b"\r\n")
    cfg[3] = b"20000"
    cfg[8] = os.path.join(build, "tools", "mvdriver").encode()
    open(os.path.join(board, "Morvanto.Cfg"), "wb").write(b"\r\n".join(cfg))
    os.mkdir(os.path.join(board, "WORK"))
    write_door_file(board, "SYSOP")
    p, m, s = start_door(build, board)
    for text, keys in [(b"]? ", b"U"), (b"Enter Name Of File: ", b"BIG.BIN\r"), (b"Line 1: ", b"\r"),
                       (b"Line 2: ", b"\r"), (b"User Name: ", b"Mary\r"),
                       (b"User Name: ", b"\r"), (b"PROTOCOL CHOICE", b"4")]:
        wait_for(m, text)
        if keys: os.write(m, keys)
    wait_for(m, b"Start Your Upload!")
    t = time.monotonic()
    subprocess.run(["sz", "-q", "-b", src], stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    wait_for(m, b"MORVANTO MENU", 120)
    dt = time.monotonic() - t
    ok = open(os.path.join(board, "STORE", "1.MVN"), "rb").read() == open(src, "rb").read()
    os.write(m, b"Q"); p.wait(); os.close(m); os.close(s)
    subprocess.run(["rm", "-rf", board])
    if not ok: raise RuntimeError("stored file differs")
    return dt

builds = [build] + ([os.path.abspath(os.environ["BUILD2"])] if os.environ.get("BUILD2") else [])
b, v, d = [], [], {x: [] for x in builds}
for _ in range(reps):
    b.append(bare())
    v.append(bare(build))
    for x in builds: d[x].append(door(x))
# lrzsz alone often sits out 30 s of retries for a closing "OO" that sz's
# flush threw away; such runs are counted, and left out of the medians.
def quick(ts):
    return [t for t in ts if t < 10.0] or [float("nan")]
rows = [("bare lrzsz", b), ("driver alone", v)] + [("door " + os.path.relpath(x), d[x]) for x in builds]
for name, ts in rows:
    print("%-24s min %.3f s median %.3f s (%d stalled)  %s" % (name, min(ts), statistics.median(quick(ts)),
          len(ts) - len(quick(ts)), " ".join("%.2f" % t for t in ts)))
print("driver alone / bare: median %.2f" % (statistics.median(quick(v)) / statistics.median(quick(b))))
for x in builds:
    print("door %s / bare: min %.2f  median %.2f" % (os.path.relpath(x), min(d[x]) / min(b),
          statistics.median(quick(d[x])) / statistics.median(quick(b))))
subprocess.run(["rm", "-rf", work])
