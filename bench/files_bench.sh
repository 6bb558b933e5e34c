#!/usr/bin/env bash
# Many files, stored data and the stub's fixed cost, side by side with the
# tools people use instead. Not a test.
#
#   bench/files_bench.sh [--quick | --many]
#
# 1. N small files (0-2 KB) in one directory, N = 1000, 4000, 8000, 16000,
#    32000: `zpa extract` of a stored archive and the stub's whole cycle
#    (unpack, probe, start the installer, clean up) against `tar -xf` of an
#    uncompressed tar, with the growth exponent b of time ~ N^b fitted over
#    all N by least squares on the logarithms.
# 2. One stored 1 GiB file: `zpa extract` against `cp` and `dd bs=1M`.
# 3. The stub's whole cycle on the stored five-file runtime against 7-Zip's
#    console SFX (copy method) only extracting the same files.
#
# Interleaved: every round runs each variant once, in an order that rotates
# from round to round, each run after a prepare step that removes the
# earlier output and writes back what is dirty (sync), so no run pays for
# its predecessor's writes. Medians with min-max, and the ratio of medians.
# The report goes to build/files-bench.md.
# --quick: smaller N (up to 8000), 256 MiB, fewer rounds.
# --many: part 1 only, at N = 8000 and 32000, with `zpa create --store`
#   against `tar -cf` beside the extraction (the stub's cycle left out), and
#   the system calls per file of each of the four (`strace -c -f`, one run).
# Environment: ZP_BENCH_BUILD (release build directory, default build),
# ZP_BENCH_WORK (scratch, default build/files-bench-work; removed at the end
# unless ZP_BENCH_KEEP=1), ZP_BENCH_ZPA (the zpa to time, default the
# build's), ZP_BENCH_ZPA_OLD (with --many: an earlier zpa, timed in the same
# rounds as `old` and `oldc`, for a before-and-after run of one change).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/extract_tool.sh"
build=${ZP_BENCH_BUILD:-$top/build}
work=${ZP_BENCH_WORK:-$build/files-bench-work}
sizes=(1000 4000 8000 16000 32000)
big_mb=1024
many_rounds=5 big_rounds=5 rt_rounds=30
many_only=0
if [ "${1:-}" = "--quick" ]; then
  sizes=(1000 2000 4000 8000); big_mb=256; many_rounds=3 big_rounds=3 rt_rounds=10
elif [ "${1:-}" = "--many" ]; then
  sizes=(8000 32000); many_rounds=9 many_only=1
elif [ $# -gt 0 ]; then
  echo "usage: bench/files_bench.sh [--quick | --many]" >&2; exit 2
fi
case "$(realpath -m "$work")" in
  /|"$top"|"$HOME"|/tmp|/work) echo "files_bench: refusing $work as the work directory" >&2; exit 2 ;;
