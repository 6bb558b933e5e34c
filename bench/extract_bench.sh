#!/usr/bin/env bash
# Extraction speed and memory of the archive reader, side by side with the
# tools people use instead: a 100 MB bzip2 entry against `bzip2 -dc` of the
# same stream into a file, a 100 MB stored entry against `cp`. Prints the
# time ratios (reader / tool) and the peak memory of each. Not a test.
#
#   bench/extract_bench.sh [MEGABYTES] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/extract_tool.sh"
mb=${1:-100}
runs=${2:-7}
build=${ZP_BENCH_BUILD:-$top/build}  # a release build directory
work=$(mktemp -d "${TMPDIR:-/tmp}/zp-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine bzip2 jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "extract_bench: $tool is missing" >&2; exit 1; }
done

# The reader as the stub uses it: a release build.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zp_archive zp_archive_writer zp_platform_posix >/dev/null
build_extract_tool

echo "extract_bench: making ${mb} MB of data"
"$tool" gen $((mb * 1024 * 1024)) "$work/payload.bin"
bzip2 -9 -k -c "$work/payload.bin" > "$work/payload.bz2"
"$tool" wrap-bzip2 "$work/bzip2.zpa" "$work/payload.bin" "$work/payload.bz2"
"$tool" wrap-stored "$work/stored.zpa" "$work/payload.bin"
mkdir -p "$work/out"

# The machine may be shared, so the two commands of a comparison run in
# alternating order, one run of each per round, close together in time; the
# ratios use the median and the best of the rounds.
compare() {  # label, reader command, tool command
  local label=$1 a=$2 b=$3 r
  : > "$work/$label.times"
  for ((r = 0; r < runs; r++)); do
    local first=$a second=$b
    if ((r % 2)); then first=$b; second=$a; fi
    hyperfine --style none --warmup 0 --runs 1 --export-json "$work/round.json" \
      --prepare "rm -f '$work/out/payload.bin' '$work/out/ref.bin'" "$first" "$second" >/dev/null
    jq -r --arg a "$a" '[(.results[] | select(.command == $a) | .mean),
                         (.results[] | select(.command != $a) | .mean)] | @tsv' \
      "$work/round.json" >> "$work/$label.times"
  done
  local med_a med_b best_a best_b n
  n=$(wc -l < "$work/$label.times")
  median() { cut -f"$1" "$work/$label.times" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
  best() { cut -f"$1" "$work/$label.times" | sort -g | head -1; }
  med_a=$(median 1); med_b=$(median 2); best_a=$(best 1); best_b=$(best 2)
  awk -v l="$label" -v ma="$med_a" -v mb="$med_b" -v ba="$best_a" -v bb="$best_b" -v n="$n" 'BEGIN {
    printf "%s: reader %.3f s, tool %.3f s (medians of %d rounds); ratio %.3f median, %.3f best\n",
           l, ma, mb, n, ma / mb, ba / bb }'
}

peak_kb() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

echo "extract_bench: timing, $runs rounds each"
compare "bzip2 entry vs bzip2 -dc" \
  "$tool extract '$work/bzip2.zpa' '$work/out'" \
  "bzip2 -dc '$work/payload.bz2' > '$work/out/ref.bin'"
"$tool" extract "$work/bzip2.zpa" "$work/out" && cmp "$work/out/payload.bin" "$work/payload.bin"
compare "stored entry vs cp" \
  "$tool extract '$work/stored.zpa' '$work/out'" \
  "cp '$work/payload.bin' '$work/out/ref.bin'"
# For scale: a plain user-space copy in pieces of the reader's buffer size
# (cp may copy inside the kernel without the bytes passing through it).
compare "stored entry vs dd bs=24576" \
  "$tool extract '$work/stored.zpa' '$work/out'" \
  "dd if='$work/payload.bin' of='$work/out/ref.bin' bs=24576 status=none"

# Wall times on a shared machine wander; instruction counts do not. When
# valgrind is there, count both decoders' instructions on a 10 MB sample.
if command -v valgrind >/dev/null; then
  "$tool" gen $((10 * 1024 * 1024)) "$work/small.bin"
  bzip2 -9 -c "$work/small.bin" > "$work/small.bz2"
  "$tool" wrap-bzip2 "$work/small.zpa" "$work/small.bin" "$work/small.bz2"
  count() {  # command...
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected :/ {print $NF}'
  }
  ir_reader=$(count "$tool" extract "$work/small.zpa" "$work/out")
  ir_bzip2=$(count bzip2 -dc "$work/small.bz2")
  awk -v a="$ir_reader" -v b="$ir_bzip2" 'BEGIN {
    printf "instructions, 10 MB bzip2 entry: reader %d, bzip2 -dc %d, ratio %.3f\n", a, b, a / b }'
fi

rm -f "$work/out/payload.bin" "$work/out/ref.bin"
mem_bz=$(peak_kb "$tool" extract "$work/bzip2.zpa" "$work/out")
mem_bzip2=$(peak_kb sh -c "bzip2 -dc '$work/payload.bz2' > '$work/out/ref.bin'")
rm -f "$work/out/payload.bin" "$work/out/ref.bin"
mem_st=$(peak_kb "$tool" extract "$work/stored.zpa" "$work/out")
mem_cp=$(peak_kb cp "$work/payload.bin" "$work/out/ref.bin")

echo "peak memory: reader bzip2 ${mem_bz} KB (bzip2 -dc ${mem_bzip2} KB), reader stored ${mem_st} KB (cp ${mem_cp} KB)"
