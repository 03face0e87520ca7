#!/usr/bin/env bash
# bench/mvevent.sh [BUILD_DIR]: MVEvent on 1,000,000 file records and 100,000
# user records, measured side by side with copying both data files by cp
# (and by cp followed by a sync of the copies, which is what a rewrite that
# must survive a crash pays) on the same disk. Peak memory by /usr/bin/time.
# Runs twice: with an empty store, and with a store holding all 30,000 stored
# files the records name (the run then also deletes the ones nobody needs).
# REPS (default 3) runs of each; the median is reported.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" "$build" -DMORVANTO_BENCH=ON >/dev/null
reps=${REPS:-3}
files=${FILE_RECORDS:-1000000}
users=${USER_RECORDS:-100000}
work=$(mktemp -d "$build/mvevent-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '%-8s %-4s %9s %9s %9s %9s %11s\n' store run cp cp+sync MVEvent ratio peak_KiB
for stored in 0 30000; do
  rm -rf "$work/template"
  "$build/bench/make_board" "$work/template" "$files" "$users" "$stored"
  : >"$work/cp" ; : >"$work/cps" ; : >"$work/ev" ; : >"$work/rss"
  for r in $(seq "$reps"); do
    rm -rf "$work/board" "$work/copy" "$work/copy2"
    cp -r "$work/template" "$work/board"
    mkdir "$work/copy" "$work/copy2"
    sync
    t0=$(now); cp "$work/board/MVFiles.Dat" "$work/board/MVUsers.Dat" "$work/copy/"; t1=$(now)
    cp "$work/board/MVFiles.Dat" "$work/board/MVUsers.Dat" "$work/copy2/"
    sync "$work/copy2/MVFiles.Dat" "$work/copy2/MVUsers.Dat"; t2=$(now)
    sync
    t3=$(now)
    (cd "$work/board" && /usr/bin/time -f '%M' -o "$work/peak" "$build/MVEvent" >/dev/null)
    t4=$(now)
    cp_s=$(echo "$t1 - $t0" | bc -l); cps_s=$(echo "$t2 - $t1" | bc -l); ev_s=$(echo "$t4 - $t3" | bc -l)
    echo "$cp_s" >>"$work/cp"; echo "$cps_s" >>"$work/cps"; echo "$ev_s" >>"$work/ev"; cat "$work/peak" >>"$work/rss"
    printf '%-8s %-4s %9.3f %9.3f %9.3f %9.2f %11s\n' "$stored" "$r" "$cp_s" "$cps_s" "$ev_s" \
      "$(echo "$ev_s / $cp_s" | bc -l)" "$(cat "$work/peak")"
  done
  cp_m=$(median <"$work/cp"); cps_m=$(median <"$work/cps"); ev_m=$(median <"$work/ev"); rss_m=$(sort -n "$work/rss" | tail -1)
  printf '%-8s %-4s %9.3f %9.3f %9.3f %9.2f %11s   (MVEvent / cp+sync %.2f)\n' "$stored" median "$cp_m" "$cps_m" \
    "$ev_m" "$(echo "$ev_m / $cp_m" | bc -l)" "$rss_m" "$(echo "$ev_m / $cps_m" | bc -l)"
done
