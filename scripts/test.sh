#!/usr/bin/env bash
# The one test command: installs what is missing, then builds and runs every
# test twice, in a plain build and in an ASan+UBSan build, and last builds the
# library and its thread stress test with ThreadSanitizer and runs that.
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

# ThreadSanitizer: the library and the stress test only (the option builds
# nothing else). The test's own properties make any report fail it.
echo "==> tsan build"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVADB_SANITIZE_THREAD=ON
cmake --build build/tsan -j"$jobs"

# The sanitizer's runtime expects the address layout it was made for. Where
# the kernel randomises addresses more widely (vm.mmap_rnd_bits above 28 on
# x86-64), it may stop at start with "unexpected memory mapping"; the tests
# then run with randomisation turned off for them alone (setarch -R).
tsan_starts() {
  "$@" build/tsan/tests/tvadb_stress_tests --gtest_list_tests >build/tsan/start.log 2>&1
}
arch=$(uname -m)
rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
tsan_run=()
if { [ "$arch" = x86_64 ] && [ "$rnd_bits" -gt 28 ]; } || ! tsan_starts; then
  if setarch "$arch" -R true 2>/dev/null && tsan_starts setarch "$arch" -R; then
    echo "==> tsan: the runtime needs a fixed address layout here (vm.mmap_rnd_bits=$rnd_bits); tests run under setarch -R"
    tsan_run=(setarch "$arch" -R)
  else
    echo "tsan: the ThreadSanitizer runtime does not start on this machine:" >&2
    cat build/tsan/start.log >&2 2>/dev/null || true
    echo "tsan: for 'unexpected memory mapping', narrow the address randomisation" \
         "(sudo sysctl vm.mmap_rnd_bits=28) or allow setarch -R" >&2
    exit 1
  fi
fi
echo "==> tsan tests"
${tsan_run[@]+"${tsan_run[@]}"} ctest --test-dir build/tsan --output-on-failure -j"$jobs"

echo "==> all tests passed: plain, ASan+UBSan and TSan builds"
