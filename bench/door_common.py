# Shared by the door's whole-program benchmarks: a board in a temporary
# directory and the door started on a pty line that this script holds.
import os, pty, select, subprocess, tempfile, time

def seconds_now():
    t = time.localtime()
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec

def make_board(build, users=b""):
    board = tempfile.mkdtemp(prefix="mvbench.")
    os.mkdir(os.path.join(board, "STORE"))
    cfg = ["Bench BBS", "Sysop", "10", "1024", "3", "100", board + "/STORE/", "30",
           os.path.join(build, "Morvanto"), "RTS", board + "/USERS.LST", ""]
    open(os.path.join(board, "Morvanto.Cfg"), "wb").write("".join(l + "\r\n" for l in cfg).encode())
    open(os.path.join(board, "MVUsers.Dat"), "wb").write(users)
    return board

def write_door_file(board, name):
    lines = [""] * 41
    lines[1], lines[4], lines[5], lines[8], lines[9] = name, "2400", "1", board + "/", "TRUE"
    lines[10], lines[13], lines[14], lines[15] = "10", "60", str(seconds_now()), "0"
    open(os.path.join(board, "DOOR.INF"), "wb").write("".join(l + "\r\n" for l in lines).encode())

def start_door(build, board):
    master, slave = pty.openpty()
    env = dict(os.environ, MORVANTO_COM1=os.ttyname(slave))
    door = subprocess.Popen([os.path.join(build, "Morvanto"), "DOOR.INF", "WORK"], cwd=board, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
    return door, master, slave

def wait_for(master, text, timeout=30):
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError("door did not show %r" % text)
        if select.select([master], [], [], left)[0]:
            seen += os.read(master, 65536)
    return seen

def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
