#!/usr/bin/env bash
# The main job: builds the mod library and the runner, then runs a Lua mod script against the
# simulated game (by default the example, as the Lua mod "quillvane-Lumora").
#   scripts/run.sh [lumora-host options] [SCRIPT.lua [ARGS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j2 --target lumora-host main > /dev/null
if (($# == 0)); then
  set -- --env SHIMLOADER_MOD_DIR="$root/examples/mods" "$root/examples/demo.lua"
fi
exec "$root/build/bin/lumora-host" "$@"
