#!/usr/bin/env bash
# Doors idle at the menu prompt. One door: the system calls it makes in
# SECONDS (default 10) seconds of nothing typed (strace attached after the
# prompt) and its CPU time. Then DOORS (default 256) doors at once, each on a
# pty line of its own: the CPU time all of them use in the same SECONDS, from
# /proc/PID/stat, as a share of one core, beside a `sleep` of that time.
# BUILD2=DIR runs the same with a second build's door in the same run.
# Usage: bash bench/door_idle.sh [build dir] [seconds] [doors]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
build2=${BUILD2:+$(cd "$BUILD2" && pwd)}
PYTHONPATH="$top/bench" python3 - "$build" "${2:-10}" "${3:-256}" "$build2" <<'PY'
import os, resource, subprocess, sys, time
from door_common import *
build, seconds, doors, build2 = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * doors + 64)), hard))

def syscalls(build):
    board = make_board(build)
    write_door_file(board, "Idle Caller")
    door, master, slave = start_door(build, board)
    wait_for(master, b"]? ")
    out = os.path.join(board, "strace.out")
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", out, "-p", str(door.pid)])
    time.sleep(0.2)  # attached
    before = cpu_seconds(door.pid)
    time.sleep(seconds)
    cpu = cpu_seconds(door.pid) - before
    tracer.terminate()
    tracer.wait()
    os.write(master, b"Q")
    door.wait(timeout=10)
    # strace's first line is the call it found the door in.
    calls = sum(1 for line in open(out) if "resumed>" not in line and "restart_syscall" not in line)
    return calls, cpu

def many(build):
    board = make_board(build)
    write_door_file(board, "Idle Caller")
    running = []
    for _ in range(doors):
        running.append(start_door(build, board))
    for door, master, slave in running:
        wait_for(master, b"]? ")
    time.sleep(0.5)
    before = sum(cpu_seconds(d.pid) for d, m, s in running)
    time.sleep(seconds)
    cpu = sum(cpu_seconds(d.pid) for d, m, s in running) - before
    for door, master, slave in running:
        os.write(master, b"Q")
    for door, master, slave in running:
        door.wait(timeout=30)
        os.close(master)
        os.close(slave)
    return cpu

sleeper = subprocess.Popen(["sleep", str(seconds)])
time.sleep(seconds)
sleep_cpu = cpu_seconds(sleeper.pid)
sleeper.wait()
for b in [build] + ([build2] if build2 else []):
    calls, cpu = syscalls(b)
    print("%s: one idle door, %.0f s: %d system calls, %.3f s CPU" % (b, seconds, calls, cpu))
    cpu = many(b)
    print("%s: %d idle doors, %.0f s: %.3f s CPU = %.2f%% of one core" %
          (b, doors, seconds, cpu, 100 * cpu / seconds))
print("sleep, %.0f s: %.3f s CPU = %.2f%% of one core" % (seconds, sleep_cpu, 100 * sleep_cpu / seconds))
PY
