#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (run as root).
# Packages already present are left alone.
set -euo pipefail

packages=(
  cmake make g++ pkg-config binutils
  liblua5.4-dev lua5.4
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Windows builds and their tests under Wine
  g++-mingw-w64-x86-64-posix wine wine64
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

# Lua's own sources, for the Windows build of the replacement host (Debian's source package of
# the same Lua the Linux build uses; apt checks it against the signed archive index).
lua_dir="$(cd "$(dirname "$0")/.." && pwd)/.deps/lua5.4"
if [[ ! -f "$lua_dir/src/lapi.c" ]]; then
  sources=/etc/apt/sources.list.d/lumora-debian-src.sources
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "setup: enabling Debian source packages for lua5.4"
    cat > "$sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source --download-only -qq lua5.4 2>/dev/null)
  mkdir -p "$lua_dir"
  tar -xzf "$work"/lua5.4_*.orig.tar.gz --strip-components=1 -C "$lua_dir"
  rm -rf "$work"
fi
