#!/usr/bin/env bash
# The stub's whole cycle on the installer's five runtime files (unpack,
# probe, start the installer, clean up), bzip2 and stored, against 7-Zip's
# console SFX only extracting the same files (LZMA2, and Copy) and against
# makeself --bzip2's whole cycle; and one stored 1 GiB entry through
# `zpa extract` against `cp`. /bin/true, the installer stand-in the stub
# starts, is timed alone too: its start is part of the stub's cycle and of
# no peer's. Not a test.
#
#   bench/cycle_bench.sh [ROUNDS] [--no-big]
#
# Interleaved: every round runs each variant once, in an order that rotates
# from round to round, each run after a prepare step that removes the
# earlier output and writes back what is dirty (sync). Medians with min-max,
# the ratio of medians, and the median of the per-round ratios (paired).
# Environment: ZP_BENCH_BUILD (release build directory, default build),
# ZP_BENCH_WORK (scratch, default build/cycle-bench-work, removed at the
# end), ZP_BENCH_OLD_BUILD (a release build of an earlier tree: its stub and
# zpa are timed beside these, as "before"). The report goes to
# build/cycle-bench.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/extract_tool.sh"
build=${ZP_BENCH_BUILD:-$top/build}
work=${ZP_BENCH_WORK:-$build/cycle-bench-work}
old=${ZP_BENCH_OLD_BUILD:-}
rounds=${1:-20}
big=1
[ "${2:-}" = --no-big ] && big=0
case "$(realpath -m "$work")" in
  /|"$top"|"$HOME"|/tmp|/work) echo "cycle_bench: refusing $work as the work directory" >&2; exit 2 ;;
esac
for tool in hyperfine jq cp awk; do
  command -v "$tool" >/dev/null || { echo "cycle_bench: $tool is missing" >&2; exit 1; }
