#!/usr/bin/env bash
# package.sh [BUILD_DIR [OUT_DIR]]: builds the Debian package of the programs
# in BUILD_DIR (default build/) into OUT_DIR (default BUILD_DIR/package) and
# checks it with lintian, whose report is shown; lintian's errors fail it.
#
# It installs what is missing, configures BUILD_DIR when it holds no build
# yet, and builds only the programs and the packed manual pages.
# MORVANTO_PACKAGE_NO_BUILD=1 packages what BUILD_DIR already holds (the tests
# run it that way, on the tree they test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
out=$(realpath -m "${2:-$build/package}")

if [ "${MORVANTO_PACKAGE_NO_BUILD:-}" != 1 ]; then
  bash "$top/scripts/deps.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # A package is a release: the internal checks the tests keep are left out.
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANTO_ASSERTIONS=OFF >/dev/null
  fi
  cmake --build "$build" -j"${JOBS:-$(nproc)}" \
    --target Morvanto MVEdit MVEvent mvdriver mv_packed_docs >/dev/null
fi
for tool in cpack dpkg-shlibdeps file lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "package.sh: $tool is missing: run scripts/deps.sh" >&2
    exit 1
  fi
done
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package.sh: $build is not a configured build directory" >&2
  exit 1
fi

mkdir -p "$out"
rm -f "$out"/morvanto_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
deb=$(ls "$out"/morvanto_*.deb)
echo "package: $deb"

# Errors fail the build of the package; warnings and notes are only shown.
# Running as root is fine for looking at a .deb; lintian's word on it is not
# a finding about the package.
status=0
report=$(lintian "$deb" 2>&1) || status=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
echo "lintian: ${report:-nothing to report}"
if [ "$status" -ne 0 ]; then
  echo "package.sh: lintian reports errors" >&2
  exit 1
fi
