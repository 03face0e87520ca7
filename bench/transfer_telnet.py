#!/usr/bin/env python3
# 16 MiB ZModem each way on a socket line, as a board hands the door its
# caller's TCP connection in DOOR32.SYS: through the door (driver, storing or
# staging, records) against lrzsz alone and the driver alone on the same kind
# of line, side by side in one run. On a telnet line the caller's lrzsz sits
# behind bench/telnet_codec (a client's codec on libtelnet); lrzsz alone has
# that same codec at both ends. On a raw line (the door with /RAW) lrzsz runs
# on the sockets themselves.
#   REPS=9 python3 bench/transfer_telnet.py BUILD   (BUILD2=another; KINDS="telnet raw")
import os, select, shutil, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.dirname(__file__))
from transfer_common import (builds, compare, downloaded, driver_of, random_file, size, stall,
                             transfer_board, waiting_record)

reps = int(os.environ.get("REPS", "5"))
kinds = os.environ.get("KINDS", "telnet raw").split()
codec = os.path.join(builds()[0], "bench", "telnet_codec")
work = tempfile.mkdtemp(prefix="mvbench.")
src = random_file(work)
original = open(src, "rb").read()

# A loopback TCP connection: the board's end (for the door or the receiving
# side) and the caller's; no Nagle delay on either, as the door sets on its own.
def tcp_pair():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    board, _ = listener.accept()
    listener.close()
    for s in (board, caller):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return board, caller

# The codec on a socket; returns the plain end for lrzsz and the script.
def codec_on(sock, codecs):
    plain, inner = socket.socketpair()
    codecs.append(subprocess.Popen([codec, str(sock.fileno()), str(inner.fileno())],
                                   pass_fds=(sock.fileno(), inner.fileno())))
    sock.close(); inner.close()
    return plain

def caller_end(caller, telnet, codecs):
    return codec_on(caller, codecs) if telnet else caller

def finish(ends, codecs):
    for e in ends: e.close()
    for c in codecs:
        if c.wait(30) != 0: raise RuntimeError("the codec failed")

def lrzsz(argv, fd, cwd):
    return subprocess.Popen(argv, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, cwd=cwd)

# Reads the caller's socket up to and including text and no further: what
# follows (the driver's first ZModem frame) is left for lrzsz.
def wait_for(sock, text, timeout=30):
    seen = b""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            raise RuntimeError("door did not show %r" % text)
        data = sock.recv(65536, socket.MSG_PEEK)
        if not data: raise RuntimeError("the line closed before %r" % text)
        at = (seen + data).find(text)
        take = len(data) if at < 0 else at + len(text) - len(seen)
        if len(sock.recv(take, socket.MSG_WAITALL)) != take: raise RuntimeError("short read")
        if at >= 0: return
        seen = (seen + data)[-len(text):]

def check(path):
    if open(path, "rb").read() != original: raise RuntimeError("%s differs from the sent file" % path)

def env_for(telnet):
    env = dict(os.environ)
    env.pop("MORVANTO_LINE", None)
    if telnet: env["MORVANTO_LINE"] = "telnet"
    return env

# lrzsz alone (driver None) or the driver alone on the board's end.
def alone(telnet, upload, driver):
    board, caller = tcp_pair()
    codecs = []
    mine = caller_end(caller, telnet, codecs)
    rdir = tempfile.mkdtemp(dir=work)
    got = os.path.join(rdir, "BIG.BIN")
    if driver:
        theirs = board
        argv = [driver, "port", "1", "speed", "115200"] + (["rz", got] if upload else ["sz", src])
        far = lambda: subprocess.Popen(argv, stdin=board, stdout=board, stderr=subprocess.DEVNULL,
                                       env=env_for(telnet), cwd=rdir)
    else:
        theirs = codec_on(board, codecs) if telnet else board
        far = lambda: lrzsz(["rz", "-q", "-b"] if upload else ["sz", "-q", "-b", src], theirs, rdir)
    near = ["sz", "-q", "-b", src] if upload else ["rz", "-q", "-b"]
    t = time.monotonic()
    f = far()
    n = lrzsz(near, mine, rdir)
    n.wait(); f.wait()
    dt = time.monotonic() - t
    if n.returncode != 0 or f.returncode != 0:
        raise RuntimeError("the transfer failed: %d, %d" % (n.returncode, f.returncode))
    finish([mine, theirs], codecs)
    check(got)
    shutil.rmtree(rdir)
    return dt

