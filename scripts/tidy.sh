#!/usr/bin/env bash
# tidy.sh BUILD_DIR: clang-tidy (checks in .clang-tidy) on every production
# source, with the compile commands of BUILD_DIR; any finding fails. Outside
# a git tree (an unpacked source archive) the sources are found by name.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cd "$top"
folders=(records data board platform door editor event tools cli)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z "${folders[@]/%//*.cpp}"
else
  find "${folders[@]}" -name '*.cpp' -print0
fi |
  xargs -0 -P "${JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null ||
  { echo "clang-tidy: findings above (checks in .clang-tidy)" >&2; exit 1; }
