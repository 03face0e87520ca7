#!/usr/bin/env bash
# Builds everything and runs the door in local mode (the sysop at the console)
# on a fresh copy of the bundled demo board, in this terminal. Q quits the
# door, Alt+F2 ends it; the copy is left in /tmp to look at afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
echo "building the programs..."
# The programs only, not the tests: the demo is up in well under a minute.
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(Morvanto MVEdit MVEvent)
if cmake --build "$top/build" --target help | grep -q '\bmvdriver\b'; then targets+=(mvdriver); fi
cmake --build "$top/build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null

board=$(mktemp -d /tmp/morvanto-demo.XXXXXX)
cp -r "$top/demo/board/." "$board/"
mkdir -p "$board/WORK"

# Line 9 of the configuration names the protocol driver, which must exist.
driver="$top/build/tools/mvdriver"
[ -x "$driver" ] || driver="$top/build/Morvanto"
awk -v d="$driver" 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 9 { $0 = d } { print }' \
  "$top/demo/board/Morvanto.Cfg" > "$board/Morvanto.Cfg"

# The door information file as the BBS writes it for the sysop: local mode
# (line 5 "0"), logged on now (line 15, seconds since midnight).
now=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S)))
awk -v t="$now" 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 15 { $0 = t } { print }' \
  "$top/demo/board/DOOR.SYS" > "$board/DOOR.SYS"

echo "demo board: $board"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "(no terminal here: the door runs without its local screen and keyboard)"
fi
cd "$board"
"$top/build/Morvanto" DOOR.SYS WORK
echo "caller log of the visit ($board/Callers.Tmp):"
cat "$board/Callers.Tmp" 2>/dev/null | tr -d '\r' || true
