#!/usr/bin/env bash
# Checks, under the Microsoft C++ ABI, the table slots of a mod class built on our declaration of
# the host's mod base (include/host_adapter/mod_base_abi.hpp): clang compiles the stand-in
# adapter's translation unit for x86_64-pc-windows-msvc and dumps its virtual function tables,
# and the check fails unless the class overrides exactly
#   the destructor in slot 0, on_update in slot 1,
#   on_lua_start(name, lua, main_lua, async_lua, hook_lua) in slot 6,
#   on_lua_stop(name, lua, main_lua, async_lua, hook_lua) in slot 10,
# and the base's table has the host's 16 entries.
#
#   host_adapter/check_vtable_layout.sh [OUTPUT_DIR]     (default: build-adapter/ at the root)
# Exit status 0 when the layout holds, 1 when it does not, 2 when the tools are missing or
# the translation unit does not compile.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build-adapter}
source_file=$here/stand_in/adapter.cpp
class="(anonymous namespace)::StandInMod"
table_size=16

if ! command -v clang++ > /dev/null; then
  echo "check_vtable_layout: clang++ is not installed (scripts/setup.sh test installs it)" >&2
  exit 2
fi
mkdir -p "$out"
dump=$out/vtable_layouts.txt
if ! clang++ --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -Wall \
      -I"$here/include" -c "$source_file" -o "$out/vtable_layout_probe.obj" \
      -Xclang -fdump-vtable-layouts > "$dump"; then
  echo "check_vtable_layout: $source_file does not compile for the Microsoft ABI" >&2
  exit 2
fi

lua="RC::LuaMadeSimple::Lua"
named_lua_hook="(RC::StringViewType, $lua &, $lua &, $lua &, $lua *)"
# What the class must override, and where: slot, then the entry as clang prints it.
expected=(
  "0|$class::~StandInMod() [scalar deleting]"
  "1|void $class::on_update()"
  "6|void $class::on_lua_start$named_lua_hook"
  "10|void $class::on_lua_stop$named_lua_hook"
)

# The class's own entries: "<slot>|<method>" from the block "VFTable indices for '<class>'".
mapfile -t found < <(awk -v header="VFTable indices for '$class'" '
  index($0, header) == 1 { inside = 1; next }
  inside && !NF { exit }
  inside {
    split($0, parts, "|")
    slot = parts[1]; gsub(/ /, "", slot)
    method = substr($0, index($0, "|") + 2)
    print slot "|" method
  }' "$dump")
base_entries=$(sed -n "s/^VFTable for 'RC::CppUserModBase' in '$class' (\([0-9]*\) entries).*/\1/p" "$dump")

failures=()
for entry in "${expected[@]}"; do
  slot=${entry%%|*} method=${entry#*|}
  at=""
  for f in "${found[@]}"; do
    [[ ${f#*|} == "$method" ]] && at=${f%%|*}
  done
  if [[ -z $at ]]; then
    failures+=("not overridden: $method (expected in slot $slot)")
  elif [[ $at != "$slot" ]]; then
    failures+=("slot $at holds $method, expected slot $slot")
  fi
done
for f in "${found[@]}"; do
  known=no
  for entry in "${expected[@]}"; do [[ ${entry#*|} == "${f#*|}" ]] && known=yes; done
  [[ $known == yes ]] || failures+=("unexpected override in slot ${f%%|*}: ${f#*|}")
done
if [[ $base_entries != "$table_size" ]]; then
  failures+=("the base's table has ${base_entries:-no} entries, the host's has $table_size")
fi

if ((${#failures[@]})); then
  echo "check_vtable_layout: FAILED: the mod class's table does not match the host's slots" >&2
  printf '  %s\n' "${failures[@]}" >&2
  echo "  the table clang laid out ($dump):" >&2
  sed -n "/^VFTable for 'RC::CppUserModBase' in '$class'/,/^$/p" "$dump" | sed 's/^/    /' >&2
  exit 1
fi
echo "check_vtable_layout: destructor 0, on_update 1, on_lua_start(name, ...) 6," \
     "on_lua_stop(name, ...) 10, $table_size entries"
