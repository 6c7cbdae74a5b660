#!/usr/bin/env bash
# Builds and runs every test: the plain build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the settings input library under ThreadSanitizer, and the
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
