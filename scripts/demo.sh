#!/usr/bin/env bash
# Builds the programs and runs the maintenance event on a fresh copy of the
# bundled demo board, showing what it changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" "$top/build" >/dev/null
board=$(mktemp -d /tmp/morvanto-demo.XXXXXX)
cp -r "$top/demo/board/." "$board/"
echo "demo board: $board"
cd "$board"
"$top/build/MVEvent"
ls -l "$board" "$board/store"
