#!/usr/bin/env bash
# Installs what building needs on a fresh Debian machine (run as root); packages already present
# are left alone.
#   scripts/setup.sh run     what the main job needs: the mod library and the runner
#   scripts/setup.sh test    everything the tests need: GoogleTest, Google Benchmark, the
#                            Windows cross compiler, Wine and Lua's sources for the Windows build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
purpose=${1:-test}

packages=(cmake make g++ pkg-config binutils liblua5.4-dev)
case "$purpose" in
  run) ;;
  test) packages+=(lua5.4 lua-check libgtest-dev libgmock-dev googletest libbenchmark-dev
                   g++-mingw-w64-x86-64-posix wine wine64
                   clang libclang-rt-14-dev     # the fuzz build: clang and its libFuzzer runtime
                   lld llvm) ;;                 # host_adapter/check.sh: lld-link, llvm-readobj
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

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

[[ $purpose == test ]] || exit 0

# The machine's own Debian package sources for its release, as source-package entries: the same
# addresses, suites, components and keyrings as its binary entries (deb822 and one-line files).
source_entries() {
  local codename=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v RS= -v ORS='\n\n' -v codename="$codename" '
      {
        types = ""; suites = ""
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^Types:/) types = lines[i]
          if (lines[i] ~ /^Suites:/) suites = lines[i]
        }
        if (types !~ /(^|[ \t])deb([ \t]|$)/ || suites !~ ("[ \t]" codename "(-[a-z]+)?([ \t]|$)")) next
        out = ""
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
          out = out lines[i] "\n"
        }
        printf "%s\n", out
      }' "$file"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    awk -v codename="$codename" '
      $1 == "deb" {
        suite = ($2 ~ /^\[/) ? $4 : $3
        if (suite ~ ("^" codename "(-[a-z]+)?$")) { $1 = "deb-src"; print }
      }' /etc/apt/sources.list
  fi
}

# Lua's own sources, for the Windows build of the replacement host: Debian's source package of
# the same Lua the Linux build uses, checked by apt against the signed archive index. apt reads
# the source entries from a folder of our own, so the machine's configuration is not changed.
lua_dir="$root/.deps/lua5.4"
if [[ ! -f "$lua_dir/src/lapi.c" ]]; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [[ -z $codename ]]; then
    echo "setup: /etc/os-release names no release codename; cannot find Lua's source package" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/parts" "$work/download"
  # apt downloads as its own unprivileged user where the machine has one.
  chmod 755 "$work"
  if id _apt > /dev/null 2>&1; then chown -R _apt "$work/lists" "$work/download"; fi
  source_entries "$codename" > "$work/parts/debian-src.sources"
  if ! grep -q '^Types: deb-src\|^deb-src' "$work/parts/debian-src.sources"; then
    echo "setup: the machine's apt sources have no Debian entry for $codename" >&2
    exit 1
  fi
  apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/parts"
               -o "Dir::State::Lists=$work/lists")
  echo "setup: fetching Debian's lua5.4 source package"
  apt-get "${apt_options[@]}" update -qq
  (cd "$work/download" && apt-get "${apt_options[@]}" source --download-only -qq lua5.4)
  mkdir -p "$lua_dir"
  tar -xzf "$work"/download/lua5.4_*.orig.tar.gz --strip-components=1 -C "$lua_dir"
fi