# The door on the board's end of the connection, handed over in DOOR32.SYS;
# the caller types through the codec (telnet) or on the socket (raw).
def door_run(telnet, upload, build):
    dir = transfer_board(build)
    if not upload:
        shutil.copy(src, os.path.join(dir, "STORE", "1.MVN"))
        open(os.path.join(dir, "MVFiles.Dat"), "wb").write(waiting_record("BIG.BIN"))
    board, caller = tcp_pair()
    lines = ["2", str(board.fileno()), "38400", "Bench BBS", "1", "SYSOP", "", "10", "60", "1", "1"]
    open(os.path.join(dir, "DOOR32.SYS"), "wb").write("".join(l + "\r\n" for l in lines).encode())
    argv = [os.path.join(build, "Morvanto"), "DOOR32.SYS", "WORK"] + ([] if telnet else ["/RAW"])
    door = subprocess.Popen(argv, cwd=dir, pass_fds=[board.fileno()], env=env_for(False),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
    board.close()
    codecs = []
    mine = caller_end(caller, telnet, codecs)
    fd = mine.fileno()
    rdir = tempfile.mkdtemp(dir=work)
    def keys(steps):
        for text, typed in steps:
            wait_for(mine, text)
            os.write(fd, typed)
    # Timed from the protocol choice to the file complete: stored and its
    # record written (upload), received and the record finished (download).
    if upload:
        keys([(b"]? ", b"U"), (b"Enter Name Of File: ", b"BIG.BIN\r"), (b"Line 1: ", b"\r"),
              (b"Line 2: ", b"\r"), (b"User Name: ", b"Mary\r"), (b"User Name: ", b"\r")])
        wait_for(mine, b"PROTOCOL CHOICE")
        t = time.monotonic()
        os.write(fd, b"4")
        wait_for(mine, b"Start Your Upload!")
        if lrzsz(["sz", "-q", "-b", src], fd, rdir).wait() != 0: raise RuntimeError("sz failed")
        wait_for(mine, b"MORVANTO MENU", 120)
        dt = time.monotonic() - t
        check(os.path.join(dir, "STORE", "1.MVN"))
    else:
        keys([(b"]? ", b"D"), (b"Download This File", b"y")])
        wait_for(mine, b"PROTOCOL CHOICE")
        t = time.monotonic()
        os.write(fd, b"4")
        wait_for(mine, b"Start Your Download!")
        if lrzsz(["rz", "-q", "-b"], fd, rdir).wait() != 0: raise RuntimeError("rz failed")
        deadline = t + 120
        while not downloaded(dir):
            if time.monotonic() > deadline: raise RuntimeError("the record was not finished")
            time.sleep(0.001)
        dt = time.monotonic() - t
        check(os.path.join(rdir, "BIG.BIN"))
    os.write(fd, b"Q")
    if door.wait(30) != 0: raise RuntimeError("the door ended with %d" % door.returncode)
    finish([mine], codecs)
    shutil.rmtree(rdir)
    shutil.rmtree(dir)
    return dt

# Each round's ratio to lrzsz alone in the same round, rounds where lrzsz
# alone stalled left out: median and range.
def ratios(times, row):
    rs = sorted(t / b for t, b in zip(times[row], times[0]) if b < stall)
    if not rs: return "no round without a stall"
    return "%.2fx (%.2f-%.2f, %d rounds)" % (statistics.median(rs), rs[0], rs[-1], len(rs))

def main():
    summary = []
    for kind in kinds:
        telnet = kind == "telnet"
        for upload in (True, False):
            name = "%s %s" % (kind, "upload" if upload else "download")
            print("== 16 MiB ZModem %s, %d runs each" % (name, reps), flush=True)
            times = compare(reps, lambda d: alone(telnet, upload, d),
                            lambda b: door_run(telnet, upload, b))
            summary.append((name, times))
    print("== against lrzsz alone, round by round: median (range)")
    for name, times in summary:
        print("%-16s door %s; driver alone %s%s" % (
            name, ratios(times, 2), ratios(times, 1),
            "".join("; BUILD2 door " + ratios(times, i) for i in range(3, len(times)))))
    shutil.rmtree(work)

if __name__ == "__main__":
    main()
