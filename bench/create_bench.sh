#!/usr/bin/env bash
# Creation speed of zpa, side by side with the bzip2 program doing the same
# compression work: a tree of compressible text files (100 MB by default)
# packed by `zpa create` at level 9 against `bzip2 -9 -c` of the same files
# (one bzip2 stream per file, as zpa writes them). Prints the time ratio
# zpa / bzip2. Not a test.
#
#   bench/create_bench.sh [MEGABYTES] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-100}
runs=${2:-5}
build=${ZP_BENCH_BUILD:-$top/build}  # a release build directory
work=$(mktemp -d "${TMPDIR:-/tmp}/zpa-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in hyperfine bzip2 jq; do
  command -v "$tool" >/dev/null || { echo "create_bench: $tool is missing" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zpa >/dev/null
zpa="$build/bin/zpa"

# Text-like files of 1 to 3 MB: a fixed vocabulary with random made-up
# words and numbers, the same on every run.
echo "create_bench: making ${mb} MB of files"
mkdir -p "$work/data/docs" "$work/data/logs"
awk -v seed=1 -v total="$((mb * 1000 * 1000))" -v dir="$work/data" \
  -f "$top/bench/text_words.awk" -f /dev/stdin <<'AWK'
BEGIN {
  srand(seed)
  TextWords()
  for (f = 0; done < total; f++) {
    name = sprintf("%s/%s/file%03d.txt", dir, f % 2 ? "docs" : "logs", f)
    size = 1000000 + int(rand() * 2000000)
    if (size > total - done) size = total - done
    for (written = 0; written < size; written += length(line) + 1) {
      line = TextLine(size - written)
      print line > name
    }
    close(name)
    done += written
  }
}
AWK
files=$(find "$work/data" -type f | wc -l)
bytes=$(find "$work/data" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "create_bench: $bytes bytes in $files files"

a="'$zpa' create '$work/out.zpa' -9 -p 1 '$work/data'"
b="bzip2 -9 -c '$work/data'/docs/* '$work/data'/logs/* > '$work/out.bz2'"

# The machine may be shared, so the two commands run in alternating order,
# one run of each per round; the ratio uses the medians and the best runs,
# and the processor times, which other work on the machine disturbs less.
: > "$work/times"
for ((r = 0; r < runs; r++)); do
  first=$a second=$b
  if ((r % 2)); then first=$b; second=$a; fi
  hyperfine --style none --warmup 0 --runs 1 --export-json "$work/round.json" \
    "$first" "$second" >/dev/null
  # Wall time, then processor time (user and system), of each command.
  jq -r --arg a "$a" '[(.results[] | select(.command == $a) | .mean),
                       (.results[] | select(.command != $a) | .mean),
                       (.results[] | select(.command == $a) | .user + .system),
                       (.results[] | select(.command != $a) | .user + .system)] | @tsv' \
    "$work/round.json" >> "$work/times"
done
"$zpa" verify "$work/out.zpa" >/dev/null
awk '{printf "round %d: zpa %.3f s (cpu %.3f s), bzip2 %.3f s (cpu %.3f s)\n", NR, $1, $3, $2, $4}' "$work/times"

# Wall times on a shared machine wander; instruction counts do not. When
# valgrind is there, count both programs' instructions on the first 4 files.
ir_line=""
if command -v valgrind >/dev/null; then
  mkdir -p "$work/sample"
  find "$work/data" -type f | sort | head -4 | xargs -I{} cp {} "$work/sample/"
  count() {  # command...
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected :/ {print $NF}'
  }
  ir_zpa=$(count "$zpa" create "$work/sample.zpa" -9 -p 1 "$work/sample")
  ir_bzip2=$(count bzip2 -9 -c "$work/sample"/*)
  sample=$(find "$work/sample" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  ir_line=$(awk -v a="$ir_zpa" -v b="$ir_bzip2" -v s="$sample" 'BEGIN {
    printf "instructions, %.0f bytes in 4 files: zpa %.0f, bzip2 %.0f, ratio %.3f", s, a, b, a / b }')
fi

median() { cut -f"$1" "$work/times" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
best() { cut -f"$1" "$work/times" | sort -g | head -1; }
awk -v ma="$(median 1)" -v mb="$(median 2)" -v ba="$(best 1)" -v bb="$(best 2)" \
    -v ca="$(median 3)" -v cb="$(median 4)" \
    -v n="$runs" -v za="$(stat -c %s "$work/out.zpa")" -v zb="$(stat -c %s "$work/out.bz2")" 'BEGIN {
  printf "zpa create -9: %.3f s, bzip2 -9: %.3f s (medians of %d rounds)\n", ma, mb, n
  printf "ratio zpa / bzip2: %.3f median, %.3f best; processor time %.3f median\n",
         ma / mb, ba / bb, ca / cb
  printf "sizes: archive %d bytes, bzip2 streams %d bytes\n", za, zb
}'
[ -n "$ir_line" ] && echo "$ir_line"