done
say() { printf 'cycle_bench: %s\n' "$*" >&2; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target zpa tesmor-stub lxmake zp_archive zp_archive_writer \
  zp_platform_posix >/dev/null
bin=$build/bin
build_extract_tool

rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/env/{tmp,run,mktmp} "$work/out"
chmod 700 "$work/env/run"
export USER_INI=$work/env/OS2.INI TMP=$work/env/tmp XDG_RUNTIME_DIR=$work/env/run
export TMPDIR=$work/env/mktmp OS2_LX_LOADER=/bin/true
unset TEMP OS2_DRIVE_D TESMOR_STUB_THREADS || true
cat > "$work/prepare.sh" <<EOF
#!/usr/bin/env bash
rm -rf "$work/out" "$TMP" "$TMPDIR"
mkdir -p "$work/out" "$TMP" "$TMPDIR"
sync
EOF

# The installer's five runtime files, as bench/run.sh makes them.
rt=$work/runtime
"$tool" payload runtime "$rt"
"$bin/lxmake" "$rt/TESMOR.EXE" --version 1.0.8 --text " Tesmor installer (benchmark payload)"
"$tool" pad-binary "$rt/TESMOR.EXE" $((1536 * 1024)) 1

specs=()
for k in bz st; do
  flag=""; [ $k = st ] && flag=--store
  "$bin/zpa" create "$work/setup-$k.exe" $flag --stub "$bin/tesmor-stub" -p 30000:Runtime "$rt" >/dev/null
  specs+=("stub-$k=$work/setup-$k.exe")
  if [ -n "$old" ]; then
    "$old/bin/zpa" create "$work/old-$k.exe" $flag --stub "$old/bin/tesmor-stub" -p 30000:Runtime "$rt" >/dev/null
    specs+=("old-$k=$work/old-$k.exe")
  fi
done
sevenz="" sfx=""
for c in 7zz 7z 7za; do command -v "$c" >/dev/null && { sevenz=$c; break; }; done
sfx=$( { dpkg -L 7zip 2>/dev/null; dpkg -L p7zip-full 2>/dev/null; } | grep -E '/7zCon\.sfx$' | head -1 || true)
if [ -n "$sevenz" ] && [ -n "$sfx" ]; then
  for m in LZMA2 Copy; do
    (cd "$rt" && "$sevenz" a -bso0 -bsp0 -sfx"$sfx" -m0=$m "$work/7z-$m.exe" .)
    chmod +x "$work/7z-$m.exe"
    specs+=("7z-$m=$work/7z-$m.exe -o$work/out/7z -y")
  done
else
  say "7-Zip or its console SFX module (7zCon.sfx) is missing: no 7-Zip variants"
fi
# The stub's cycle holds a process start the peers do not make: the
# installer's, here OS2_LX_LOADER=/bin/true. Timed alone, it tells what the
# cycle costs beside it.
specs+=("true=/bin/true")
if command -v makeself >/dev/null; then
  makeself --quiet --nox11 --bzip2 "$rt" "$work/mk-bz.run" "benchmark payload" true >/dev/null
  specs+=("mk-bz=$work/mk-bz.run --quiet --noprogress")
else
  say "makeself is missing: no makeself variant"
fi

# Checked once: every stub unpacks the five files, runs, and leaves nothing.
printf '#!/bin/sh\ndiff -r -x "*.lck" "$(dirname "$1")" "%s" >/dev/null && echo same > "%s"\n' \
  "$rt" "$work/check" > "$work/check_loader.sh"
chmod +x "$work/check_loader.sh"
for spec in "${specs[@]}"; do
  case $spec in stub-*|old-*) ;; *) continue ;; esac
  bash "$work/prepare.sh"
  rm -f "$work/check"
  OS2_LX_LOADER=$work/check_loader.sh ${spec#*=} </dev/null >/dev/null 2>&1 ||
    { say "${spec%%=*} failed"; exit 1; }
  [ "$(cat "$work/check" 2>/dev/null)" = same ] || { say "${spec%%=*} unpacked other files"; exit 1; }
  [ -z "$(ls -A "$TMP")" ] || { say "${spec%%=*} left files in TMP"; exit 1; }
done

# run_rounds FILE ROUNDS ID=COMMAND...: appends "round id seconds" lines.
run_rounds() {
  local file=$1 n=$2; shift 2
  local all=("$@") count=$# r k
  for ((r = 0; r <= n; r++)); do
    for ((k = 0; k < count; k++)); do
      local spec=${all[$(((k + r) % count))]}
      local id=${spec%%=*} cmd=${spec#*=}
      hyperfine -N --style none --runs 1 --prepare "bash $work/prepare.sh" \
        --export-json "$work/one.json" "$cmd" >/dev/null 2>"$work/one.err" ||
        { say "$id failed: $(tail -1 "$work/one.err")"; continue; }
      # Round 0 warms the caches up and is not counted.
      [ $r = 0 ] || echo "$r $id $(jq -r '.results[0].mean' "$work/one.json")" >> "$file"
    done
  done
}
stat_of() {  # file id -> "median min max" in seconds
  awk -v id="$2" '$2 == id {print $3}' "$1" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) exit; m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                            printf "%.6f %.6f %.6f", m, v[1], v[NR]}'
}
paired() {  # file id1 id2 -> median of the per-round ratios
  awk -v a="$2" -v b="$3" '$2 == a {x[$1] = $3} $2 == b {y[$1] = $3}
    END {for (r in x) if (r in y) print x[r] / y[r]}' "$1" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) exit; printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ms() { awk -v s="$1" 'BEGIN {printf (s < 1 ? "%.1f" : "%.0f"), s * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
has() { awk -v id="$2" '$2 == id {f = 1} END {exit !f}' "$1"; }
line() {  # file id1 id2 goal text
  has "$1" "$2" && has "$1" "$3" || return 0
  local r
  r=$(ratio "$(stat_of "$1" "$2" | cut -d' ' -f1)" "$(stat_of "$1" "$3" | cut -d' ' -f1)")
  echo "- $5: $r (paired $(paired "$1" "$2" "$3"))${4:+; goal ≤ $4: **$(awk -v r="$r" -v g="$4" 'BEGIN {print (r <= g) ? "met" : "missed"}')**}"
}

median_table() {  # file labels-array-name ID=COMMAND...: a row per variant timed
  local file=$1 spec id m l h
  local -n names=$2
  shift 2
  echo "| Variant | Median ms | Min-max ms |"
  echo "|---|---:|---:|"
  for spec in "$@"; do
    id=${spec%%=*}
    has "$file" "$id" || continue
    read -r m l h <<< "$(stat_of "$file" "$id")"
    echo "| ${names[$id]} | $(ms "$m") | $(ms "$l")-$(ms "$h") |"
  done
}

less_line() {  # file id1 id2 id3 text: (median id1 - median id2) / median id3
  has "$1" "$2" && has "$1" "$3" && has "$1" "$4" || return 0
  local a b c
  a=$(stat_of "$1" "$2" | cut -d' ' -f1); b=$(stat_of "$1" "$3" | cut -d' ' -f1)
  c=$(stat_of "$1" "$4" | cut -d' ' -f1)
  echo "- $5: $(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN {printf "%.3f", (a - b) / c}')"
}

report=$build/cycle-bench.md
{
  echo "Written by bench/cycle_bench.sh $rounds on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores,"
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; stub $(stat -c %s "$bin/tesmor-stub") bytes."
  echo
} > "$report"

say "runtime: timing ${#specs[@]} variants, $rounds rounds"
cyc=$work/cycle.times
: > "$cyc"
run_rounds "$cyc" "$rounds" "${specs[@]}"
declare -A label=([stub-bz]="our stub, whole cycle, bzip2" [stub-st]="our stub, whole cycle, stored"
  [old-bz]="the same, before (bzip2)" [old-st]="the same, before (stored)"
  [7z-LZMA2]="7-Zip SFX, LZMA2, only extracting" [7z-Copy]="7-Zip SFX, Copy, only extracting"
  [mk-bz]="makeself --bzip2, whole cycle" [true]="/bin/true alone (the installer stand-in's start)")
{
  echo "### The stub's whole cycle on the five-file runtime (2.5 MB)"
  echo
  median_table "$cyc" label "${specs[@]}"
  echo
  line "$cyc" stub-bz 7z-LZMA2 0.8 "stub, bzip2 ÷ 7-Zip SFX LZMA2"
  line "$cyc" stub-st 7z-Copy 1.0 "stub, stored ÷ 7-Zip SFX Copy"
  less_line "$cyc" stub-st true 7z-Copy "stub, stored, less the stand-in's start ÷ 7-Zip SFX Copy"
  line "$cyc" stub-bz mk-bz "" "stub, bzip2 ÷ makeself --bzip2"
  line "$cyc" stub-bz old-bz "" "stub, bzip2, after ÷ before"
  line "$cyc" stub-st old-st "" "stub, stored, after ÷ before"
  echo
} >> "$report"

if [ $big = 1 ]; then
  say "stored: making 1024 MiB"
  mkdir -p "$work/big"
  "$tool" gen $((1024 * 1024 * 1024)) "$work/big/big.bin"
  "$bin/zpa" create "$work/stored.zpa" --store -p 1 "$work/big" >/dev/null
  bash "$work/prepare.sh"
  "$bin/zpa" extract "$work/stored.zpa" -C "$work/out/zpa" >/dev/null
  cmp -s "$work/big/big.bin" "$work/out/zpa/big.bin" || { say "stored extraction differs"; exit 1; }
  bigspecs=("zpa=$bin/zpa extract $work/stored.zpa -C $work/out/zpa"
            "zpa-j1=$bin/zpa extract -j 1 $work/stored.zpa -C $work/out/zpa"
            "cp=cp $work/big/big.bin $work/out/big.bin")
  [ -z "$old" ] || bigspecs+=("old=$old/bin/zpa extract $work/stored.zpa -C $work/out/zpa")
  bt=$work/big.times
  : > "$bt"
  say "stored: timing"
  run_rounds "$bt" $(( rounds < 6 ? rounds : 6 )) "${bigspecs[@]}"
  declare -A blabel=([zpa]="zpa extract" [zpa-j1]="zpa extract -j 1" [cp]="cp" [old]="zpa extract, before")
  {
    echo "### One stored entry of 1024 MiB"
    echo
    median_table "$bt" blabel "${bigspecs[@]}"
    echo
    line "$bt" zpa cp 1.1 "zpa extract ÷ cp"
    line "$bt" zpa-j1 cp "" "zpa extract -j 1 ÷ cp"
    line "$bt" zpa old "" "zpa extract, after ÷ before"
    echo
  } >> "$report"
fi
cat "$report"
