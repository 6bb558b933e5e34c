#!/usr/bin/env bash
# Extraction speed and memory of the archive reader, side by side with the
# tools people use instead: a 100 MB bzip2 entry against `bzip2 -dc` of the
# same stream into a file, a 100 MB stored entry against `cp`. Prints the
# time ratios (reader / tool) and the peak memory of each.
#
#   bench/extract_bench.sh [MEGABYTES] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-100}
runs=${2:-5}
build=${ZP_BENCH_BUILD:-$top/build}  # a release build directory
work=$(mktemp -d "${TMPDIR:-/tmp}/zp-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine bzip2 jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "extract_bench: $tool is missing" >&2; exit 1; }
done

# The reader as the stub uses it: a release build.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zp_archive zp_archive_writer zp_platform_posix >/dev/null
mkdir -p "$build/bench"
tool="$build/bench/extract_tool"
g++ -std=c++17 -O2 -Wall -Wextra -I"$top" "$top/bench/extract_tool.cpp" -o "$tool" \
  "$build/archive/libzp_archive_writer.a" "$build/archive/libzp_archive.a" \
  "$build/platform/posix/libzp_platform_posix.a" "$build/platform/libzp_platform.a" \
  "$build/common/libzp_common.a" -lbz2 -pthread

echo "extract_bench: making ${mb} MB of data"
"$tool" gen $((mb * 1024 * 1024)) "$work/payload.bin"
bzip2 -9 -k -c "$work/payload.bin" > "$work/payload.bz2"
"$tool" wrap-bzip2 "$work/bzip2.zpa" "$work/payload.bin" "$work/payload.bz2"
"$tool" wrap-stored "$work/stored.zpa" "$work/payload.bin"
mkdir -p "$work/out"

# Mean seconds of each command, from hyperfine's JSON.
bench() {  # name, command A, command B
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/$1.json" \
    --prepare "rm -f '$work/out/payload.bin' '$work/out/ref.bin'" "$2" "$3" >&2
  jq -r '.results[].mean' "$work/$1.json"
}

peak_kb() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

mapfile -t bz < <(bench bzip2 \
  "$tool extract '$work/bzip2.zpa' '$work/out'" \
  "bzip2 -dc '$work/payload.bz2' > '$work/out/ref.bin'")
cmp "$work/out/payload.bin" "$work/payload.bin" 2>/dev/null || {
  "$tool" extract "$work/bzip2.zpa" "$work/out"; cmp "$work/out/payload.bin" "$work/payload.bin"; }
mapfile -t st < <(bench stored \
  "$tool extract '$work/stored.zpa' '$work/out'" \
  "cp '$work/payload.bin' '$work/out/ref.bin'")

rm -f "$work/out/payload.bin" "$work/out/ref.bin"
mem_bz=$(peak_kb "$tool" extract "$work/bzip2.zpa" "$work/out")
mem_bzip2=$(peak_kb sh -c "bzip2 -dc '$work/payload.bz2' > '$work/out/ref.bin'")
rm -f "$work/out/payload.bin" "$work/out/ref.bin"
mem_st=$(peak_kb "$tool" extract "$work/stored.zpa" "$work/out")
mem_cp=$(peak_kb cp "$work/payload.bin" "$work/out/ref.bin")

awk -v a="${bz[0]}" -v b="${bz[1]}" -v c="${st[0]}" -v d="${st[1]}" -v mb="$mb" \
    -v m1="$mem_bz" -v m2="$mem_bzip2" -v m3="$mem_st" -v m4="$mem_cp" 'BEGIN {
  printf "bzip2 entry, %d MB: reader %.3f s, bzip2 -dc %.3f s, ratio %.3f\n", mb, a, b, a / b
  printf "stored entry, %d MB: reader %.3f s, cp %.3f s, ratio %.3f\n", mb, c, d, c / d
  printf "peak memory: reader bzip2 %d KB (bzip2 -dc %d KB), reader stored %d KB (cp %d KB)\n", m1, m2, m3, m4
}'
