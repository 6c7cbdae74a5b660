#!/usr/bin/env bash
# The adapter's checks that Linux can make (see host_adapter/README.md):
#   1. the table slots of a mod class on our declaration of the host's mod base, under the
#      Microsoft C++ ABI (check_vtable_layout.sh);
#   2. the stand-in adapter DLL, built by clang for the Microsoft ABI and linked by lld-link with
#      no C runtime: an x64 DLL exporting exactly start_mod and uninstall_mod and importing nothing;
#   3. the stand-in host (mingw-w64 g++) runs it under Wine: start_mod, the table slots the host
#      calls, uninstall_mod, each override checked.
#
#   host_adapter/check.sh [BUILD_DIR]     (default: build-adapter/ at the root)
# The Wine prefix is BUILD_DIR/wine-prefix, or $LUMORA_WINE_PREFIX when set (scripts/test.sh
# passes the Windows build's prefix), created by scripts/wine-prefix.sh when missing.
# Exit status 0 when everything holds; otherwise non-zero with the reason on standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-adapter}
mkdir -p "$build"
build=$(cd "$build" && pwd)
out=$build/stand_in
mkdir -p "$out"

fail() {
  echo "host_adapter/check: FAILED: $*" >&2
  exit 1
}

# Each tool with the Debian package that provides it.
for tool in clang++:clang lld-link:lld llvm-readobj:llvm x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix \
            wine:wine flock:util-linux timeout:coreutils; do
  command -v "${tool%%:*}" > /dev/null \
    || fail "${tool%%:*} is not installed (package ${tool#*:}; scripts/setup.sh test installs it)"
done

echo "--- table slots under the Microsoft ABI"
"$here/check_vtable_layout.sh" "$build" || fail "the mod class's table slots (above)"

echo "--- stand-in adapter: clang for x86_64-pc-windows-msvc, lld-link without a C runtime"
clang++ --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -O2 -Wall \
  -I"$here/include" -c "$here/stand_in/adapter.cpp" -o "$out/adapter.obj" \
  || fail "the stand-in adapter does not compile"
# /nodefaultlib drops the runtime libraries the objects ask for, so any call into a C runtime or
# Windows is an unresolved symbol here; /noentry: the DLL has no entry point to run.
lld-link /nologo /dll /nodefaultlib /noentry /machine:x64 /out:"$out/main.dll" "$out/adapter.obj" \
  || fail "the stand-in adapter does not link without a C runtime"

headers=$(llvm-readobj --file-headers "$out/main.dll")
grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<< "$headers" || fail "main.dll is not an x64 image"
grep -q 'IMAGE_FILE_DLL' <<< "$headers" || fail "main.dll is not a DLL"
# Named exports, and any export by ordinal only. An entry with neither a name nor an address is a
# hole in the ordinal range (lld starts the table at ordinal 0), not an export.
exports=$(llvm-readobj --coff-exports "$out/main.dll" | awk '
  /^Export \{/ { name = ""; rva = ""; next }
  /^ *Name:/ { name = $2 }
  /^ *RVA:/ { rva = $2 }
  /^\}/ { if (name != "") print name; else if (rva != "0x0") print "(ordinal only, RVA " rva ")" }' | sort)
expected_exports=$(printf '%s\n' start_mod uninstall_mod)
if [[ $exports != "$expected_exports" ]]; then
  fail "main.dll exports [${exports//$'\n'/ }], expected exactly [${expected_exports//$'\n'/ }]"
fi
imports=$(llvm-readobj --coff-imports "$out/main.dll" | sed -n 's/^ *Name: //p')
[[ -z $imports ]] || fail "main.dll imports [${imports//$'\n'/ }]; the stand-in adapter must import nothing"
echo "main.dll: x64 DLL, exports start_mod and uninstall_mod, imports nothing"

echo "--- stand-in host under Wine"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -o "$out/host.exe" "$here/stand_in/host.cpp" \
  || fail "the stand-in host does not build"

# Run the way the Windows build's tests run (cmake/wine.cmake): headless, quiet, in a prefix made
# by scripts/wine-prefix.sh.
prefix=${LUMORA_WINE_PREFIX:-$build/wine-prefix}
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
if [[ ! -f $prefix/.lumora-prefix-ready ]]; then
  flock "$prefix.lock" sh "$root/scripts/wine-prefix.sh" "$prefix" > "$build/wine-prefix.log" 2>&1 \
    || { cat "$build/wine-prefix.log" >&2; fail "could not create the Wine prefix $prefix"; }
fi
status=0
(cd "$out" && timeout 120 wine host.exe) || status=$?
case $status in
  0) ;;
  124) fail "the stand-in host did not finish within 120 s under Wine" ;;
  *) fail "the stand-in host exited with status $status under Wine (5: a crash, 3: an abort)" ;;
esac
echo "host_adapter/check: passed"
