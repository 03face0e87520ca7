#!/usr/bin/env bash
# bench/mvevent.sh [BUILD_DIR]: MVEvent on boards of several sizes, measured
# side by side with copying both data files by cp (and by cp followed by a
# sync of the copies, which is what a rewrite that must survive a crash pays)
# on the same disk. Peak memory by /usr/bin/time.
#
# CASES (default "100000:100000 100000:1000000 100000:3000000 1000000:100000")
# lists FILE_RECORDS:USER_RECORDS pairs; STORES (default "0") the numbers of
# stored files to put in the store for each (30000: all the records name, so
# the run also deletes the ones nobody needs). REPS (default 5) runs of each;
# the median is reported, the peak memory as the largest. BASELINE=PATH names
# a second MVEvent program (an older build) that each repetition also runs,
# on its own fresh copy of the board, right after the first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" "$build" -DMORVANTO_BENCH=ON >/dev/null
build=$(cd "$build" && pwd)  # the runs change directory
reps=${REPS:-5}
cases=${CASES:-"100000:100000 100000:1000000 100000:3000000 1000000:100000"}
stores=${STORES:-0}
baseline=${BASELINE:-}
work=$(mktemp -d "$build/mvevent-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { echo "$1 / $2" | bc -l; }

# run_event PROGRAM TAG: one run on a fresh copy of the board; appends its
# seconds to $work/TAG.s and its peak KiB to $work/TAG.kib.
run_event() {
  rm -rf "$work/board"
  cp -r "$work/template" "$work/board"
  sync
  local t0 t1
  t0=$(now)
  (cd "$work/board" && /usr/bin/time -f '%M' -o "$work/peak" "$1" >/dev/null)
  t1=$(now)
  echo "$t1 - $t0" | bc -l >>"$work/$2.s"
  cat "$work/peak" >>"$work/$2.kib"
}

head="$(printf '%-8s %-8s %-6s %-6s %8s %8s %8s %6s %6s %9s' files users store run cp cp+sync \
  MVEvent /cp /cp+s peak_KiB)"
[ -n "$baseline" ] && head+="$(printf ' %8s %6s %9s' baseline /cp+s peak_KiB)"
echo "$head"
for c in $cases; do
  files=${c%%:*}
  users=${c##*:}
  for stored in $stores; do
    rm -rf "$work/template"
    "$build/bench/make_board" "$work/template" "$files" "$users" "$stored"
    rm -f "$work"/*.s "$work"/*.kib
    for r in $(seq "$reps"); do
      rm -rf "$work/board" "$work/copy" "$work/copy2"
      cp -r "$work/template" "$work/board"
      mkdir "$work/copy" "$work/copy2"
      sync
      t0=$(now); cp "$work/board/MVFiles.Dat" "$work/board/MVUsers.Dat" "$work/copy/"; t1=$(now)
      cp "$work/board/MVFiles.Dat" "$work/board/MVUsers.Dat" "$work/copy2/"
      sync "$work/copy2/MVFiles.Dat" "$work/copy2/MVUsers.Dat"; t2=$(now)
      echo "$t1 - $t0" | bc -l >>"$work/cp.s"
      echo "$t2 - $t1" | bc -l >>"$work/cps.s"
      run_event "$build/MVEvent" ev
      [ -n "$baseline" ] && run_event "$baseline" base
    done
    cp_m=$(median <"$work/cp.s"); cps_m=$(median <"$work/cps.s"); ev_m=$(median <"$work/ev.s")
    line="$(printf '%-8s %-8s %-6s %-6s %8.3f %8.3f %8.3f %6.2f %6.2f %9s' "$files" "$users" \
      "$stored" median "$cp_m" "$cps_m" "$ev_m" "$(ratio "$ev_m" "$cp_m")" \
      "$(ratio "$ev_m" "$cps_m")" "$(sort -n "$work/ev.kib" | tail -1)")"
    if [ -n "$baseline" ]; then
      base_m=$(median <"$work/base.s")
      line+="$(printf ' %8.3f %6.2f %9s' "$base_m" "$(ratio "$base_m" "$cps_m")" \
        "$(sort -n "$work/base.kib" | tail -1)")"
    fi
    echo "$line"
  done
done
