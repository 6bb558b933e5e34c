#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs all of them in
# parallel, each for SECONDS (default 60) on a copy of its seed corpus
# (fuzz/corpus/<target>/). Prints the executions and findings of each
# target; exits 1 when any target found anything.
#   bash fuzz/run.sh [SECONDS]
# Environment: ZP_FUZZ_BUILD (build directory, default build-fuzz),
# ZP_FUZZ_TARGETS (which targets, default all), ZP_FUZZ_SEEDS (a
# directory with a folder per target to start from instead of fuzz/corpus,
# e.g. the corpora of an earlier run).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: bash fuzz/run.sh [SECONDS]" >&2; exit 2 ;; esac
build=${ZP_FUZZ_BUILD:-$top/build-fuzz}
targets=${ZP_FUZZ_TARGETS:-"archive probe profile command_line bzip2_differential bzip2_encoder"}
seeds=${ZP_FUZZ_SEEDS:-$top/fuzz/corpus}
jobs=$(nproc 2>/dev/null || echo 2)
fuzzers=()

cmake -S "$top/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
for t in $targets; do fuzzers+=("${t}_fuzz"); done
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}" >/dev/null
echo "fuzz: running $targets for $seconds seconds each"

# Longest input per target: enough for several packages, a module with its
# name table, a profile of some sections, a long argument string, a bzip2
# stream of a few blocks of long runs, the bytes of a block to encode.
max_len() {
  case $1 in
    archive) echo 16384 ;; probe) echo 4096 ;; profile) echo 4096 ;;
    bzip2_differential) echo 65536 ;; bzip2_encoder) echo 65536 ;; *) echo 1024 ;;
  esac
}

stamp=$(date +%Y%m%d-%H%M%S)
# The targets' scratch trees go here (in memory where there is room for it),
# removed again at the end, however the fuzzers ended.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/zpfuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pids=()
for t in $targets; do
  run="$build/runs/$t-$stamp"
  mkdir -p "$run/corpus" "$run/artifacts"
  cp "$seeds/$t/"* "$run/corpus/"
  # A single allocation beyond 256 MB or a run beyond 30 s counts as a
  # finding: no input may make the stub take unbounded memory or time.
  (
    TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bin/${t}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -max_len="$(max_len "$t")" -print_final_stats=1 \
      -artifact_prefix="$run/artifacts/" "$run/corpus" >"$run/log" 2>&1 || true
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

status=0
clean=0
failed=0
printf '%-14s %14s %10s %8s  %s\n' target executions seconds findings artifacts
for t in $targets; do
  run="$build/runs/$t-$stamp"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$run/log" | tail -1)
  findings=$(find "$run/artifacts" -type f | wc -l)
  if [ -z "$execs" ] || [ "$findings" -gt 0 ] || grep -q "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error:\|FINDING:" "$run/log"; then
    status=1
    failed=$((failed + 1))
    [ "$findings" -gt 0 ] || findings=1
  else
    clean=$((clean + 1))
  fi
  printf '%-14s %14s %10s %8s  %s\n' "$t" "${execs:-?}" "${took:-?}" "$findings" "$run/artifacts"
done
if [ "$status" != 0 ]; then
  echo "fuzz: findings; the logs are in $build/runs/*-$stamp/log" >&2
fi
# One target counts as passed when it ran and found nothing.
echo "fuzz: $clean passed, $failed failed"
exit $status
