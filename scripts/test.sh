#!/usr/bin/env bash
# Builds and runs every test: the plain build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the same under ThreadSanitizer, and the
# Windows x64 builds under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
"$root/scripts/setup.sh" test

stage() {
  local dir=$1; shift
  echo "=== $dir"
  cmake -S "$root" -B "$root/$dir" "$@" > "$root/$dir.configure.log" 2>&1 || { cat "$root/$dir.configure.log"; return 1; }
  cmake --build "$root/$dir" -j"$jobs"
  ctest --test-dir "$root/$dir" --output-on-failure --no-tests=error -j"$jobs"
}

stage build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  stage build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON -DLUMORA_BENCHMARKS=OFF
stage build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TSAN=ON -DLUMORA_BENCHMARKS=OFF
stage build-win -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DLUMORA_BENCHMARKS=OFF

# The real host's adapter, as far as Linux can check it: the mod base's table slots under the
# Microsoft ABI, the stand-in adapter DLL linked without a C runtime, and its run under Wine in
# the Windows build's prefix.
echo "=== build-adapter"
LUMORA_WINE_PREFIX="$root/build-win/wine-prefix" "$root/host_adapter/check.sh" "$root/build-adapter"

# The fuzz target of the mod's Lua functions (clang, libFuzzer, ASan+UBSan): replay the regression
# inputs, then fuzz for a fixed time from a copy of the seed corpus.
echo "=== build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_FUZZ=ON \
  -DLUMORA_BENCHMARKS=OFF -DBUILD_TESTING=ON > "$root/build-fuzz.configure.log" 2>&1 \
  || { cat "$root/build-fuzz.configure.log"; exit 1; }
cmake --build "$root/build-fuzz" -j"$jobs" --target lumora_fuzz_lua_api
fuzzer="$root/build-fuzz/bin/lumora_fuzz_lua_api"
export ASAN_OPTIONS=quarantine_size_mb=16:max_malloc_fill_size=0
if compgen -G "$root/fuzz/regressions/*" > /dev/null; then "$fuzzer" "$root"/fuzz/regressions/*; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/fuzz/corpus/* "$scratch"/
"$fuzzer" -max_total_time=120 -max_len=512 -print_final_stats=1 -artifact_prefix="$root/build-fuzz/" "$scratch"
