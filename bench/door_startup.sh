#!/usr/bin/env bash
# Start-up on a big board: MVUsers.Dat with RECORDS (default 100000) callers,
# the caller in the last record; the time from exec to the first prompt on
# the line, beside one `cat` of the same file to /dev/null (exec included).
# Medians of RUNS (default 21) runs each, taken in turn in one run;
# BUILD2=DIR adds a second build's door to every round.
# Usage: bash bench/door_startup.sh [build dir] [records] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
build2=${BUILD2:+$(cd "$BUILD2" && pwd)}
PYTHONPATH="$top/bench" python3 - "$build" "${2:-100000}" "${3:-21}" "$build2" <<'PY'
import os, statistics, subprocess, sys, time
from door_common import *
build, records, runs, build2 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
builds = [build] + ([build2] if build2 else [])
def record(name):
    return name.ljust(30).encode() + bytes(20) + b" " * 12 + bytes(2)
users = b"".join(record("Caller %d" % i) for i in range(1, records)) + record("Last Caller")
board = make_board(build, users)
write_door_file(board, "LAST CALLER")
path = os.path.join(board, "MVUsers.Dat")
door_times, cat_times = {b: [] for b in builds}, []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    cat_times.append(time.perf_counter() - t)
    for b in builds:
        t = time.perf_counter()
        door, master, slave = start_door(b, board)
        wait_for(master, b"]? ")
        door_times[b].append(time.perf_counter() - t)
        os.write(master, b"Q")
        door.wait(timeout=10)
        os.close(master); os.close(slave)
        open(os.path.join(board, "Callers.Tmp"), "wb").close()
assert os.path.getsize(path) == 64 * records, "the caller must have been found, not added"
c = statistics.median(cat_times)
print("%d records (%.1f MB), median of %d runs:" % (records, 64 * records / 1e6, runs))
print("cat of MVUsers.Dat: %.2f ms" % (c * 1000))
for b in builds:
    d = statistics.median(door_times[b])
    print("%s: door, exec to first prompt: %.2f ms, ratio to cat %.2f" % (b, d * 1000, d / c))
PY
