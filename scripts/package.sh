#!/usr/bin/env bash
# package.sh [OUT_DIR]: builds the programs in a release tree of its own and
# makes the Debian package of them in OUT_DIR (default build/package), checked
# by hardening-check and lintian --pedantic; a finding of either fails it.
#
# The release tree (MORVANTO_RELEASE_DIR, default build/release) is this
# script's alone and configured by it on every run: Debian's compiler with
# the distribution's hardening (dpkg-buildflags, hardening=+all, plus
# stack-clash protection and CET where the compiler has them and the
# distribution does not yet add them), assertions and tests off. A
# developer's build tree, with its assertions and tests, is never packaged.
# A later run rebuilds only what changed.
#
# It installs what is missing; MORVANTO_PACKAGE_NO_DEPS=1 installs nothing
# and names a missing tool instead (the tests run it that way).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 1 ]; then
  echo "usage: $0 [OUT_DIR]" >&2
  exit 2
fi
release=$(realpath -m "${MORVANTO_RELEASE_DIR:-$top/build/release}")
out=$(realpath -m "${1:-$top/build/package}")

if [ "${MORVANTO_PACKAGE_NO_DEPS:-}" != 1 ]; then
  bash "$top/scripts/deps.sh"
fi
for tool in gcc g++ readelf dpkg-buildflags cpack dpkg-deb dpkg-shlibdeps file lintian \
            hardening-check flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "package.sh: $tool is missing: run scripts/deps.sh" >&2
    exit 1
  fi
done

# A tree this script did not make is someone's build (build/ itself, say):
# it is left alone.
marker="$release/.morvanto-release-tree"
if [ -e "$release/CMakeCache.txt" ] && [ ! -e "$marker" ]; then
  echo "package.sh: $release is a build tree that package.sh did not make;" \
    "name another with MORVANTO_RELEASE_DIR" >&2
  exit 1
fi
mkdir -p "$release"
# Marked as soon as it is made: a configure that fails below leaves a
# CMakeCache.txt, and the next run must still know the tree for its own.
touch "$marker"
# Two runs at once (two test runs, say) take turns on the tree.
exec {lock}>"$release/.package.lock"
flock "$lock"

# The flags, asked in the source tree: -ffile-prefix-map then keeps the
# source's location out of the programs.
cd "$top"
export CC=gcc CXX=g++
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
unset DEB_CFLAGS_MAINT_APPEND DEB_CXXFLAGS_MAINT_APPEND DEB_LDFLAGS_MAINT_APPEND
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
extra=()
for flag in -fstack-clash-protection -fcf-protection; do
  if ! grep -q -- "$flag" <<<"$(dpkg-buildflags --get CFLAGS)" &&
    "$CC" "$flag" -o "$probe/flag" "$probe/probe.c" 2>/dev/null; then
    extra+=("$flag")
  fi
done
export DEB_CFLAGS_MAINT_APPEND="${extra[*]}" DEB_CXXFLAGS_MAINT_APPEND="${extra[*]}"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags=$(dpkg-buildflags --get CFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DMORVANTO_TESTS=OFF -DMORVANTO_ASSERTIONS=OFF -DMORVANTO_BENCH=OFF -DMORVANTO_FUZZ=OFF \
  -DMORVANTO_SANITIZE=OFF -DMORVANTO_WERROR=OFF \
  "-DCMAKE_C_FLAGS=$cppflags $cflags" "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$release" -j"${JOBS:-$(nproc)}" \
  --target Morvanto MVEdit MVEvent mvdriver mv_packed_docs >/dev/null

mkdir -p "$out"
rm -f "$out"/morvanto_*.deb
cpack -G DEB --config "$release/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
deb=$(ls "$out"/morvanto_*.deb)
echo "package: $deb"

# The programs as the package holds them. CET is asked for only where the
# toolchain can mark a program with it: a program is marked only when every
# object linked into it is, the C library's start files too, and those of
# Debian 12 are not.
dpkg-deb -x "$deb" "$probe/root"
"$CC" $cppflags $cflags $ldflags -o "$probe/cet" "$probe/probe.c"
checks=()
if ! readelf -n "$probe/cet" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "hardening: this toolchain marks no program for CET (IBT, SHSTK); not checked"
  checks+=(--nocfprotection)
fi
programs=()
for program in Morvanto MVEdit MVEvent mvdriver; do
  programs+=("$probe/root/usr/bin/$program")
done
status=0
report=$(hardening-check "${checks[@]}" "${programs[@]}" 2>&1) || status=$?
echo "${report//$probe\/root/}"
if [ "$status" -ne 0 ]; then
  echo "package.sh: hardening-check finds a program unprotected" >&2
  exit 1
fi

# Every tag fails it, down to the pedantic ones, but those the override file
# documents. Running as root is fine for looking at a .deb; lintian's word on
# it is not a finding about the package.
status=0
report=$(lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1) ||
  status=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
echo "lintian: ${report:-nothing to report}"
if [ "$status" -ne 0 ]; then
  echo "package.sh: lintian reports tags (fix them, or override with a reason in" \
    "packaging/lintian-overrides)" >&2
  exit 1
fi
