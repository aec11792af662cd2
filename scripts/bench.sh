#!/usr/bin/env bash
# The benchmark: installs what is missing, builds a Release tree in
# build/release and runs tvadb_bench, which prints every figure as a ratio to
# its baseline from the same run. Arguments go to tvadb_bench (--quick for
# fewer runs). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

# The machine may be shared: at most six build jobs.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTVADB_BUILD_TESTS=OFF \
  -DTVADB_BUILD_TOOLS=OFF -DTVADB_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j"$jobs" --target tvadb_bench
exec build/release/bench/tvadb_bench --python "$(command -v python3)" "$@"
