#!/usr/bin/env bash
# Builds everything and runs the door in local mode (the sysop at the console)
# on a fresh copy of the bundled demo board, in this terminal. Q quits the
# door, Alt+F2 ends it; the copy is left in /tmp to look at afterwards.
#
# MORVANTO_BUILD_DIR names the build directory (default build/);
# MORVANTO_DEMO_NO_BUILD=1 uses the programs already built there (the tests
# run the demo that way).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANTO_BUILD_DIR:-$top/build}
if [ "${MORVANTO_DEMO_NO_BUILD:-}" != 1 ]; then
  bash "$top/scripts/deps.sh"
  echo "building the programs..."
  # The programs only, not the tests: the demo is up in well under a minute.
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target Morvanto MVEdit MVEvent mvdriver >/dev/null
fi

# Line 9 of the configuration names the protocol driver, which must exist.
driver="$build/tools/mvdriver"
for program in "$build/Morvanto" "$driver"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build the project first" >&2
    exit 1
  fi
done

board=$(mktemp -d "${TMPDIR:-/tmp}/morvanto-demo.XXXXXX")
cp -r "$top/demo/board/." "$board/"
mkdir -p "$board/WORK"
awk -v d="$driver" 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 9 { $0 = d } { print }' \
  "$top/demo/board/Morvanto.Cfg" > "$board/Morvanto.Cfg"

# The door information file as the BBS writes it for the sysop: local mode
# (line 5 "0"), logged on now (line 15, seconds since midnight).
now=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S)))
awk -v t="$now" 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 15 { $0 = t } { print }' \
  "$top/demo/board/DOOR.INF" > "$board/DOOR.INF"

echo "demo board: $board"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "(no terminal here: the door runs without its local screen and keyboard)"
fi
cd "$board"
"$build/Morvanto" DOOR.INF WORK
echo "caller log of the visit ($board/Callers.Tmp):"
cat "$board/Callers.Tmp" 2>/dev/null | tr -d '\r' || true
