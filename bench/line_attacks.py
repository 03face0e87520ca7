#!/usr/bin/env python3
# What a hostile caller costs the board, this build beside another (BUILD2),
# in one run:
#  - flood: 10 s of IAC DO 0x25 (an option the door refuses) on a telnet
#    socket line, the caller reading back everything, at the door's menu and
#    while the driver waits for an upload: the peak memory (VmHWM) of the
#    door and of the driver, and the bytes flooded;
#  - oversized: a caller whose limit is 1,024 KiB offers 300 MB (a sparse
#    file) by ZModem and by X-Modem on a pty line: the peak size of the work
#    directory (sampled every millisecond) and the time to the next prompt
#    (X-Modem for BUILD2 only with XMODEM_ALL=1);
#  - signal: SIGTERM to the door at "Start Your Upload!" with the real
#    driver and rz waiting: the seconds to the door's exit, and whether a
#    driver or rz outlived it.
#   python3 bench/line_attacks.py BUILD   (BUILD2=another; ONLY="flood size signal")
import os, select, signal, socket, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.dirname(__file__))
from door_common import start_door, wait_for, write_door_file
from transfer_common import builds, transfer_board

only = os.environ.get("ONLY", "flood size signal").split()
upload_keys = [(b"]? ", b"U"), (b"Enter Name Of File: ", b"BIG.BIN\r"), (b"Line 1: ", b"\r"),
               (b"Line 2: ", b"\r"), (b"User Name: ", b"Mary\r"), (b"User Name: ", b"\r")]

def status_kib(pid, key):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith(key): return int(line.split()[1])
    except OSError:
        pass
    return -1

def children(pid):
    try:
        return [int(p) for p in open("/proc/%d/task/%d/children" % (pid, pid)).read().split()]
    except OSError:
        return []

def wait_until(done, timeout=30):
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline: raise RuntimeError("timed out")
        time.sleep(0.005)

# The door on a telnet socket line (DOOR32.SYS); the caller's raw socket.
def telnet_door(build):
    board = transfer_board(build)
    listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    theirs, _ = listener.accept(); listener.close()
    lines = ["2", str(theirs.fileno()), "38400", "Bench BBS", "1", "SYSOP", "", "10", "60", "1", "1"]
    open(os.path.join(board, "DOOR32.SYS"), "wb").write("".join(l + "\r\n" for l in lines).encode())
    door = subprocess.Popen([os.path.join(build, "Morvanto"), "DOOR32.SYS", "WORK"], cwd=board,
                            pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, start_new_session=True)
    theirs.close()
    return board, door, caller

def socket_wait(sock, text, timeout=30):
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        if not select.select([sock], [], [], max(0, deadline - time.monotonic()))[0]:
            raise RuntimeError("no %r" % text)
        seen += sock.recv(65536)

# Floods for seconds while reading back; stops early should pid grow past
# cap_kib. Returns the bytes sent.
def flood(sock, seconds, pid, cap_kib=3 * 1024 * 1024):
    chunk = b"\xff\xfd\x25" * 21845
    sock.setblocking(False)
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and status_kib(pid, "VmRSS:") < cap_kib:
        r, w, _ = select.select([sock], [sock], [], 0.05)
        if r:
            try: sock.recv(1 << 20)
            except BlockingIOError: pass
        if w:
            try: sent += sock.send(chunk)
            except BlockingIOError: pass
    sock.setblocking(True)
    return sent

def flood_round(build):
    board, door, caller = telnet_door(build)
    socket_wait(caller, b"]? ")
    sent_menu = flood(caller, 10, door.pid)
    door_peak = status_kib(door.pid, "VmHWM:")
    caller.close()
    door.wait(30)
    subprocess.run(["rm", "-rf", board])
    board, door, caller = telnet_door(build)
    for text, keys in upload_keys + [(b"PROTOCOL CHOICE", b"4")]:
        socket_wait(caller, text)
        caller.sendall(keys)
    wait_until(lambda: children(door.pid) and children(children(door.pid)[0]))
    driver = children(door.pid)[0]
    sent_driver = flood(caller, 10, driver)
    driver_peak = status_kib(driver, "VmHWM:")
    caller.close()
    door.wait(60)
    subprocess.run(["rm", "-rf", board])
    print("  %-40s door at its menu: peak %7.1f MiB after %6.0f MB; driver at an upload: "
          "peak %7.1f MiB after %6.0f MB" % (os.path.relpath(build), door_peak / 1024, sent_menu / 1e6,
                                           driver_peak / 1024, sent_driver / 1e6), flush=True)

