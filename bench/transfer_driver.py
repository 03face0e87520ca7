#!/usr/bin/env python3
# ZModem through the protocol driver against lrzsz alone on a pty pair, both
# ways, side by side in one run: 16 MiB of random bytes, the caller's sz or rz
# straight on the pty master, and on the slave either rz/sz alone or mvdriver
# (which runs them). Usage: REPS=5 python3 bench/transfer_driver.py [build]
# DRIVERS="a/mvdriver b/mvdriver" compares several drivers in the same run.
import os, pty, statistics, subprocess, sys, tempfile, time, tty

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
reps = int(os.environ.get("REPS", "5"))
size = int(os.environ.get("SIZE", str(16 * 1024 * 1024)))
drivers = [os.path.abspath(d) for d in os.environ.get("DRIVERS", os.path.join(build, "tools", "mvdriver")).split()]
work = tempfile.mkdtemp(prefix="mvbench.")
src = os.path.join(work, "BIG.BIN")
data = os.urandom(size)
open(src, "wb").write(data)
quiet = dict(stderr=subprocess.DEVNULL)

# Timed until both ends have ended, or with sender ("slave" or "master")
# until that one has: lrzsz alone is timed to the end of sz, whose rz has
# the complete file by then and may only wait on for an "OO" that sz's
# flush of the pty threw away; it is stopped then.
def run(slave_cmd, master_cmd, slave_dir, master_dir, sender=None):
    m, s = pty.openpty(); tty.setraw(s)
    t = time.monotonic()
    a = subprocess.Popen(slave_cmd, stdin=s, stdout=s, cwd=slave_dir, **quiet)
    b = subprocess.Popen(master_cmd, stdin=m, stdout=m, cwd=master_dir, **quiet)
    if sender:
        first, other = (a, b) if sender == "slave" else (b, a)
        first.wait()
        dt = time.monotonic() - t
        other.terminate(); other.wait()
        rc = first.returncode
    else:
        b.wait(); a.wait()
        dt = time.monotonic() - t
        rc = a.returncode
    os.close(m); os.close(s)
    return dt, rc

def received(d):
    names = os.listdir(d)
    ok = len(names) == 1 and open(os.path.join(d, names[0]), "rb").read() == data
    subprocess.run(["rm", "-rf", d])
    if not ok: raise RuntimeError("received file differs")

def upload(driver):
    d = tempfile.mkdtemp(dir=work)
    slave = [driver, "port", "1", "speed", "115200", "rz", d + "/GOT.BIN"] if driver else ["rz", "-q", "-b"]
    dt, rc = run(slave, ["sz", "-q", "-b", src], d, work, None if driver else "master")
    if rc != 0: raise RuntimeError("upload failed: %d" % rc)
    received(d)
    return dt

def download(driver):
    d = tempfile.mkdtemp(dir=work)
    slave = [driver, "port", "1", "speed", "115200", "sz", src] if driver else ["sz", "-q", "-b", src]
    dt, rc = run(slave, ["rz", "-q", "-b"], work, d, None if driver else "slave")
    if rc != 0: raise RuntimeError("download failed: %d" % rc)
    received(d)
    return dt

# A run this long has stalled: counted, and left out of the medians.
stall = 10.0

def median(ts):
    quick = [t for t in ts if t < stall]
    return statistics.median(quick) if quick else float("nan"), len(ts) - len(quick)

for name, fn in [("upload", upload), ("download", download)]:
    times = {None: []}
    for dr in drivers: times[dr] = []
    for _ in range(reps):
        for dr in times: times[dr].append(fn(dr))
    bare, stalls = median(times[None])
    print("%s, median of %d (s): bare lrzsz %.3f (%d stalled)" % (name, reps, bare, stalls), end="")
    for dr in drivers:
        med, stalls = median(times[dr])
        print(" | %s %.3f (%.2fx, %d stalled)" % (os.path.relpath(dr), med, med / bare, stalls), end="")
    print()
    for dr, ts in times.items():
        print("   %-40s %s" % (os.path.relpath(dr) if dr else "bare", " ".join("%.2f" % x for x in ts)))
subprocess.run(["rm", "-rf", work])
