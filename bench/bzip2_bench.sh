#!/usr/bin/env bash
# bzip2 side by side. Decoding: ONE single-stream bzip2 entry (the stream of
# `bzip2 -9`) of 100 MB of text and of 100 MB of mixed data (text and
# program-like bytes in alternating megabytes), extracted by `zpa extract`
# at -j 1, 2 and all threads against `lbzip2 -d` at -n 1, 2 and all of the
# same stream, and, when ZP_BENCH_BASELINE names an older zpa, that one at
# the same thread counts. Encoding: `zpa create` of the text against
# `bzip2 -9` and `lbzip2 -9`. Every variant once per round, in an order that
# rotates, after a warm-up round that is not counted; medians with the
# spread (min-max), peak memory (largest resident set) from /usr/bin/time,
# ratios of the medians. Each output is compared with its input. Prints a
# Markdown section. Not a test.
#
#   bench/bzip2_bench.sh [MEGABYTES] [ROUNDS]
#
# Environment: ZP_BENCH_BUILD (release build directory, default build),
# ZP_BENCH_THREADS (default: the processor count), ZP_BENCH_BASELINE (a zpa
# to compare with), ZP_BENCH_CREATE=0 (decoding only).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/extract_tool.sh"
mb=${1:-100}
rounds=${2:-5}
build=${ZP_BENCH_BUILD:-$top/build}
threads=${ZP_BENCH_THREADS:-$(nproc)}
baseline=${ZP_BENCH_BASELINE:-}
create=${ZP_BENCH_CREATE:-1}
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
build_extract_tool

# One text file: a fixed vocabulary with made-up words and numbers, the
# same on every run (as bench/create_bench.sh makes them).
say "making ${mb} MB of text"
mkdir -p "$work/in"
awk -v seed=1 -v total="$((mb * 1000 * 1000))" -f "$top/bench/text_words.awk" -f "$top/bench/text_file.awk" \
  > "$work/in/text.txt"
bytes=$(stat -c %s "$work/in/text.txt")
# Mixed data: megabytes of the text and of program-like bytes in turn.
say "making ${mb} MB of mixed data"
: > "$work/mixed.bin"
for ((i = 1; i <= mb; i++)); do
  if ((i % 2)); then
    dd if="$work/in/text.txt" bs=1000000 skip=$((i - 1)) count=1 status=none >> "$work/mixed.bin"
  else
    "$tool" pad-binary "$work/mixed.bin" $((i * 1000000)) "$i"
  fi
done
for data in text mixed; do
  src=$work/in/text.txt
  [ "$data" = mixed ] && src=$work/mixed.bin
  bzip2 -9 -c "$src" > "$work/$data.bz2"
  "$tool" wrap-bzip2 "$work/$data.zpa" "$src" "$work/$data.bz2"
done

# name<TAB>command<TAB>output<TAB>what it must equal ("-": an archive,
# checked afterwards)
extract_variants() {
  local data src n
  for data in text mixed; do
    src=$work/in/text.txt
    [ "$data" = mixed ] && src=$work/mixed.bin
    for n in 1 2 "$threads"; do
      printf '%s\t%s\t%s\t%s\n' \
        "$data: zpa extract -j $n" "'$zpa' extract -q -j $n '$work/$data.zpa' -C '$work/x'" "$work/x/payload.bin" "$src" \
        "$data: lbzip2 -d -n $n" "lbzip2 -d -c -n $n '$work/$data.bz2' > '$work/lbzip2.out'" "$work/lbzip2.out" "$src"
      [ -z "$baseline" ] || printf '%s\t%s\t%s\t%s\n' \
        "$data: before, zpa extract -j $n" "'$baseline' extract -q -j $n '$work/$data.zpa' -C '$work/x'" "$work/x/payload.bin" "$src"
    done
  done
}
create_variants() {
  printf '%s\t%s\t%s\t%s\n' \
    "zpa create -9 (-j $threads)" "'$zpa' create -j $threads '$work/c.zpa' -9 -p 1 '$work/in'" "-" "-" \
    "zpa create -9 -j 1" "'$zpa' create -j 1 '$work/c1.zpa' -9 -p 1 '$work/in'" "-" "-" \
    "bzip2 -9" "bzip2 -9 -c '$work/in/text.txt' > '$work/c.bz2'" "-" "-" \
    "lbzip2 -9 -n$threads" "lbzip2 -9 -c -n$threads '$work/in/text.txt' > '$work/c.lbz2'" "-" "-"
}