esac
needed=(hyperfine jq tar dd cp awk)
[ "$many_only" = 0 ] || needed+=(strace)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "files_bench: $tool is missing" >&2; exit 1; }
done
say() { printf 'files_bench: %s\n' "$*" >&2; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zpa tesmor-stub lxmake zp_archive zp_archive_writer \
  zp_platform_posix >/dev/null
bin=$build/bin
zpa=${ZP_BENCH_ZPA:-$bin/zpa}
old=${ZP_BENCH_ZPA_OLD:-}
build_extract_tool

rm -rf "$work"
[ "${ZP_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/env/{tmp,run,mktmp} "$work/out"
chmod 700 "$work/env/run"
export USER_INI=$work/env/OS2.INI TMP=$work/env/tmp XDG_RUNTIME_DIR=$work/env/run
export TMPDIR=$work/env/mktmp OS2_LX_LOADER=/bin/true
unset TEMP OS2_DRIVE_D || true
# The stub removes the runtime files it knows; the payload's other files
# stay in its directory below TMP, which the prepare step removes.
cat > "$work/prepare.sh" <<EOF
#!/usr/bin/env bash
rm -rf "$work/out" "$TMP" "$TMPDIR"
mkdir -p "$work/out" "$TMP" "$TMPDIR"
sync
EOF

# The installer's five runtime files, as bench/run.sh makes them.
"$tool" payload runtime "$work/runtime"
"$bin/lxmake" "$work/runtime/TESMOR.EXE" --version 1.0.8 --text " Tesmor installer (benchmark payload)"
"$tool" pad-binary "$work/runtime/TESMOR.EXE" $((1536 * 1024)) 1

# --- Timing -------------------------------------------------------------------
# run_rounds LABELFILE ROUNDS ID=COMMAND...: appends "id seconds" lines.
run_rounds() {
  local file=$1 rounds=$2; shift 2
  local specs=("$@") n=${#specs[@]} r k
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < n; k++)); do
      local spec=${specs[$(((k + r) % n))]}
      local id=${spec%%=*} cmd=${spec#*=}
      hyperfine -N --style none --runs 1 --prepare "bash $work/prepare.sh" \
        --export-json "$work/one.json" "$cmd" >/dev/null 2>"$work/one.err" ||
        { say "$id failed: $(tail -1 "$work/one.err")"; continue; }
      echo "$id $(jq -r '.results[0].mean' "$work/one.json")" >> "$file"
    done
  done
}
stat_of() {  # file id -> "median min max" in seconds
  awk -v id="$2" '$1 == id {print $2}' "$1" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) exit; m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                            printf "%.6f %.6f %.6f", m, v[1], v[NR]}'
}
ms() { awk -v s="$1" 'BEGIN {printf (s < 1 ? "%.1f" : "%.0f"), s * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
report=$build/files-bench.md
{
  echo "Written by bench/files_bench.sh${1:+ $1} on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores,"
  echo "work directory on $(df -T "$work" | awk 'NR == 2 {print $2}'); load average $(cut -d' ' -f1-3 /proc/loadavg) at the start."
  echo
} > "$report"

# --- 1. Many files in one directory ---------------------------------------------
say "many files: making the payloads"
many=$work/many.times
: > "$many"
for n in "${sizes[@]}"; do
  d=$work/n$n
  mkdir -p "$d/files"
  awk -v n="$n" -v dir="$d/files" 'BEGIN {
    srand(n); line = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (i = 0; i < n; i++) {
      f = sprintf("%s/f%06d.txt", dir, i); size = int(rand() * 2048); s = "";
      while (length(s) < size) s = s substr(line, int(rand() * 40) + 1, 24);
      printf "%s", substr(s, 1, size) > f; close(f) } }'
  "$bin/zpa" create "$d/plain.zpa" --store -p 1 "$d/files" >/dev/null
  tar -cf "$d/files.tar" -C "$d/files" .
  mkdir -p "$d/stubfiles"
  cp -l "$d"/files/* "$work"/runtime/* "$d/stubfiles/" 2>/dev/null ||
    find "$d/files" "$work/runtime" -type f -exec cp -l -t "$d/stubfiles/" {} +
  "$bin/zpa" create "$d/setup.exe" --store --stub "$bin/tesmor-stub" -p 30000:Runtime "$d/stubfiles" >/dev/null
  # Checked once: every variant gives all the files.
  bash "$work/prepare.sh"
  "$zpa" extract "$d/plain.zpa" -C "$work/out/zpa" >/dev/null
  diff -r "$d/files" "$work/out/zpa" >/dev/null || { say "zpa extract of $n files differs"; exit 1; }
  if [ "$many_only" = 1 ]; then
    bash "$work/prepare.sh"
    "$zpa" create "$work/out/c.zpa" --store -p 1 "$d/files" >/dev/null ||
      { say "zpa create of $n files failed"; exit 1; }
    say "many files: timing N = $n"
    variants=("zpa=$zpa extract $d/plain.zpa -C $work/out/zpa" "tar=tar -xf $d/files.tar -C $work/out"
              "zpac=$zpa create $work/out/c.zpa --store -p 1 $d/files"
              "tarc=tar -cf $work/out/c.tar -C $d/files .")
    [ -z "$old" ] || variants+=("old=$old extract $d/plain.zpa -C $work/out/zpa"
                                "oldc=$old create $work/out/c.zpa --store -p 1 $d/files")
    specs=()
    for v in "${variants[@]}"; do specs+=("${v%%=*}-$n=${v#*=}"); done
    run_rounds "$many" "$many_rounds" "${specs[@]}"
    # System calls per file, each command once.
    for v in "${variants[@]}"; do
      bash "$work/prepare.sh"
      strace -c -f -o "$work/strace.out" ${v#*=} >/dev/null 2>&1
      calls=$(awk '$NF == "total" {print $4}' "$work/strace.out")
      echo "${v%%=*}-$n $calls" >> "$work/calls"
    done
    rm -rf "$d/files" "$d/stubfiles"
    continue
  fi
  bash "$work/prepare.sh"
  # The stub's own lock file in its directory does not count.
  printf '#!/bin/sh\nls "$(dirname "$1")" | grep -vc "[.]lck$" > %s\n' "$work/count" > "$work/count_loader.sh"
  chmod +x "$work/count_loader.sh"
  OS2_LX_LOADER=$work/count_loader.sh "$d/setup.exe" </dev/null >/dev/null 2>&1 || true
  [ "$(cat "$work/count" 2>/dev/null)" = $((n + 5)) ] || { say "the stub did not unpack $n + 5 files"; exit 1; }
  say "many files: timing N = $n"
  run_rounds "$many" "$many_rounds" \
    "zpa-$n=$bin/zpa extract $d/plain.zpa -C $work/out/zpa" \
    "stub-$n=$d/setup.exe" \
    "tar-$n=tar -xf $d/files.tar -C $work/out"
  rm -rf "$d/files" "$d/stubfiles"
done
if [ "$many_only" = 1 ]; then
  {
    echo "## Many files in one directory (stored, 0-2 KB each): extract and create against tar"
    echo
    echo "| N | zpa extract ms (min-max) | tar -xf ms (min-max) | ratio | zpa create --store ms (min-max) | tar -cf ms (min-max) | ratio |"
    echo "|---:|---:|---:|---:|---:|---:|---:|"
    pairs=("zpa tar zpac tarc")
    [ -z "$old" ] || pairs=("zpa tar zpac tarc" "old tar oldc tarc")
    for n in "${sizes[@]}"; do
      for set in "${pairs[@]}"; do
        read -r e t c u <<< "$set"
        row="| $n"
        [ "$e" != old ] || row+=", before"
        for pair in "$e $t" "$c $u"; do
          read -r a b <<< "$pair"
          read -r am al ah <<< "$(stat_of "$many" "$a-$n")"
          read -r bm bl bh <<< "$(stat_of "$many" "$b-$n")"
          row+=" | $(ms "$am") ($(ms "$al")-$(ms "$ah")) | $(ms "$bm") ($(ms "$bl")-$(ms "$bh")) | $(ratio "$am" "$bm")"
        done
        echo "$row |"
      done
    done
    echo
    all=(zpa tar zpac tarc)
    [ -z "$old" ] || all+=(old oldc)
    for v in "${all[@]}"; do
      a=$(stat_of "$many" "$v-8000" | cut -d' ' -f1) b=$(stat_of "$many" "$v-32000" | cut -d' ' -f1)
      echo "- $v: time for 32000 ÷ time for 8000 = $(ratio "$b" "$a")"
    done
    echo
    echo "System calls per file (strace -c -f, one run; zpa = extract, zpac = create --store, old and oldc the same of the earlier zpa):"
    echo
    for n in "${sizes[@]}"; do
      line="- N = $n:"
      for v in "${all[@]}"; do
        c=$(awk -v id="$v-$n" '$1 == id {print $2}' "$work/calls")
        line+=" $v $(awk -v c="$c" -v n="$n" 'BEGIN {printf "%.2f", c / n}')"
      done
      echo "$line"
    done
    echo
  } >> "$report"
  cat "$report"
  exit 0
fi
{
  echo "## Many files in one directory (stored, 0-2 KB each)"
  echo
  echo "| N | zpa extract ms (min-max) | stub whole cycle ms (min-max) | tar -xf ms (min-max) | zpa ÷ tar | stub ÷ tar |"
  echo "|---:|---:|---:|---:|---:|---:|"
  for n in "${sizes[@]}"; do
    read -r zm zl zh <<< "$(stat_of "$many" "zpa-$n")"
    read -r sm sl sh <<< "$(stat_of "$many" "stub-$n")"
    read -r tm tl th <<< "$(stat_of "$many" "tar-$n")"
    echo "| $n | $(ms "$zm") ($(ms "$zl")-$(ms "$zh")) | $(ms "$sm") ($(ms "$sl")-$(ms "$sh")) | $(ms "$tm") ($(ms "$tl")-$(ms "$th")) | $(ratio "$zm" "$tm") | $(ratio "$sm" "$tm") |"
  done
  echo
  for v in zpa stub tar; do
    for n in "${sizes[@]}"; do echo "$n $(stat_of "$many" "$v-$n" | cut -d' ' -f1)"; done |
      awk -v v="$v" '{x = log($1); y = log($2); sx += x; sy += y; sxx += x * x; sxy += x * y; k++;
                      t[$1] = $2}
                     END {b = (k * sxy - sx * sy) / (k * sxx - sx * sx);
                          printf "- %s: growth exponent %.2f", v, b;
                          if ((32000 in t) && (8000 in t)) printf "; time for 32000 ÷ time for 8000 = %.2f", t[32000] / t[8000];
                          printf "\n"}'
  done
  echo
} >> "$report"

# --- 2. One stored 1 GiB file ------------------------------------------------------
say "stored: making $big_mb MiB"
mkdir -p "$work/big/files"
"$tool" gen $((big_mb * 1024 * 1024)) "$work/big/files/big.bin"
"$bin/zpa" create "$work/big/stored.zpa" --store -p 1 "$work/big/files" >/dev/null
bash "$work/prepare.sh"
"$bin/zpa" extract "$work/big/stored.zpa" -C "$work/out/zpa" >/dev/null
cmp -s "$work/big/files/big.bin" "$work/out/zpa/big.bin" || { say "stored extraction differs"; exit 1; }
big=$work/big.times
: > "$big"
say "stored: timing"
run_rounds "$big" "$big_rounds" \
  "zpa=$bin/zpa extract $work/big/stored.zpa -C $work/out/zpa" \
  "cp=cp $work/big/files/big.bin $work/out/big.bin" \
  "dd=dd if=$work/big/files/big.bin of=$work/out/big.bin bs=1M status=none"
read -r zm zl zh <<< "$(stat_of "$big" zpa)"
read -r cm cl ch <<< "$(stat_of "$big" cp)"
read -r dm dl dh <<< "$(stat_of "$big" dd)"
{
  echo "## One stored file of $big_mb MiB"
  echo
  echo "| Variant | Median ms | Min-max ms |"
  echo "|---|---:|---:|"
  echo "| zpa extract | $(ms "$zm") | $(ms "$zl")-$(ms "$zh") |"
  echo "| cp | $(ms "$cm") | $(ms "$cl")-$(ms "$ch") |"
  echo "| dd bs=1M | $(ms "$dm") | $(ms "$dl")-$(ms "$dh") |"
  echo
  echo "- zpa extract ÷ dd bs=1M = $(ratio "$zm" "$dm"); zpa extract ÷ cp = $(ratio "$zm" "$cm")"
  echo
} >> "$report"
rm -rf "$work/big"

# --- 3. The stub's fixed cost ---------------------------------------------------------
sevenz="" sfx=""
for c in 7zz 7z 7za; do command -v "$c" >/dev/null && { sevenz=$c; break; }; done
sfx=$( { dpkg -L 7zip 2>/dev/null; dpkg -L p7zip-full 2>/dev/null; } | grep -E '/7zCon\.sfx$' | head -1 || true)
"$bin/zpa" create "$work/setup-rt.exe" --store --stub "$bin/tesmor-stub" -p 30000:Runtime "$work/runtime" >/dev/null
specs=("stub=$work/setup-rt.exe")
if [ -n "$sevenz" ] && [ -n "$sfx" ]; then
  (cd "$work/runtime" && "$sevenz" a -bso0 -bsp0 -sfx"$sfx" -m0=Copy "$work/7z-copy.exe" .)
  chmod +x "$work/7z-copy.exe"
  specs+=("7z=$work/7z-copy.exe -o$work/out/7z -y")
fi
rt=$work/rt.times
: > "$rt"
say "runtime: timing"
run_rounds "$rt" "$rt_rounds" "${specs[@]}"
{
  echo "## The stub's whole cycle on the stored runtime (five files, 2.5 MB)"
  echo
  echo "| Variant | Median ms | Min-max ms |"
  echo "|---|---:|---:|"
  read -r sm sl sh <<< "$(stat_of "$rt" stub)"
  echo "| our stub, whole cycle | $(ms "$sm") | $(ms "$sl")-$(ms "$sh") |"
  if [ -n "$sevenz" ] && [ -n "$sfx" ]; then
    read -r km kl kh <<< "$(stat_of "$rt" 7z)"
    echo "| 7-Zip SFX, Copy, only extracting | $(ms "$km") | $(ms "$kl")-$(ms "$kh") |"
    echo
    echo "- stub ÷ 7-Zip SFX = $(ratio "$sm" "$km")"
  else
    echo
    echo "- 7-Zip or its console SFX module is missing: no comparison"
  fi
  echo "- stub: $(stat -c %s "$bin/tesmor-stub") bytes"
  echo
} >> "$report"
cat "$report"
