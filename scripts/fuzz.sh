#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs them.
#
#   scripts/fuzz.sh TARGET|all SECONDS   fuzz each target for SECONDS
#   scripts/fuzz.sh merge TARGET|all     keep what the runs found (see below)
#
# TARGET is service, host, helpers, status, pack or subs. Each target fuzzes from its working
# corpus build/fuzz/work/TARGET, which starts from fuzz/seeds/TARGET and
# fuzz/corpus/TARGET; an input that fails a check (or crashes) is written to
# build/fuzz/artifacts/TARGET/ and stops the run. The log of each run is
# build/fuzz/TARGET.log. With "all", the targets run at the same time. A
# target with a dictionary (fuzz/TARGET.dict) fuzzes with it.
#
# "merge" minimises the working corpus (libFuzzer -merge=1) against the seeds
# and the kept corpus, then replays each new input: one that passes every
# check goes into fuzz/corpus/TARGET (replayed by the tests), one that fails
# goes into fuzz/findings/TARGET (not replayed), and the check it trips into
# fuzz/findings/TARGET/.checks.
#
# Environment:
#   FUZZ_WORKERS      parallel fuzzing processes per target (default 1;
#                     more than 1 uses libFuzzer's -fork mode, which goes on
#                     after a failure and keeps every artifact)
#   FUZZ_ARGS         further libFuzzer options
#   TVADB_FUZZ_KNOWN  checks that only note a failure (fuzz/fuzz_check.h)
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(service host helpers status pack subs)
usage() {
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS | merge TARGET|all  (TARGET: ${targets_all[*]})" >&2
  exit 2
}

[ $# -ge 1 ] || usage
mode=run
if [ "$1" = merge ]; then
  mode=merge
  shift
  [ $# -eq 1 ] || usage
else
  [ $# -eq 2 ] || usage
  secs=$2
  [[ "$secs" =~ ^[0-9]+$ ]] || usage
fi
if [ "$1" = all ]; then
  targets=("${targets_all[@]}")
else
  [[ " ${targets_all[*]} " == *" $1 "* ]] || usage
  targets=("$1")
fi

# clang 14 and its runtime (libFuzzer, the sanitizers): this script's alone.
bash scripts/bootstrap.sh fuzz

cc=clang-14
cxx=clang++-14
command -v "$cxx" >/dev/null 2>&1 || { cc=clang; cxx=clang++; }
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DTVADB_FUZZ=ON -DTVADB_BUILD_TESTS=OFF -DTVADB_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

# Inputs longer than a target needs only slow it down.
max_len() {
  case $1 in
    service) echo 16384 ;;
    host | status) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
workers=${FUZZ_WORKERS:-1}
read -r -a extra <<<"${FUZZ_ARGS:-}"

run_one() {
  local t=$1
  local work=$build/work/$t art=$build/artifacts/$t
  mkdir -p "$work" "$art"
  local par=() dict=()
  [ "$workers" -gt 1 ] && par=(-fork="$workers" -ignore_crashes=1)
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  "$build/fuzz/fuzz_$t" "$work" "fuzz/seeds/$t" "fuzz/corpus/$t" \
    -max_total_time="$secs" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$art/" -print_final_stats=1 "${par[@]}" ${dict[@]+"${dict[@]}"} "${extra[@]}" \
    >"$build/$t.log" 2>&1
}

merge_one() {
  local t=$1
  local work=$build/work/$t merged=$build/merged/$t
  rm -rf "$merged"
  mkdir -p "$merged" "$work" "fuzz/corpus/$t" "fuzz/findings/$t"
  # What the seeds and the kept corpus already cover stays out.
  cp "fuzz/seeds/$t"/* "fuzz/corpus/$t"/* "$merged"/ 2>/dev/null || true
  local before
  before=$(ls "$merged")
  "$build/fuzz/fuzz_$t" -merge=1 -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    "$merged" "$work" >"$build/$t.merge.log" 2>&1
  local kept=0 failing=0 f
  for f in "$merged"/*; do
    grep -qxF "$(basename "$f")" <<<"$before" && continue
    if env -u TVADB_FUZZ_KNOWN "$build/fuzz/fuzz_$t" "$f" >"$f.log" 2>&1; then
      mv "$f" "fuzz/corpus/$t/"
      kept=$((kept + 1))
    else
      mv "$f" "fuzz/findings/$t/"
      echo "$(basename "$f") $(sed -n 's/^==== fuzz check failed: //p' "$f.log" | head -1)" \
        >>"fuzz/findings/$t/.checks"
      failing=$((failing + 1))
    fi
    rm -f "$f.log"
  done
  echo "$t: $kept input(s) added to fuzz/corpus/$t, $failing to fuzz/findings/$t"
}

status=0
if [ "$mode" = merge ]; then
  for t in "${targets[@]}"; do merge_one "$t"; done
  exit 0
fi

pids=()
for t in "${targets[@]}"; do
  echo "==> fuzzing $t for ${secs}s (log: $build/$t.log)"
  run_one "$t" &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then r=ok; else r="stopped on a failure (artifacts: $build/artifacts/$t/)"; status=1; fi
  # "Done N runs" ends a single process; in -fork mode the last "#N:" line
  # counts the runs of every worker.
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$build/$t.log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):* .*/\1/p' "$build/$t.log" | tail -1)
  echo "$t: $r; ${runs:-0} runs"
done
exit $status
