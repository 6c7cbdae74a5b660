#!/bin/sh
# Creates a headless Wine prefix in <dir> (about 7 s and 700 MB): no Mono or Gecko install,
# no menu entries, the null graphics driver. An existing complete prefix is kept.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <prefix-dir>" >&2
  exit 2
fi
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
marker="$WINEPREFIX/.lumora-prefix-ready"
[ -f "$marker" ] && exit 0

wineboot -i
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
wineserver -w
touch "$marker"
