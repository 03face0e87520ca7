#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with warnings as
# errors, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a bounded libFuzzer run of each fuzz target from its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}

# Every C++ source as .clang-format lays it out (Debian's clang-format, from
# deps.sh): a file that differs fails the run; `clang-format -i FILE` fixes it.
echo "== format"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$top" ls-files -z '*.cpp' '*.h'
else
  (cd "$top" && find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi | (cd "$top" && xargs -0 clang-format --dry-run --Werror)

# A test that fails once fails the run: nothing is retried.
echo "== build (warnings as errors)"
bash "$top/scripts/build.sh" "$top/build" -DMORVANTO_WERROR=ON -DMORVANTO_BENCH=ON
# bugprone, performance and functions of at most 80 lines (.clang-tidy) on
# the production code, with the compile commands of the build above.
echo "== clang-tidy"
bash "$top/scripts/tidy.sh" "$top/build"
echo "== tests"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

echo "== build (address and undefined-behaviour sanitizers)"
bash "$top/scripts/build.sh" "$top/build-asan" -DMORVANTO_WERROR=ON -DMORVANTO_SANITIZE=ON
echo "== tests under sanitizers"
# Not the package's tests (DebianPackage.*, tests/package/deb_test.cpp): they
# build the package in a release tree of their own, never with sanitizers,
# so here they would only build and check again what the pass above did.
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs" -E '^DebianPackage\.')

# Every target in turn, from a copy of its seed corpus, for a bounded time:
# the budget (about five minutes on two cores) shared evenly, unless
# MORVANTO_FUZZ_SECONDS gives each its seconds. A crash, a failed check or a
# slow input fails the run; the input is kept in build-fuzz/artifacts/.
echo "== fuzzing (bounded)"
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANTO_FUZZ=ON -DMORVANTO_TESTS=OFF -DMORVANTO_WERROR=ON >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzz_targets
targets=("$top"/build-fuzz/fuzz/*_fuzz)
seconds=${MORVANTO_FUZZ_SECONDS:-$(( ${MORVANTO_FUZZ_BUDGET:-280} / ${#targets[@]} ))}
mkdir -p "$top/build-fuzz/artifacts"
for f in "${targets[@]}"; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  work=$(mktemp -d)
  cp -r "$top/fuzz/corpus/$name/." "$work/"
  echo "-- $name"
  dict=(); [ -f "$top/fuzz/$name.dict" ] && dict=(-dict="$top/fuzz/$name.dict")
  # Absolute paths only: some targets work in a directory of their own.
  if ! "$f" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$top/build-fuzz/artifacts/$name-" "$work" \
      >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    echo "fuzzing $name failed; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$work.log" | tail -n 1 || true
  rm -rf "$work" "$work.log"
done
echo "all tests passed"
