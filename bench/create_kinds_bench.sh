#!/usr/bin/env bash
# zpa create -9 against lbzip2 -9 on three kinds of data (100 MiB each by
# default): text, mixed text and programs, and the same with long repeats
# (stretches repeated at a 64 KiB period, see bench/make_kinds.py). Every
# variant once per round in an order that rotates, after a warm-up round
# that is not counted; medians with the spread, ratios of the medians, and
# the sizes against bzip2 -9. ZP_BENCH_BEFORE names the bin directory of
# another build, whose zpa runs beside as "before". Prints a Markdown
# section. Not a test.
#
#   bench/create_kinds_bench.sh [MEBIBYTES] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-100}
rounds=${2:-5}
build=${ZP_BENCH_BUILD:-$top/build}
threads=${ZP_BENCH_THREADS:-$(nproc)}
before=${ZP_BENCH_BEFORE:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/zpa-kinds-XXXXXX")
trap 'rm -rf "$work"' EXIT
say() { printf 'create_kinds_bench: %s\n' "$*" >&2; }

for tool in bzip2 lbzip2 python3 jq bc; do
  command -v "$tool" >/dev/null || { say "$tool is missing"; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target zpa >/dev/null
zpa=$build/bin/zpa

bytes=$((mib * 1024 * 1024))
say "making the data"
awk -v seed=1 -v total="$((bytes + 16 * 1024 * 1024))" -f "$top/bench/text_words.awk" -f "$top/bench/text_file.awk" \
  > "$work/words.txt"
kinds=(text mixed repeats)
for kind in "${kinds[@]}"; do
  mkdir -p "$work/$kind"
  if [ "$kind" = text ]; then
    head -c "$bytes" "$work/words.txt" > "$work/$kind/data"
  else
    python3 "$top/bench/make_kinds.py" "$kind" "$bytes" "$work/words.txt" "$work/$kind/data"
  fi
  bzip2 -9 -c "$work/$kind/data" > "$work/$kind.bz2"
done

# name<TAB>command, for the data kind $1
variants() {
  local d=$work/$1
  printf '%s\t%s\n' \
    "zpa create -9 -j $threads" "'$zpa' create -j $threads '$d.zpa' -9 -p 1 '$d'" \
    "zpa create -9 -j 1" "'$zpa' create -j 1 '$d.1.zpa' -9 -p 1 '$d'" \
    "lbzip2 -9 -n$threads" "lbzip2 -9 -c -n$threads '$d/data' > '$d.lbz2'" \
    "lbzip2 -9 -n1" "lbzip2 -9 -c -n1 '$d/data' > '$d.lbz2'"
  if [ -n "$before" ]; then
    printf '%s\t%s\n' \
      "before: zpa create -9 -j $threads" "'$before/zpa' create -j $threads '$d.b.zpa' -9 -p 1 '$d'" \
      "before: zpa create -9 -j 1" "'$before/zpa' create -j 1 '$d.b1.zpa' -9 -p 1 '$d'"
  fi
}

size_of_entry() { "$zpa" list --json "$1" | jq '.packages[0].files[0].compressedSize'; }

echo "## zpa create -9 against lbzip2 -9 by data kind (bench/create_kinds_bench.sh $mib $rounds)"
echo
echo "Written on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the start; $threads threads; $bytes bytes per kind."
for kind in "${kinds[@]}"; do
  say "$kind, $rounds rounds"
  mapfile -t list < <(variants "$kind")
  n=${#list[@]}
  : > "$work/times"
  for ((round = 0; round <= rounds; round++)); do
    for ((i = 0; i < n; i++)); do
      IFS=$'\t' read -r name cmd <<<"${list[(i + round) % n]}"
      start=$(date +%s.%N)
      bash -c "$cmd" >/dev/null
      end=$(date +%s.%N)
      ((round == 0)) || printf '%s\t%s\n' "$name" "$(echo "$end - $start" | bc)" >> "$work/times"
    done
  done
  "$zpa" verify -q "$work/$kind.zpa" >/dev/null
  "$zpa" verify -q "$work/$kind.1.zpa" >/dev/null
  cmp -s "$work/$kind.zpa" "$work/$kind.1.zpa" || { say "$kind: -j 1 and -j $threads differ"; exit 1; }
  echo
  echo "### $kind"
  echo
  echo "| Variant | Median s | Min–max s | ÷ lbzip2 -9 -n$threads | ÷ lbzip2 -9 -n1 |"
  echo "|---|---:|---:|---:|---:|"
  variants "$kind" | cut -f1 > "$work/order"
  awk -F'\t' -v all="lbzip2 -9 -n$threads" -v one="lbzip2 -9 -n1" -f "$top/bench/median.awk" \
    -f /dev/fd/3 "$work/order" "$work/times" 3<<'AWK'
    FNR == NR { order[++k] = $1; next }
    { t[$1] = t[$1] " " $2 }
    END {
      for (i = 1; i <= k; i++) { med[order[i]] = median(t[order[i]]); low[order[i]] = lo; high[order[i]] = hi }
      for (i = 1; i <= k; i++) { v = order[i]
        printf "| %s | %.3f | %.3f–%.3f | %.3f | %.3f |\n", v, med[v], low[v], high[v], med[v] / med[all], med[v] / med[one] }
    }
AWK
  echo
  zs=$(size_of_entry "$work/$kind.zpa"); bs=$(stat -c %s "$work/$kind.bz2"); ls=$(stat -c %s "$work/$kind.lbz2")
  line=$(awk -v zs="$zs" -v bs="$bs" -v ls="$ls" 'BEGIN {
    printf "Sizes: zpa entry %d bytes (%.5f of bzip2 -9), bzip2 -9 %d, lbzip2 -9 %d (%.5f)", zs, zs / bs, bs, ls, ls / bs }')
  if [ -n "$before" ]; then
    zb=$(size_of_entry "$work/$kind.b.zpa")
    line="$line, before $zb ($(echo "scale=5; $zb / $bs" | bc))"
  fi
  echo "$line."
done
