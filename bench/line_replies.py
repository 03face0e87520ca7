# The door on a TCP line as today's boards hand it over (DOOR32.SYS, the
# accepted socket inherited): how long from a key to the whole reply, with a
# client that answers at once, and how many writes the door makes on the line
# for the menu, a six-entry list and a short session (strace).
#
#   python3 bench/line_replies.py BUILD [BASELINE_BUILD] [ROUNDS]
#
# With BASELINE_BUILD (an older build whose door takes the project's own door
# information file and MORVANTO_COM1=fd:N) both doors run the same script in
# turn, on the same kind of board; the socket is raw for both (/RAW), and the
# new door is measured once more as a telnet line.
import os, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(__file__))
from door_common import make_board, seconds_now

PROMPT = b"MORVANTO MENU - [U D A V ? W X E Y Q]? "
ENTER = b"< ENTER > "

def tcp_pair():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    board, _ = listener.accept()
    listener.close()
    return board, client

def text(value, size):
    return value.encode().ljust(size, b" ")[:size]

def write_users_and_files(board):
    # Six files from Mary Jones waiting for the Sysop (256-byte file records).
    today = time.strftime("%m-%d-%Y")
    records = b""
    for n in range(1, 7):
        records += (text("Mary Jones", 30) + text("Sysop", 30) + text("FILE%d.ZIP" % n, 12) +
                    text("%d.MVN" % n, 12) + (1000 * n).to_bytes(4, "little") + text(today, 10) +
                    text("A file", 40) + text("", 40) + bytes(74) + bytes(2) + bytes(2))
        open(os.path.join(board, "STORE", "%d.MVN" % n), "wb").write(b"x" * 1000 * n)
    open(os.path.join(board, "MVFiles.Dat"), "wb").write(records)

def door_info(board):
    lines = [""] * 41
    lines[1], lines[4], lines[5], lines[8], lines[9] = "Sysop", "38400", "1", board + "/", "TRUE"
    lines[10], lines[13], lines[14], lines[15] = "10", "60", str(seconds_now()), "0"
    open(os.path.join(board, "DOOR.INF"), "wb").write("".join(l + "\r\n" for l in lines).encode())

class Door:
    def __init__(self, build, board, telnet, trace=None):
        sock, self.client = tcp_pair()
        fd = sock.fileno()
        env = dict(os.environ, MORVANTO_COM1="fd:%d" % fd)
        argv = [os.path.join(build, "Morvanto"), "DOOR.INF", "WORK", "" if telnet else "/RAW"]
        if trace:
            argv = ["strace", "-o", trace, "-e", "trace=write,sendto,sendmsg,writev"] + argv
        self.proc = subprocess.Popen(argv, cwd=board, env=env, pass_fds=[fd],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     start_new_session=True)
        sock.close()
        self.fd = fd
        self.seen = b""

    def answer(self, data):
        # A telnet client's answers to the door's opening (WILL ECHO, WILL SGA, DO SGA).
        out = b""
        for i in range(len(data) - 2):
            if data[i] == 255 and data[i + 1] in (251, 253):
                out += bytes([255, 253 if data[i + 1] == 251 else 251, data[i + 2]])
        if out:
            self.client.sendall(out)

    def until(self, text, start):
        while text not in self.seen[start:]:
            got = self.client.recv(65536)
            if not got:
                raise RuntimeError("door closed the line")
            self.answer(got)
            self.seen += got
        return time.perf_counter()

    def key(self, key, text):
        start = len(self.seen)
        t0 = time.perf_counter()
        self.client.sendall(key)
        return self.until(text, start) - t0

    def quit(self):
        self.client.sendall(b"Q")
        self.proc.wait(10)
        self.client.close()

def latency(build, board, telnet, rounds):
    door_info(board)
    d = Door(build, board, telnet)
    d.until(PROMPT, 0)
    times = []
    for _ in range(rounds):
        times.append(d.key(b"Y", ENTER))
        times.append(d.key(b"\r", PROMPT))
    d.quit()
    return statistics.median(times) * 1000, min(times) * 1000

def writes(build, board, telnet):
    door_info(board)
    trace = os.path.join(board, "strace.out")
    d = Door(build, board, telnet, trace)
    marks = []
    def count():
        # strace writes each call's line once it returned; wait until the
        # door sits in its next wait (nothing new for a moment).
        last, same = -1, 0
        while same < 5:
            n = sum(1 for l in open(trace) if l.split("(", 1)[0] in
                    ("write", "sendto", "sendmsg", "writev") and l.split("(", 1)[1].startswith("%d," % d.fd))
            same = same + 1 if n == last else 0
            last = n
            time.sleep(0.02)
        return last
    d.until(PROMPT, 0)
    marks.append(count())                      # the menu
    d.key(b"W", b"To Continue: ")              # the six-entry waiting list, up to its MORE
    marks.append(count())
    d.key(b"\r", ENTER)
    d.key(b"\r", PROMPT)
    d.key(b"Y", ENTER)
    d.key(b"\r", PROMPT)
    d.quit()
    marks.append(count())                      # the short session: 6 replies and the end's
    return marks[0], marks[1] - marks[0], marks[2]

def main():
    build = os.path.abspath(sys.argv[1])
    baseline = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else None
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    runs = [("new, raw", build, False), ("new, telnet", build, True)]
    if baseline:
        runs.insert(1, ("baseline, raw", baseline, False))
    for name, b, telnet in runs:
        board = make_board(build)
        write_users_and_files(board)
        med, low = latency(b, board, telnet, rounds)
        board = make_board(build)
        write_users_and_files(board)
        menu, listing, session = writes(b, board, telnet)
        print("%-14s key to reply: median %.3f ms (min %.3f); writes: menu %d, list %d, session %d"
              % (name, med, low, menu, listing, session))

main()
