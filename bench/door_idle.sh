#!/usr/bin/env bash
# A door idle at the menu prompt: CPU time it uses in SECONDS (default 60)
# seconds, beside a `sleep` of the same time, both from /proc/PID/stat.
# Usage: bash bench/door_idle.sh [build dir] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-60}
PYTHONPATH="$top/bench" python3 - "$build" "$seconds" <<'PY'
import os, subprocess, sys, time
from door_common import *
build, seconds = sys.argv[1], float(sys.argv[2])
board = make_board(build)
write_door_file(board, "Idle Caller")
door, master, slave = start_door(build, board)
wait_for(master, b"]? ")
before = cpu_seconds(door.pid)
time.sleep(seconds)
door_cpu = cpu_seconds(door.pid) - before
os.write(master, b"Q")
door.wait(timeout=10)
sleeper = subprocess.Popen(["sleep", str(seconds)])
time.sleep(seconds)
sleep_cpu = cpu_seconds(sleeper.pid)
sleeper.wait()
print("idle door: %.3f s CPU in %.0f s = %.3f%% of one core" % (door_cpu, seconds, 100 * door_cpu / seconds))
print("sleep:     %.3f s CPU in %.0f s = %.3f%% of one core" % (sleep_cpu, seconds, 100 * sleep_cpu / seconds))
PY
