#!/usr/bin/env python3
# A 16 MiB ZModem upload through the door (driver, store copy, records) against
# lrzsz alone over a pty pair, side by side in one run. The caller's sz runs
# straight on the pty master in both, as a plain lrzsz user would run it.
import os, pty, statistics, subprocess, sys, tempfile, time, tty
sys.path.insert(0, os.path.dirname(__file__))
from door_common import make_board, write_door_file, start_door, wait_for

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
reps = int(os.environ.get("REPS", "5"))
size = 16 * 1024 * 1024
work = tempfile.mkdtemp(prefix="mvbench.")
src = os.path.join(work, "BIG.BIN")
open(src, "wb").write(os.urandom(size))

def bare():
    rdir = tempfile.mkdtemp(dir=work)
    m, s = pty.openpty(); tty.setraw(s)
    t = time.monotonic()
    r = subprocess.Popen(["rz", "-q", "-b"], stdin=s, stdout=s, stderr=subprocess.DEVNULL, cwd=rdir)
    w = subprocess.Popen(["sz", "-q", "-b", src], stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    w.wait(); r.wait()
    dt = time.monotonic() - t
    os.close(m); os.close(s)
    subprocess.run(["rm", "-rf", rdir])
    return dt

def door():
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

b, d = [], []
for _ in range(reps):
    b.append(bare()); d.append(door())
print("bare lrzsz: min %.3f s median %.3f s  %s" % (min(b), statistics.median(b), " ".join("%.2f" % x for x in b)))
print("door:       min %.3f s median %.3f s  %s" % (min(d), statistics.median(d), " ".join("%.2f" % x for x in d)))
print("door / bare: min %.2f  median %.2f" % (min(d) / min(b), statistics.median(d) / statistics.median(b)))
subprocess.run(["rm", "-rf", work])
