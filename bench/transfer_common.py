# Shared by the transfer benchmarks: 16 MiB through ZModem over a pty pair,
# with lrzsz alone, the driver alone and through the door (this build, and a
# second one when BUILD2 names its build directory), side by side in one run.
import os, pty, statistics, subprocess, sys, tempfile, time, tty
sys.path.insert(0, os.path.dirname(__file__))
from door_common import make_board, write_door_file, start_door, wait_for

size = 16 * 1024 * 1024
# lrzsz alone is timed to the end of sz (see pair), so it no longer sits out
# rz's 30 s of retries for a closing "OO" that sz's flush threw away; a run
# that still takes this long is counted as stalled and left out of the medians.
stall = 10.0

def builds():
    out = [os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")]
    if os.environ.get("BUILD2"):
        out.append(os.path.abspath(os.environ["BUILD2"]))
    return out

def driver_of(build):
    return os.path.join(build, "tools", "mvdriver")

def random_file(directory, name="BIG.BIN"):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path

# One program on the slave end of a fresh pty pair, the caller's on the
# master; timed until both have ended, or with until="slave" or "master"
# until that one (the sender) has: lrzsz alone is timed to the end of sz.
# Its rz has closed the complete file before it sends the ZFIN that sz
# answers with "OO" and its end; waiting on for an "OO" that sz's flush of
# the pty may have thrown away is not transfer time, so rz is then stopped.
def pair(slave_cmd, master_cmd, slave_dir, master_dir, until=None):
    m, s = pty.openpty(); tty.setraw(s)
    t = time.monotonic()
    r = subprocess.Popen(slave_cmd, stdin=s, stdout=s, stderr=subprocess.DEVNULL, cwd=slave_dir)
    w = subprocess.Popen(master_cmd, stdin=m, stdout=m, stderr=subprocess.DEVNULL, cwd=master_dir)
    if until:
        sender, receiver = (r, w) if until == "slave" else (w, r)
        sender.wait()
        dt = time.monotonic() - t
        receiver.terminate()
        receiver.wait()
        if sender.returncode != 0: raise RuntimeError("sz failed: %d" % sender.returncode)
    else:
        w.wait(); r.wait()
        dt = time.monotonic() - t
    os.close(m); os.close(s)
    return dt

# A board whose driver is the build's own, the door started on it and led
# through keys (text to wait for, keys to type) up to the transfer.
def transfer_board(build):
    board = make_board(build)
    cfg = open(os.path.join(board, "Morvanto.Cfg"), "rb").read().split(b"\r\n")
    cfg[3] = b"20000"
    cfg[8] = driver_of(build).encode()
    open(os.path.join(board, "Morvanto.Cfg"), "wb").write(b"\r\n".join(cfg))
    os.mkdir(os.path.join(board, "WORK"))
    return board

# One waiting record: name from Mary to the sysop, stored as 1.MVN.
def waiting_record(name):
    def text(t, n): return t.encode().ljust(n, b" ")
    r = text("Mary", 30) + text("SYSOP", 30) + text(name, 12) + text("1.MVN", 12)
    r += size.to_bytes(4, "little") + text("12-01-2026", 10) + text("", 80) + bytes(74) + bytes(4)
    assert len(r) == 256
    return r

# True once the board's one record is marked downloaded.
def downloaded(board):
    data = open(os.path.join(board, "MVFiles.Dat"), "rb").read()
    return len(data) == 256 and data[254:256] == b"\xff\xff"

def door_at(build, keys, prepare=None):
    board = transfer_board(build)
    write_door_file(board, "SYSOP")
    if prepare: prepare(board)
    p, m, s = start_door(build, board)
    for text, typed in keys:
        wait_for(m, text)
        os.write(m, typed)
    return board, p, m, s

def door_end(board, p, m, s):
    os.write(m, b"Q"); p.wait(); os.close(m); os.close(s)
    subprocess.run(["rm", "-rf", board])

# alone(driver) times lrzsz alone (driver None) or the driver alone;
# door_run(build) the door. In turn, reps times, then the figures; returns
# the times of each row (lrzsz alone's first), one per round.
def compare(reps, alone, door_run):
    rows = [("bare lrzsz", None), ("driver alone", driver_of(builds()[0]))]
    rows += [("door " + os.path.relpath(b), b) for b in builds()]
    times = [[] for _ in rows]
    for _ in range(reps):
        for i, (name, what) in enumerate(rows):
            times[i].append(door_run(what) if name.startswith("door") else alone(what))
    def quick(ts): return [t for t in ts if t < stall] or [float("nan")]
    base = statistics.median(quick(times[0]))
    for (name, _), ts in zip(rows, times):
        med = statistics.median(quick(ts))
        print("%-24s min %.3f s  median %.3f s (%.2fx, %d stalled)  %s" % (
            name, min(ts), med, med / base, len(ts) - len(quick(ts)), " ".join("%.2f" % t for t in ts)))
    return times
