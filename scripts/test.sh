#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with warnings as
# errors, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a bounded libFuzzer run of each fuzz target from its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}

echo "== build (warnings as errors)"
bash "$top/scripts/build.sh" "$top/build" -DMORVANTO_WERROR=ON -DMORVANTO_BENCH=ON
echo "== tests"
(cd "$top/build" && ctest --output-on-failure -j"$jobs" --repeat until-pass:3)

echo "== build (address and undefined-behaviour sanitizers)"
bash "$top/scripts/build.sh" "$top/build-asan" -DMORVANTO_WERROR=ON -DMORVANTO_SANITIZE=ON
echo "== tests under sanitizers"
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs" --repeat until-pass:3)

echo "== fuzzing (bounded)"
CC=clang CXX=clang++ bash "$top/scripts/build.sh" "$top/build-fuzz" -DMORVANTO_FUZZ=ON -DMORVANTO_TESTS=OFF
for f in "$top"/build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  work=$(mktemp -d)
  cp -r "$top/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "-- $name"
  dict=(); [ -f "$top/fuzz/$name.dict" ] && dict=(-dict="$top/fuzz/$name.dict")
  "$f" "${dict[@]}" -max_total_time="${MORVANTO_FUZZ_SECONDS:-60}" -print_final_stats=0 "$work" 2>&1 | tail -n 2
  rm -rf "$work"
done
echo "all tests passed"
