#!/usr/bin/env bash
# tidy.sh BUILD_DIR: clang-tidy (checks in .clang-tidy) on every production
# source, with the compile commands of BUILD_DIR; any finding fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cd "$top"
git ls-files -z 'records/*.cpp' 'data/*.cpp' 'board/*.cpp' 'platform/*.cpp' 'door/*.cpp' 'editor/*.cpp' \
    'event/*.cpp' 'tools/*.cpp' 'cli/*.cpp' |
  xargs -0 -P "${JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null ||
  { echo "clang-tidy: findings above (checks in .clang-tidy)" >&2; exit 1; }
