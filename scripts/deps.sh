#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests (the format
# check too), the demo
# and the Debian package (dpkg-dev, file, lintian, man-db; devscripts for
# hardening-check, systemd for systemd-analyze) need and this machine lacks.
# Safe to run again; installs nothing when all is there.
set -euo pipefail
need=()
lean=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake make g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev \
         libvterm-dev libtelnet-dev libabsl-dev libsqlite3-dev telnet socat lrzsz faketime strace \
         clang libclang-rt-14-dev \
         clang-format clang-tidy tmux time bc \
         dpkg-dev file lintian man-db; do
  have_pkg "$p" || need+=("$p")
done
# Only a tool of each is used: their recommendations (a keyring and upload
# tools, a D-Bus daemon) are not wanted.
for p in devscripts systemd; do
  have_pkg "$p" || lean+=("$p")
done
if ((${#need[@]} + ${#lean[@]})); then
  echo "installing: ${need[*]} ${lean[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  if ((${#need[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
  fi
  if ((${#lean[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      "${lean[@]}" >/dev/null
  fi
fi