def tree_bytes(top):
    total = 0
    for d, _, files in os.walk(top):
        for f in files:
            try: total += os.lstat(os.path.join(d, f)).st_size
            except OSError: pass
    return total

def size_round(build, key, sender):
    board = transfer_board(build)
    cfg_path = os.path.join(board, "Morvanto.Cfg")
    cfg = open(cfg_path, "rb").read().split(b"\r\n")
    cfg[3] = b"1024"  # the largest upload, in KiB
    open(cfg_path, "wb").write(b"\r\n".join(cfg))
    write_door_file(board, "SYSOP")
    big = os.path.join(board, "BIG.BIN")
    with open(big, "wb") as f: f.truncate(300000000 // 128 * 128)
    door, m, s = start_door(build, board)
    for text, keys in upload_keys + [(b"PROTOCOL CHOICE", key)]:
        wait_for(m, text)
        os.write(m, keys)
    wait_for(m, b"Start Your Upload!")
    t = time.monotonic()
    caller = subprocess.Popen([sender, "-q", big], stdin=m, stdout=m, stderr=subprocess.DEVNULL)
    peak = 0
    work = os.path.join(board, "WORK")
    while caller.poll() is None:
        peak = max(peak, tree_bytes(work))
        time.sleep(0.001)
    seen = wait_for(m, b"MORVANTO MENU", 120)
    dt = time.monotonic() - t
    said = b"too big" if b"Exceeded" in seen else b"stored" if b"Successfully" in seen else b"?"
    os.write(m, b"Q"); door.wait(30); os.close(m); os.close(s)
    subprocess.run(["rm", "-rf", board])
    print("  %-40s %s 300 MB: work directory peak %11d bytes, %6.2f s to the menu (%s)" % (
        os.path.relpath(build), os.path.basename(sender), peak, dt, said.decode()), flush=True)

def signal_round(build, limit=200):
    board = transfer_board(build)
    write_door_file(board, "SYSOP")
    door, m, s = start_door(build, board)
    for text, keys in upload_keys + [(b"PROTOCOL CHOICE", b"4")]:
        wait_for(m, text)
        os.write(m, keys)
    wait_until(lambda: children(door.pid) and children(children(door.pid)[0]))
    driver = children(door.pid)[0]
    rz = children(driver)[0]
    t = time.monotonic()
    door.send_signal(signal.SIGTERM)
    try:
        door.wait(limit)
        dt = "%.3f s" % (time.monotonic() - t)
    except subprocess.TimeoutExpired:
        dt = "over %d s" % limit
        door.kill(); door.wait()
    time.sleep(0.5)  # what is still there half a second after
    left = [n for n, p in (("mvdriver", driver), ("rz", rz)) if os.path.exists("/proc/%d" % p)]
    for p in (driver, rz):
        try: os.kill(p, signal.SIGKILL)
        except OSError: pass
    os.close(m); os.close(s)
    staged = os.listdir(os.path.join(board, "WORK"))
    subprocess.run(["rm", "-rf", board])
    print("  %-40s SIGTERM to exit %s; left running: %s; left in WORK: %s" % (
        os.path.relpath(build), dt, " ".join(left) or "nothing", " ".join(staged) or "nothing"),
        flush=True)

if "flood" in only:
    print("== 10 s flood of IAC DO 0x25, read back", flush=True)
    for b in builds(): flood_round(b)
if "size" in only:
    print("== 300 MB offered at a limit of 1,024 KiB", flush=True)
    for b in builds(): size_round(b, b"4", "/usr/bin/sz")
    # X-Modem's 128-byte blocks take minutes for all of 300 MB on a pty, which
    # a build that lets it all in does (XMODEM_ALL=1 runs it for BUILD2 too).
    for b in builds()[:None if os.environ.get("XMODEM_ALL") else 1]:
        size_round(b, b"2", "/usr/bin/sx")
if "signal" in only:
    print("== SIGTERM at Start Your Upload!", flush=True)
    for b in builds(): signal_round(b)
