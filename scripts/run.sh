#!/usr/bin/env bash
# The main job: builds the mod library and the runner, then runs a Lua mod script against the
# simulated game (by default the example, as the Lua mod "quillvane-Lumora").
#   scripts/run.sh [lumora-host options] [SCRIPT.lua [ARGS...]]
# It installs and builds only what the runner needs, in a build folder of its own (build-run),
# so that running the tests afterwards does not rebuild it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build-run" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLUMORA_BENCHMARKS=OFF > /dev/null
cmake --build "$root/build-run" -j2 --target lumora-host main > /dev/null
if (($# == 0)); then
  set -- --env SHIMLOADER_MOD_DIR="$root/examples/mods" "$root/examples/demo.lua"
fi
exec "$root/build-run/bin/lumora-host" "$@"
