#!/usr/bin/env bash
# One telnet caller of the demo board (scripts/demo.sh --telnet starts it for
# each connection, through socat, with the connection's socket as standard
# input and output). It asks the caller's name, claims the lowest free node,
# writes that node's DOOR32.SYS and starts the door with the socket as the
# drop file's handle, as a Linux board does.
#
# The typed name only ever goes into the drop file, after a check of every
# byte; it is never part of a command or a path.
#
# MORVANTO_DEMO_BOARD names the board directory, MORVANTO_DEMO_DOOR the door;
# MORVANTO_DEMO_CONSOLE, when set, the terminal node 1's door draws the
# sysop's screen on. A caller who has not given a name within
# MORVANTO_DEMO_NAME_MS milliseconds (default 60000) is hung up on, however
# slowly the bytes come, so that no connection holds a process for ever.
set -u
export LC_ALL=C
board=${MORVANTO_DEMO_BOARD:?}
door=${MORVANTO_DEMO_DOOR:?}
name_ms=${MORVANTO_DEMO_NAME_MS:-60000}
[[ $name_ms =~ ^[0-9]{1,9}$ ]] || name_ms=60000
# The moment the name must have come by, in microseconds.
name_deadline=$(( ${EPOCHREALTIME/./} + 10#$name_ms * 1000 ))

# socat's listening socket must not live on in the door: a door still running
# after the listener has gone would keep the port taken.
for entry in /proc/$$/fd/*; do
  fd=${entry##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" -lt 255 ]; then exec {fd}>&-; fi
done

say() { printf '%s\r\n' "$@"; }

# One line from the caller, up to CR or LF; line ends before it are skipped,
# so CR LF (a telnet client's line end in its line mode) ends one line, and
# the LF after the last is left for the door, which takes it for no key.
# Telnet commands a terminal program sends before it is asked are taken out
# as they come (an option byte may be NUL, which read gives as nothing).
read_byte() {
  # The caller gone, or the time for his name over.
  local left=$(( name_deadline - ${EPOCHREALTIME/./} ))
  ((left > 0)) || return 1
  IFS= read -r -n 1 -d '' -t "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))" c
}
read_line() {
  local c
  line=''
  while :; do
    read_byte || return 1
    case $c in
      $'\r' | $'\n')
        [ -z "$line" ] && continue
        break
        ;;
      $'\xff')
        read_byte || return 1
        case $c in
          [$'\xfb'-$'\xfe']) read_byte || return 1 ;;
          $'\xfa')
            # A subnegotiation, up to its IAC SE.
            while read_byte; do
              [ "$c" = $'\xff' ] || continue
              read_byte || return 1
              [ "$c" = $'\xf0' ] && break
            done
            ;;
        esac
        continue
        ;;
    esac
    line+=$c
    [ ${#line} -le 200 ] || break
  done
  return 0
}

# Letters, digits, blanks, ' - and . only, starting with a letter, at most
# 30 characters: a name the board's user list could hold.
valid_name() {
  [[ $1 =~ ^[A-Za-z][A-Za-z0-9\ \'.-]{0,29}$ ]]
}

say "" "Morvanto demo board" ""
name=''
for attempt in 1 2 3; do
  printf 'Your name (Sysop, John Smith, Mary Jones, Bob Brown, or a new one): '
  read_line || { say "" "Goodbye."; exit 0; }
  trimmed=${line#"${line%%[! ]*}"}
  trimmed=${trimmed%"${trimmed##*[! ]}"}
  if valid_name "$trimmed"; then
    name=$trimmed
    break
  fi
  say "" "Letters, digits, blanks, ' - and . please, up to 30 of them." ""
done
[ -n "$name" ] || { say "Goodbye."; exit 0; }

# The lowest node nobody holds: its lock lives as long as the door does.
node=''
for n in $(seq 1 99); do
  mkdir -p "$board/nodes/$n" && mkdir -p -m 700 "$board/nodes/$n/WORK" || continue
  exec {lock}>>"$board/nodes/$n/node.lock" || continue
  if flock -n "$lock"; then
    node=$n
    break
  fi
  exec {lock}>&-
done
[ -n "$node" ] || { say "All nodes are busy, try again later."; exit 0; }

# DOOR32.SYS: telnet on handle 3, 38400, the name real and alias, security
# 100 for the sysop (line 6 of Morvanto.Cfg) and 10 for everyone else, an
# hour, ANSI, the node.
level=10
[ "$name" = Sysop ] && level=100
dir="$board/nodes/$node"
printf '%s\r\n' 2 3 38400 "Morvanto demo" 1 "$name" "$name" "$level" 60 1 "$node" \
  > "$dir/DOOR32.SYS" || exit 1

cd "$board" || exit 1
# The socket moves to handle 3; the door's own messages go to the node's log.
# Should the listener end without ending the door, the door ends its visit.
exec 3<&0 0</dev/null >>"$dir/door.log" 2>&1
if [ "$node" = 1 ] && [ -n "${MORVANTO_DEMO_CONSOLE:-}" ]; then
  # A session of its own: the demo's terminal is then not the door's
  # controlling terminal, so the door may set its modes and read the
  # sysop's keys there without being stopped as a background job.
  export MORVANTO_CONSOLE=$MORVANTO_DEMO_CONSOLE
  exec setpriv --pdeathsig TERM setsid "$door" "nodes/$node/DOOR32.SYS" "nodes/$node/WORK"
fi
exec setpriv --pdeathsig TERM "$door" "nodes/$node/DOOR32.SYS" "nodes/$node/WORK"
