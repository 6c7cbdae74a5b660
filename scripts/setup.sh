#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (run as root).
# Packages already present are left alone.
set -euo pipefail

packages=(
  cmake make g++ pkg-config binutils
  liblua5.4-dev lua5.4
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Windows builds and their tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to install packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
