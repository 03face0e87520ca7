#!/usr/bin/env bash
# Builds everything and runs the demo board on a fresh copy of the bundled
# board in /tmp, which is left there to look at afterwards.
#
#   demo.sh                  the door in local mode (the sysop at the console),
#                            in this terminal: Q quits, Alt+F2 ends it
#   demo.sh --telnet [--port N]
#                            a tiny board on 127.0.0.1, port N (2323 by
#                            default): each telnet connection is a caller on a
#                            node of its own, up to 32 at once (more wait to
#                            be taken); one who gives no name within a minute
#                            is hung up on; Ctrl+C (or a SIGTERM, SIGHUP to
#                            this script) ends it, and the doors still
#                            running end their visits first
#   demo.sh --telnet --watch the same, and node 1's sysop screen is drawn in
#                            this terminal while its caller is on (the
#                            sysop's keys work there; Ctrl+C stops the board
#                            once that door has ended)
#
# MORVANTO_BUILD_DIR names the build directory (default build/);
# MORVANTO_DEMO_NO_BUILD=1 uses the programs already built there (the tests
# run the demo that way).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANTO_BUILD_DIR:-$top/build}

usage() {
  echo "usage: $0 [--telnet [--port N] [--watch]]" >&2
  exit 2
}
telnet=0
port=2323
watch=0
while [ $# -gt 0 ]; do
  case $1 in
    --telnet) telnet=1 ;;
    --port) [ $# -ge 2 ] || usage; port=$2; shift ;;
    --port=*) port=${1#--port=} ;;
    --watch) watch=1 ;;
    *) usage ;;
  esac
  shift
done
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "$0: the port is a number from 1 to 65535" >&2
  exit 2
fi
port=$((10#$port))
if [ "$telnet" = 0 ] && { [ "$port" != 2323 ] || [ "$watch" = 1 ]; }; then
  echo "$0: --port and --watch go with --telnet" >&2
  exit 2
fi
# The terminal node 1's door draws the sysop's screen on.
console=''
if [ "$watch" = 1 ] && ! console=$(tty); then
  echo "$0: --watch needs a terminal to draw on" >&2
  exit 2
fi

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

if [ "$telnet" = 1 ]; then
  cp -r "$top/demo/board/." "$board/"
  # The door refuses a work directory others may write in: 0700 whatever the umask.
  mkdir -p -m 700 "$board/WORK"
  awk -v d="$driver" 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 9 { $0 = d } { print }' \
    "$top/demo/board/Morvanto.Cfg" > "$board/Morvanto.Cfg"
  if ! command -v socat >/dev/null; then
    echo "socat is missing: run scripts/deps.sh" >&2
    exit 1
  fi
  install -m 0755 "$top/scripts/demo_node.sh" "$board/node.sh"
  mkdir -p "$board/nodes"
  export MORVANTO_DEMO_BOARD=$board MORVANTO_DEMO_DOOR=$build/Morvanto
  export MORVANTO_DEMO_CONSOLE=$console
  cd "$board"
  # socat's fork mode: one child per connection, which (nofork) becomes the
  # node script and then the door, the socket itself the caller's line; at
  # most max_callers at once, a connection beyond them waiting in the
  # listen queue until one of them ends (nothing runs for it meanwhile). The
  # program is named relative to the board, as socat parses blanks, colons
  # and commas in it. Job control puts the listener and every door in a
  # process group of their own: Ctrl+C in this terminal reaches this script
  # alone, which ends them with a SIGTERM, so each door ends its visit. Should
  # the script be killed outright, the listener gets that SIGTERM all the same.
  max_callers=32
  set -m
  setpriv --pdeathsig TERM \
    socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork,max-children=$max_callers \
    EXEC:./node.sh,nofork </dev/null &
  listener=$!
  set +m

  # A process of the board that is still running (zombies aside), or a door
  # still holding its node (the watched one runs in a session of its own).
  board_running() {
    local stat rest state group lock
    for lock in nodes/*/node.lock; do
      [ -e "$lock" ] || continue
      flock -n "$lock" true || return 0
    done
    for stat in /proc/[0-9]*/stat; do
      { read -r rest <"$stat"; } 2>/dev/null || continue
      rest=${rest##*) }
      read -r state _ group _ <<<"$rest"
      [ "$group" = "$listener" ] && [ "$state" != Z ] && return 0
    done
    return 1
  }
  end_board() {
    trap - EXIT INT TERM HUP
    kill -TERM -- "-$listener" 2>/dev/null || true
    # The doors write their records and caller log lines as they go.
    for _ in $(seq 100); do
      board_running || break
      sleep 0.1
    done
    if board_running; then
      echo "a door did not end within ten seconds: killed" >&2
      kill -KILL -- "-$listener" 2>/dev/null || true
    fi
    wait "$listener" 2>/dev/null || true
    echo "the telnet board is stopped; its files stay in $board"
  }
  trap end_board EXIT
  trap 'exit 0' INT TERM HUP

  # Listening when socat holds a socket in state LISTEN on the port.
  listening() {
    local inodes=" " link
    for link in /proc/"$listener"/fd/*; do
      link=$(readlink "$link") || continue
      [[ $link =~ ^socket:\[([0-9]+)\]$ ]] && inodes+="${BASH_REMATCH[1]} "
    done
    awk -v port="$(printf ':%04X' "$port")" -v inodes="$inodes" \
      '$4 == "0A" && substr($2, length($2) - 4) == port && index(inodes, " " $10 " ") { found = 1 }
       END { exit !found }' /proc/net/tcp
  }
  until listening; do
    if ! kill -0 "$listener" 2>/dev/null; then
      wait "$listener" || true
      trap - EXIT
      echo "$0: cannot listen on 127.0.0.1 port $port (taken by another program?)" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "demo board: $board"
  echo "telnet board listening on 127.0.0.1 port $port: try  telnet localhost $port"
  echo "each caller gets a node: drop file and door log in $board/nodes/N"
  echo "Ctrl+C stops the board"
  status=0
  wait "$listener" || status=$?
  echo "$0: the listener ended by itself (status $status)" >&2
  exit 1
fi

# The door at the console, on a board set up as the package's morvanto-demo
# sets up its copy (the sysop logged on now), from this tree's board and build.
MORVANTO_DEMO_SOURCE="$top/demo/board" MORVANTO_DEMO_DOOR="$build/Morvanto" \
  MORVANTO_DEMO_DRIVER="$driver" bash "$top/packaging/morvanto-demo" "$board"
echo "caller log of the visit ($board/Callers.Tmp):"
cat "$board/Callers.Tmp" 2>/dev/null | tr -d '\r' || true
