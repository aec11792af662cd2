#!/usr/bin/env bash
# The one test command: installs what is missing, then builds and runs every
# test twice, in a plain build and in an ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

jobs=$(nproc 2>/dev/null || echo 2)

build_and_test() {
  local name=$1
  shift
  echo "==> $name build"
  cmake -S . -B "build/$name" "$@"
  cmake --build "build/$name" -j"$jobs"
  echo "==> $name tests"
  ctest --test-dir "build/$name" --output-on-failure -j"$jobs"
}

build_and_test plain -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Halt on the first error; leaks are failures.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test asan -DCMAKE_BUILD_TYPE=Debug -DTVADB_SANITIZE=ON

echo "==> all tests passed in both builds"
