# Shared by the transfer benchmarks: 16 MiB through ZModem, over a pty pair,
# with lrzsz alone and through the door (this build, and an older one when
# BASELINE names its build directory), side by side in one run.
import os, pty, statistics, subprocess, sys, tempfile, time, tty
sys.path.insert(0, os.path.dirname(__file__))
from door_common import make_board, write_door_file, start_door, wait_for

size = 16 * 1024 * 1024

def builds():
    out = [("door", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build"))]
    if os.environ.get("BASELINE"):
        out.append(("baseline", os.path.abspath(os.environ["BASELINE"])))
    return out

def random_file(directory, name="BIG.BIN"):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path

# lrzsz alone: the sender on one end of a fresh pty pair, the receiver on the other.
def bare(sender, receiver, rdir):
    m, s = pty.openpty(); tty.setraw(s)
    t = time.monotonic()
    r = subprocess.Popen(receiver, stdin=s, stdout=s, stderr=subprocess.DEVNULL, cwd=rdir)
    w = subprocess.Popen(sender, stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    w.wait(); r.wait()
    dt = time.monotonic() - t
    os.close(m); os.close(s)
    return dt

# ZModem of src with lrzsz alone, received into a fresh directory under work.
def bare_zmodem(src, work):
    rdir = tempfile.mkdtemp(dir=work)
    dt = bare(["sz", "-q", "-b", src], ["rz", "-q", "-b"], rdir)
    subprocess.run(["rm", "-rf", rdir])
    return dt

# lrzsz alone and each build's door in turn, reps times, and the figures.
def compare(reps, bare_run, door_run):
    results = [("bare lrzsz", [])] + [(name, []) for name, _ in builds()]
    for _ in range(reps):
        results[0][1].append(bare_run())
        for i, (name, build) in enumerate(builds()):
            results[i + 1][1].append(door_run(build))
    report(results)

# A board whose driver is the build's own, the door started on it and led
# through keys (text to wait for, keys to type) up to the transfer.
def door_at(build, keys, prepare=None):
    board = make_board(build)
    cfg = open(os.path.join(board, "Morvanto.Cfg"), "rb").read().split(b"\r\n")
    cfg[3] = b"20000"
    cfg[8] = os.path.join(build, "tools", "mvdriver").encode()
    open(os.path.join(board, "Morvanto.Cfg"), "wb").write(b"\r\n".join(cfg))
    os.mkdir(os.path.join(board, "WORK"))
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

def report(results):
    base = results[0][1]
    for name, times in results:
        print("%-10s min %.3f s  median %.3f s  / bare: min %.2f median %.2f   %s" % (
            name, min(times), statistics.median(times), min(times) / min(base),
            statistics.median(times) / statistics.median(base), " ".join("%.2f" % x for x in times)))
