#!/usr/bin/env bash
# bzip2 on every core, side by side: extraction of ONE single-stream bzip2
# entry (a text file of 100 MB by default, compressed by `bzip2 -9` itself)
# by `zpa extract` against `bzip2 -dc` and `lbzip2 -d` of the same stream,
# and `zpa create` of the same text against `bzip2 -9` and `lbzip2 -9`.
# Every variant once per round, in an order that rotates, after a warm-up
# round that is not counted; medians with the spread (min-max), peak memory
# (largest resident set) from /usr/bin/time, ratios of the medians. Each
# output is compared with the text. Prints a Markdown section. Not a test.
#
#   bench/bzip2_bench.sh [MEGABYTES] [ROUNDS]
#
# Environment: ZP_BENCH_BUILD (release build directory, default build),
# ZP_BENCH_THREADS (default: the processor count).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-100}
rounds=${2:-5}
build=${ZP_BENCH_BUILD:-$top/build}
threads=${ZP_BENCH_THREADS:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/zpa-bz2bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
say() { printf 'bzip2_bench: %s\n' "$*" >&2; }

# Tools: installed when missing and running as root.
for tool in bzip2 lbzip2; do
  if ! command -v "$tool" >/dev/null; then
    if [ "$(id -u)" = 0 ]; then apt-get install -y "$tool" >/dev/null 2>&1 || true; fi
    command -v "$tool" >/dev/null || { say "$tool is missing"; exit 1; }
  fi
done
[ -x /usr/bin/time ] || { say "/usr/bin/time is missing (Debian package time)"; exit 1; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target zpa zp_archive zp_archive_writer zp_platform_posix >/dev/null
zpa=$build/bin/zpa
tool=$build/bench/extract_tool
mkdir -p "$build/bench"
g++ -std=c++17 -O2 -Wall -Wextra -I"$top" "$top/bench/extract_tool.cpp" -o "$tool" \
  "$build/archive/writer/libzp_archive_writer.a" "$build/archive/libzp_archive.a" \
  "$build/platform/posix/libzp_platform_posix.a" "$build/platform/libzp_platform.a" \
  "$build/common/libzp_common.a" -lbz2 -pthread

# One text file: a fixed vocabulary with made-up words and numbers, the
# same on every run (as bench/create_bench.sh makes them).
say "making ${mb} MB of text"
mkdir -p "$work/in"
awk -v seed=1 -v total="$((mb * 1000 * 1000))" -f "$top/bench/text_words.awk" -f /dev/stdin \
  > "$work/in/text.txt" <<'AWK'
BEGIN {
  srand(seed)
  TextWords()
  for (done = 0; done < total; done += length(line) + 1) {
    line = TextLine(total - done)
    print line
  }
}
AWK
bytes=$(stat -c %s "$work/in/text.txt")
bzip2 -9 -c "$work/in/text.txt" > "$work/text.bz2"
"$tool" wrap-bzip2 "$work/text.zpa" "$work/in/text.txt" "$work/text.bz2"

# name<TAB>command<TAB>output to compare with the text ("-": an archive,
# checked afterwards)
extract_variants() {
  printf '%s\t%s\t%s\n' \
    "zpa extract (-j $threads)" "'$zpa' extract -q -j $threads '$work/text.zpa' -C '$work/x1'" "$work/x1/payload.bin" \
    "zpa extract -j 8" "'$zpa' extract -q -j 8 '$work/text.zpa' -C '$work/x8'" "$work/x8/payload.bin" \
    "zpa extract -j 1" "'$zpa' extract -q -j 1 '$work/text.zpa' -C '$work/xs'" "$work/xs/payload.bin" \
    "bzip2 -dc" "bzip2 -dc '$work/text.bz2' > '$work/bzip2.out'" "$work/bzip2.out" \
    "lbzip2 -d -n$threads" "lbzip2 -d -c -n$threads '$work/text.bz2' > '$work/lbzip2.out'" "$work/lbzip2.out"
}
create_variants() {
  printf '%s\t%s\t%s\n' \
    "zpa create -9 (-j $threads)" "'$zpa' create -j $threads '$work/c.zpa' -9 -p 1 '$work/in'" "-" \
    "zpa create -9 -j 1" "'$zpa' create -j 1 '$work/c1.zpa' -9 -p 1 '$work/in'" "-" \
    "bzip2 -9" "bzip2 -9 -c '$work/in/text.txt' > '$work/c.bz2'" "-" \
    "lbzip2 -9 -n$threads" "lbzip2 -9 -c -n$threads '$work/in/text.txt' > '$work/c.lbz2'" "-"
}

# Runs every variant of a list once per round; writes name, seconds and
# peak kilobytes per run into $work/$1.times.
measure() {  # list-name
  local list=$1 variants round i n name cmd out start end
  mapfile -t variants < <("${list}_variants")
  n=${#variants[@]}
  : > "$work/$list.times"
  for ((round = 0; round <= rounds; round++)); do
    for ((i = 0; i < n; i++)); do
      IFS=$'\t' read -r name cmd out <<<"${variants[(i + round) % n]}"
      rm -rf "$work"/x1 "$work"/x8 "$work"/xs
      start=$(date +%s.%N)
      /usr/bin/time -f %M -o "$work/rss" bash -c "$cmd"
      end=$(date +%s.%N)
      if [ "$out" != "-" ] && ! cmp -s "$out" "$work/in/text.txt"; then
        say "$name gave different bytes"; exit 1
      fi
      # Round 0 warms the caches up and is not counted.
      ((round == 0)) || printf '%s\t%s\t%s\n' "$name" "$(echo "$end - $start" | bc)" \
        "$(cat "$work/rss")" >> "$work/$list.times"
    done
  done
}

table() {  # list-name reference-name second-reference-name
  local list=$1
  echo "| Variant | Median s | Min–max s | Runs | ÷ $2 | ÷ $3 | Peak RSS MB |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  # Rows in the order of the variant list.
  "${list}_variants" | cut -f1 > "$work/$list.order"
  awk -F'\t' -v r1="$2" -v r2="$3" '
    FNR == NR { order[++k] = $1; next }
    { t[$1] = t[$1] " " $2; if ($3 > m[$1]) m[$1] = $3 }
    function median(list,   v, c, i, j, x) {
      c = split(list, v, " ")
      for (i = 2; i <= c; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      lo = v[1]; hi = v[c]
      return (c % 2) ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
    }
    END {
      for (i = 1; i <= k; i++) { med[order[i]] = median(t[order[i]]); low[order[i]] = lo; high[order[i]] = hi
                                 runs[order[i]] = split(t[order[i]], tmp, " ") }
      for (i = 1; i <= k; i++) { v = order[i]
        printf "| %s | %.3f | %.3f–%.3f | %d | %.3f | %.3f | %.1f |\n", v, med[v], low[v], high[v],
               runs[v], med[v] / med[r1], med[v] / med[r2], m[v] / 1024 }
    }' "$work/$list.order" "$work/$list.times"
}

say "extraction, $rounds rounds"
measure extract
say "creation, $rounds rounds"
measure create
"$zpa" verify -q "$work/c.zpa" >/dev/null
bzip2 -dc "$work/c.bz2" | cmp -s - "$work/in/text.txt" || { say "bzip2 -9 output differs"; exit 1; }

size_of_entry() {  # archive: the compressed size of its one entry
  "$zpa" list --json "$1" | jq '.packages[0].files[0].compressedSize'
}
zs=$(size_of_entry "$work/c.zpa"); z1=$(size_of_entry "$work/c1.zpa")
bs=$(stat -c %s "$work/c.bz2"); ls=$(stat -c %s "$work/c.lbz2")

echo "## bzip2 on every core (bench/bzip2_bench.sh $mb $rounds)"
echo
echo "Written on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the end; $threads threads. One text file of $bytes bytes."
echo
echo "Extraction of one single-stream bzip2 entry (the stream of \`bzip2 -9\`, $bs bytes), written to a file:"
echo
table extract "bzip2 -dc" "lbzip2 -d -n$threads"
echo
echo "Creation of an archive of the same file (\`zpa create\` spliced from pieces on $threads threads):"
echo
table create "bzip2 -9" "lbzip2 -9 -n$threads"
echo
awk -v zs="$zs" -v z1="$z1" -v bs="$bs" -v ls="$ls" 'BEGIN {
  printf "Sizes: zpa entry %d bytes (%.4f of bzip2 -9), one thread %d (%.4f), bzip2 -9 %d, lbzip2 -9 %d (%.4f).\n",
         zs, zs / bs, z1, z1 / bs, bs, ls, ls / bs }'