# Runs every variant of a list once per round; writes name, seconds and
# peak kilobytes per run into $work/$1.times.
measure() {  # list-name
  local list=$1 variants round i n name cmd out want start end
  mapfile -t variants < <("${list}_variants")
  n=${#variants[@]}
  : > "$work/$list.times"
  for ((round = 0; round <= rounds; round++)); do
    for ((i = 0; i < n; i++)); do
      IFS=$'\t' read -r name cmd out want <<<"${variants[(i + round) % n]}"
      rm -rf "$work"/x "$work"/lbzip2.out
      start=$(date +%s.%N)
      /usr/bin/time -f %M -o "$work/rss" bash -c "$cmd"
      end=$(date +%s.%N)
      if [ "$out" != "-" ] && ! cmp -s "$out" "$want"; then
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
  awk -F'\t' -v r1="$2" -v r2="$3" -f "$top/bench/median.awk" -f /dev/fd/3 "$work/$list.order" "$work/$list.times" 3<<'AWK'
    FNR == NR { order[++k] = $1; next }
    { t[$1] = t[$1] " " $2; if ($3 > m[$1]) m[$1] = $3 }
    END {
      for (i = 1; i <= k; i++) { med[order[i]] = median(t[order[i]]); low[order[i]] = lo; high[order[i]] = hi
                                 runs[order[i]] = split(t[order[i]], tmp, " ") }
      for (i = 1; i <= k; i++) { v = order[i]
        printf "| %s | %.3f | %.3f–%.3f | %d | %.3f | %.3f | %.1f |\n", v, med[v], low[v], high[v],
               runs[v], med[v] / med[r1], med[v] / med[r2], m[v] / 1024 }
    }
AWK
}

# The decoding matrix: per data set and thread count, zpa against lbzip2
# (and the baseline, when given), with zpa's peak memory per thread.
matrix() {
  awk -F'\t' -v threads="$threads" -v baseline="$baseline" -f "$top/bench/median.awk" -f /dev/fd/3 "$work/extract.times" 3<<'AWK'
    { t[$1] = t[$1] " " $2; if ($3 > m[$1]) m[$1] = $3 }
    END {
      split("1 2 " threads, ns, " ")
      split("text mixed", sets, " ")
      head = "| Data | Threads | zpa s (min–max) | lbzip2 -d s (min–max) | zpa ÷ lbzip2 |"
      rule = "|---|---:|---:|---:|---:|"
      if (baseline != "") { head = head " before s | before ÷ lbzip2 |"; rule = rule "---:|---:|" }
      print head " zpa peak RSS MB | per thread MB |"; print rule "---:|---:|"
      for (d = 1; d <= 2; d++) for (i = 1; i <= 3; i++) {
        z = sets[d] ": zpa extract -j " ns[i]; l = sets[d] ": lbzip2 -d -n " ns[i]
        b = sets[d] ": before, zpa extract -j " ns[i]
        zm = median(t[z]); zl = lo; zh = hi; lm = median(t[l]); ll = lo; lh = hi
        line = sprintf("| %s | %d | %.3f (%.3f–%.3f) | %.3f (%.3f–%.3f) | %.3f |", sets[d], ns[i], zm, zl, zh,
                       lm, ll, lh, zm / lm)
        if (baseline != "") { bm = median(t[b]); line = line sprintf(" %.3f | %.3f |", bm, bm / lm) }
        printf "%s %.1f | %.2f |\n", line, m[z] / 1024, m[z] / 1024 / ns[i]
      }
    }
AWK
}

say "decoding, $rounds rounds"
measure extract
if [ "$create" != 0 ]; then
  say "creation, $rounds rounds"
  measure create
  "$zpa" verify -q "$work/c.zpa" >/dev/null
  bzip2 -dc "$work/c.bz2" | cmp -s - "$work/in/text.txt" || { say "bzip2 -9 output differs"; exit 1; }
fi

echo "## bzip2 decoding and encoding (bench/bzip2_bench.sh $mb $rounds)"
echo
echo "Written on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the end; $threads threads. Text of $bytes bytes, mixed data of" \
  "$(stat -c %s "$work/mixed.bin") bytes."
echo
echo "Extraction of one single-stream bzip2 entry (the stream of \`bzip2 -9\`: text $(stat -c %s "$work/text.bz2")" \
  "bytes, mixed $(stat -c %s "$work/mixed.bz2") bytes), written to a file, against \`lbzip2 -d\` of the same stream:"
echo
matrix
[ "$create" != 0 ] || exit 0

size_of_entry() {  # archive: the compressed size of its one entry
  "$zpa" list --json "$1" | jq '.packages[0].files[0].compressedSize'
}
zs=$(size_of_entry "$work/c.zpa"); z1=$(size_of_entry "$work/c1.zpa")
bs=$(stat -c %s "$work/c.bz2"); ls=$(stat -c %s "$work/c.lbz2")
echo
echo "Creation of an archive of the text (\`zpa create\` spliced from pieces on $threads threads):"
echo
table create "bzip2 -9" "lbzip2 -9 -n$threads"
echo
awk -v zs="$zs" -v z1="$z1" -v bs="$bs" -v ls="$ls" 'BEGIN {
  printf "Sizes: zpa entry %d bytes (%.4f of bzip2 -9), one thread %d (%.4f), bzip2 -9 %d, lbzip2 -9 %d (%.4f).\n",
         zs, zs / bs, z1, z1 / bs, bs, ls, ls / bs }'
