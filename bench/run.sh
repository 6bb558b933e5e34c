#!/usr/bin/env bash
# The benchmark behind `./dev bench`: our self-extracting executable and
# `zpa extract` side by side with the self-extractors people use instead
# (makeself, 7-Zip's console SFX, Info-ZIP's unzipsfx) and with the limits
# (bzip2 -dc of the same streams, cp -r, tar -xf), on three payloads made
# from fixed seeds: runtime (the installer's five runtime files), large
# (one big text-like file and 100 small ones) and many (5000 small files
# in 20 directories). Prints the tables and writes them, with the targets,
# the extra figures and the machine, to docs/benchmarks.md. Not a test.
#
#   bench/run.sh [--quick]
#
# --quick: a 20 MB large payload, fewer rounds, no earlier benchmarks, and
# the report goes to build/benchmarks-quick.md instead of docs/.
# Environment: ZP_BENCH_BUILD (release build directory, default build),
# ZP_BENCH_WORK (scratch, default build/bench-work), ZP_BENCH_LARGE_MB
# (200), ZP_BENCH_ROUNDS (runtime, 10), ZP_BENCH_LARGE_ROUNDS (5), ZP_BENCH_MANY_ROUNDS (7),
# ZP_BENCH_EARLIER (1: also run bench/extract_bench.sh and create_bench.sh),
# ZP_BENCH_FILES (1: also run bench/files_bench.sh, without --quick),
# ZP_BENCH_CYCLE (1: also run bench/cycle_bench.sh, without --quick),
# ZP_BENCH_KEEP (1: keep the work directory, about 2 GB, for a look afterwards).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/extract_tool.sh"
build=${ZP_BENCH_BUILD:-$top/build}
work=${ZP_BENCH_WORK:-$build/bench-work}
large_mb=${ZP_BENCH_LARGE_MB:-200}
rounds=${ZP_BENCH_ROUNDS:-10}
large_rounds=${ZP_BENCH_LARGE_ROUNDS:-5}
many_rounds=${ZP_BENCH_MANY_ROUNDS:-7}
earlier=${ZP_BENCH_EARLIER:-1}
doc=$top/docs/benchmarks.md
if [ "${1:-}" = "--quick" ]; then
  large_mb=${ZP_BENCH_LARGE_MB:-20}; rounds=${ZP_BENCH_ROUNDS:-4}; large_rounds=${ZP_BENCH_LARGE_ROUNDS:-3}
  many_rounds=${ZP_BENCH_MANY_ROUNDS:-3}
  earlier=0; doc=$build/benchmarks-quick.md
elif [ $# -gt 0 ]; then
  echo "usage: bench/run.sh [--quick]" >&2; exit 2
fi
case "$work" in *[[:space:]]*) echo "bench: the work directory must not contain blanks: $work" >&2; exit 2 ;; esac
# The work directory is removed and made anew: never one that holds anything else.
case "$(realpath -m "$work")" in
  /|"$top"|"$HOME"|/tmp|/work) echo "bench: refusing $work as the work directory" >&2; exit 2 ;;
esac
started=$(date +%s)
say() { printf 'bench: %s\n' "$*"; }
notes=()   # what could not be measured, and why
note() { notes+=("$*"); say "note: $*"; }

# --- Tools -------------------------------------------------------------------
# Debian packages: what is missing is installed when running as root.
packages=(hyperfine jq bzip2 time tar makeself 7zip p7zip-full unzip zip strace valgrind g++ cmake libbz2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null 2>&1 || true
    for p in "${missing[@]}"; do
      apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1 ||
        note "the Debian package $p could not be installed"
    done
  else
    note "not root: missing packages not installed: ${missing[*]}"
  fi
fi
for tool in hyperfine jq bzip2 /usr/bin/time tar g++ cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing, cannot go on" >&2; exit 1; }
done
have() { command -v "$1" >/dev/null; }
sevenz=""
for c in 7zz 7z 7za; do have "$c" && { sevenz=$c; break; }; done
sfx_module=$( { dpkg -L 7zip 2>/dev/null; dpkg -L p7zip-full 2>/dev/null; } | grep -E '/7zCon\.sfx$' | head -1 || true)
[ -n "$sevenz" ] && [ -n "$sfx_module" ] || { note "7-Zip or its console SFX module (7zCon.sfx) is missing: no 7-Zip variants"; sevenz=""; }
have makeself || note "makeself is missing: no makeself variants"
{ have unzipsfx && have zip; } || note "unzipsfx or zip is missing: no unzipsfx variants"
have strace || note "strace is missing: no system-call counts"
have valgrind || note "valgrind is missing: no instruction counts"

# --- Build -------------------------------------------------------------------
say "building (release) in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target zpa tesmor-stub lxmake zp_archive zp_archive_writer \
  zp_platform_posix >/dev/null
bin=$build/bin
build_extract_tool

# --- Scratch environment ------------------------------------------------------
# Nothing installed (a profile that does not exist), a TMP of its own that
# the prepare step empties before every run, so the carried copy is
# unpacked every time, and a trivial program as the LX loader.
rm -rf "$work"
mkdir -p "$work"/env/{tmp,run,mktmp} "$work"/out
chmod 700 "$work/env/run"
export USER_INI=$work/env/OS2.INI TMP=$work/env/tmp XDG_RUNTIME_DIR=$work/env/run
export TMPDIR=$work/env/mktmp OS2_LX_LOADER=/bin/true
unset TEMP OS2_DRIVE_D || true

cat > "$work/prepare.sh" <<'EOF'
#!/usr/bin/env bash
# Before every timed run: no output of an earlier run, an empty TMP.
w=$1
rm -rf "$w/out" "$TMP" "$TMPDIR"
mkdir -p "$w/out/tar" "$TMP" "$TMPDIR"
find "$w/streams" -type f ! -name '*.bz2' -delete
EOF
# The loader used for the check run: compares what the stub unpacked (the
# directory of the module it is asked to run) with what the package holds.
# The stub's own lock file in that directory is not one of them.
cat > "$work/check_loader.sh" <<'EOF'
#!/usr/bin/env bash
if diff -r -x 'tesmor-stub.lck' "$(dirname "$1")" "$BENCH_EXPECTED" >/dev/null 2>&1; then
  echo same > "$BENCH_RESULT"
else
  echo differs > "$BENCH_RESULT"
fi
EOF
chmod +x "$work/check_loader.sh"

# --- Payloads and their archives ----------------------------------------------
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d", s}'; }
size_of() { stat -c %s "$1"; }

make_payload() {  # name
  local p=$1 w=$work/$1
  mkdir -p "$w"
  case $p in
    runtime)
      "$tool" payload runtime "$w/files"
      "$bin/lxmake" "$w/files/TESMOR.EXE" --version 1.0.8 --text " Tesmor installer (benchmark payload)"
      "$tool" pad-binary "$w/files/TESMOR.EXE" $((1536 * 1024)) 1
      cp -al "$w/files" "$w/stubfiles" ;;
    large)
      "$tool" payload large "$w/files" $((large_mb * 1000 * 1000))
      cp -al "$w/files" "$w/stubfiles"
      cp -al "$work/runtime/files/." "$w/stubfiles/" ;;
    many)
      "$tool" payload many "$w/files"
      # The stub creates no directories: its package holds the same files flat.
      mkdir -p "$w/stubfiles"
      find "$w/files" -type f -print0 | xargs -0 cp -l -t "$w/stubfiles/"
      cp -al "$work/runtime/files/." "$w/stubfiles/" ;;
  esac
}

# The archives of one payload, made side by side (each maker is one job).
make_archives() {  # payload
  local p=$1 w=$work/$1 f=$work/$1/files
  say "$p: $(find "$f" -type f | wc -l) files, $(bytes_of "$f") bytes; making the archives"
  local pids=()
  "$bin/zpa" create "$w/plain-bz.zpa" -p 1 "$f" & pids+=($!)
  "$bin/zpa" create "$w/plain-st.zpa" --store -p 1 "$f" & pids+=($!)
  "$bin/zpa" create "$w/setup-bz.exe" --stub "$bin/tesmor-stub" -p 30000:Runtime "$w/stubfiles" & pids+=($!)
  "$bin/zpa" create "$w/setup-st.exe" --store --stub "$bin/tesmor-stub" -p 30000:Runtime "$w/stubfiles" & pids+=($!)
  if [ "$p" = runtime ]; then
    # The same archives without the stub, for what the stub adds.
    "$bin/zpa" create "$w/plain-stub-bz.zpa" -p 30000:Runtime "$w/stubfiles" & pids+=($!)
    "$bin/zpa" create "$w/plain-stub-st.zpa" --store -p 30000:Runtime "$w/stubfiles" & pids+=($!)
  fi
  tar -cf "$w/payload.tar" -C "$f" . & pids+=($!)
  if have makeself; then
    makeself --quiet --nox11 --bzip2 "$f" "$w/mk-bz.run" "benchmark payload" true >/dev/null & pids+=($!)
    makeself --quiet --nox11 "$f" "$w/mk-gz.run" "benchmark payload" true >/dev/null & pids+=($!)
  fi
  if [ -n "$sevenz" ]; then
    (cd "$f" && "$sevenz" a -bso0 -bsp0 -sfx"$sfx_module" -m0=LZMA2 "$w/7z-lzma2.exe" .) & pids+=($!)
    (cd "$f" && "$sevenz" a -bso0 -bsp0 -sfx"$sfx_module" -m0=Copy "$w/7z-copy.exe" .) & pids+=($!)
  fi
  if have unzipsfx && have zip; then
    (cd "$f" && zip -q -r -X "$w/plain-deflate.zip" .) & pids+=($!)
    (cd "$f" && zip -q -r -X -0 "$w/plain-store.zip" .) & pids+=($!)
  fi
  local j
  for j in "${pids[@]}"; do wait "$j" || { echo "bench: making the $p archives failed" >&2; exit 1; }; done
  [ -z "$sevenz" ] || chmod +x "$w/7z-lzma2.exe" "$w/7z-copy.exe"
  # The bzip2 streams of the archive itself, as files of their own.
  mkdir -p "$w/streams"
  "$bin/zpa" list --json "$w/plain-bz.zpa" |
    jq -r '.packages[].files[] | "\(.dataOffset) \(.compressedSize) \(.name | gsub("\\\\"; "/")).bz2"' |
    "$tool" cut "$w/plain-bz.zpa" "$w/streams"
  (cd "$w/streams" && find "$PWD" -name '*.bz2' | sort) > "$w/streams.list"
  if have unzipsfx && have zip; then
    local k
    for k in deflate store; do
      cat "$(command -v unzipsfx)" "$w/plain-$k.zip" > "$w/uz-$k.exe"
      zip -q -A "$w/uz-$k.exe"
      chmod +x "$w/uz-$k.exe"
    done
  fi
}

# --- Variants -------------------------------------------------------------------
# Per payload: ids, labels and command lines (no shell; paths without blanks).
declare -A label cmd size overhead
variants_of() {  # payload: prints the ids available for it
  local p=$1 ids="stub-bz stub-st zpa-bz zpa-st"
  have makeself && ids="$ids mk-bz mk-gz"
  [ -n "$sevenz" ] && ids="$ids 7z-lzma2 7z-copy"
  { have unzipsfx && have zip; } && ids="$ids uz-deflate uz-store"
  ids="$ids bzip2 cp tar"
  [ "$p" = large ] && ids="$ids dd"
  echo "$ids"
}

define_variants() {  # payload
  local p=$1 w=$work/$1 o=$work/$1/out
  label[stub-bz]="our stub, whole cycle, bzip2"; cmd[stub-bz]="$w/setup-bz.exe"
  label[stub-st]="our stub, whole cycle, stored"; cmd[stub-st]="$w/setup-st.exe"
  label[zpa-bz]="zpa extract, bzip2"; cmd[zpa-bz]="$bin/zpa extract $w/plain-bz.zpa -C $o/zpa"
  label[zpa-st]="zpa extract, stored"; cmd[zpa-st]="$bin/zpa extract $w/plain-st.zpa -C $o/zpa"
  label[mk-bz]="makeself --bzip2, whole cycle"; cmd[mk-bz]="$w/mk-bz.run --quiet --noprogress"
  label[mk-gz]="makeself (gzip), whole cycle"; cmd[mk-gz]="$w/mk-gz.run --quiet --noprogress"
  label[7z-lzma2]="7-Zip SFX, LZMA2, -o"; cmd[7z-lzma2]="$w/7z-lzma2.exe -o$o/7z -y"
  label[7z-copy]="7-Zip SFX, Copy, -o"; cmd[7z-copy]="$w/7z-copy.exe -o$o/7z -y"
  label[uz-deflate]="unzipsfx, deflate, -d"; cmd[uz-deflate]="$w/uz-deflate.exe -qq -o -d $o/uz"
  label[uz-store]="unzipsfx, store, -d"; cmd[uz-store]="$w/uz-store.exe -qq -o -d $o/uz"
  label[bzip2]="limit: bzip2 -dc of the same streams"; cmd[bzip2]="xargs -a $w/streams.list bzip2 -dk"
  label[cp]="limit: cp -r"; cmd[cp]="cp -r $w/files $o/cp"
  label[tar]="limit: tar -xf (uncompressed)"; cmd[tar]="tar -xf $w/payload.tar -C $o/tar"
  label[dd]="limit: dd bs=24576 of large.txt alone"
  cmd[dd]="dd if=$w/files/large.txt of=$o/dd.txt bs=24576 status=none"
}

prepare() { bash "$work/prepare.sh" "$work/$1"; }
run_quiet() { $1 </dev/null >/dev/null 2>&1; }  # unquoted: the command line splits into words

# Runs one variant once and compares its output with the payload. Prints
# "ok" or what went wrong.
check_variant() {  # payload id
  local p=$1 id=$2 w=$work/$1 o=$work/$1/out rc=0
  prepare "$p"
  case $id in
    stub-*)
      echo none > "$work/env/result"
      BENCH_EXPECTED=$w/stubfiles BENCH_RESULT=$work/env/result OS2_LX_LOADER=$work/check_loader.sh \
        run_quiet "${cmd[$id]}" || rc=$?
      [ $rc = 0 ] || { echo "exit code $rc"; return; }
      [ "$(cat "$work/env/result")" = same ] || { echo "unpacked files: $(cat "$work/env/result")"; return; }
      # What the stub unpacked and ran is gone again, but for the payload's
      # other files, which the stub does not know.
      [ "$p" != runtime ] || [ -z "$(ls -A "$TMP")" ] || { echo "left files in TMP"; return; } ;;
    mk-*)
      run_quiet "${cmd[$id]} --noexec --target $o/mk" || { echo "extraction failed"; return; }
      diff -r "$o/mk" "$w/files" >/dev/null 2>&1 || { echo "extracted files differ"; return; }
      run_quiet "${cmd[$id]}" || { echo "whole cycle failed"; return; }
      [ -z "$(ls -A "$TMPDIR")" ] || { echo "left files in TMPDIR"; return; } ;;
    bzip2)
      run_quiet "${cmd[$id]}" || { echo "failed"; return; }
      diff -r -x '*.bz2' "$w/streams" "$w/files" >/dev/null 2>&1 || { echo "output differs"; return; } ;;
    dd)
      run_quiet "${cmd[$id]}" || { echo "failed"; return; }
      cmp -s "$o/dd.txt" "$w/files/large.txt" || { echo "output differs"; return; } ;;
    *)
      run_quiet "${cmd[$id]}" || { echo "failed"; return; }
      local out
      case $id in zpa-*) out=$o/zpa ;; 7z-*) out=$o/7z ;; uz-*) out=$o/uz ;; cp) out=$o/cp ;; tar) out=$o/tar ;; esac
      diff -r "$out" "$w/files" >/dev/null 2>&1 || { echo "output differs"; return; } ;;
  esac
  echo ok
}

# Sizes: the file that is run, and what the self-extractor adds to the
# archive of the same files made by its own tool without it.
record_sizes() {  # payload id
  local w=$work/$1 id=$2
  case $id in
    stub-*)
      size[$1,$id]=$(size_of "$w/setup-${id#stub-}.exe")
      [ ! -f "$w/plain-$id.zpa" ] || overhead[$1,$id]=$((size[$1,$id] - $(size_of "$w/plain-$id.zpa"))) ;;
    mk-*)
      size[$1,$id]=$(size_of "$w/$id.run")
      overhead[$1,$id]=$((size[$1,$id] - $(grep -a -m1 '^filesizes=' "$w/$id.run" | tr -dc 0-9))) ;;
    7z-*) size[$1,$id]=$(size_of "$w/$id.exe"); overhead[$1,$id]=$(size_of "$sfx_module") ;;
    uz-*)
      size[$1,$id]=$(size_of "$w/$id.exe")
      overhead[$1,$id]=$((size[$1,$id] - $(size_of "$w/plain-${id#uz-}.zip"))) ;;
    zpa-*) size[$1,$id]=$(size_of "$w/plain-${id#zpa-}.zpa") ;;
  esac
}

samples=$work/samples.jsonl
: > "$samples"

# Interleaved rounds: one hyperfine call per round with every variant of the
# payload, in an order that rotates from round to round, so drift of the
# shared machine hits all alike. Round 0 is a warm-up and not counted.
time_payload() {  # payload rounds runs-per-round id...
  local p=$1 n=$2 k=$3; shift 3
  local ids=("$@") count=$# r i
  for ((r = 0; r <= n; r++)); do
    local order=()
    for ((i = 0; i < count; i++)); do order+=("${cmd[${ids[(i + r) % count]}]}"); done
    local runs=$k; [ $r = 0 ] && runs=1
    if ! hyperfine -N --style none --runs "$runs" --prepare "bash $work/prepare.sh $work/$p" \
         --export-json "$work/round.json" "${order[@]}" >/dev/null 2>"$work/round.err"; then
      note "$p, round $r: hyperfine failed: $(tail -1 "$work/round.err")"
      continue
    fi
    [ $r = 0 ] && continue
    for id in "${ids[@]}"; do
      jq -c --arg c "${cmd[$id]}" --arg p "$p" --arg v "$id" --argjson r "$r" \
        '.results[] | select(.command == $c) | .times[] | {p: $p, v: $v, r: $r, t: .}' \
        "$work/round.json" >> "$samples"
    done
    say "$p: round $r of $n done"
  done
}

peak_kb() {  # payload id
  prepare "$1"
  /usr/bin/time -f %M -o "$work/mem" ${cmd[$2]} </dev/null >/dev/null 2>&1 || true
  tail -1 "$work/mem"
}
declare -A mem status

payloads=(runtime large many)
make_payload runtime
make_payload large
make_payload many
for p in "${payloads[@]}"; do make_archives "$p"; done

for p in "${payloads[@]}"; do
  define_variants "$p"
  ok_ids=()
  for id in $(variants_of "$p"); do
    status[$p,$id]=$(check_variant "$p" "$id")
    if [ "${status[$p,$id]}" = ok ]; then ok_ids+=("$id"); else note "$p, ${label[$id]}: ${status[$p,$id]}; not timed"; fi
    record_sizes "$p" "$id"
  done
  case $p in
    runtime) time_payload "$p" "$rounds" 3 "${ok_ids[@]}" ;;
    large) time_payload "$p" "$large_rounds" 1 "${ok_ids[@]}" ;;
    many) time_payload "$p" "$many_rounds" 1 "${ok_ids[@]}" ;;
  esac
  for id in "${ok_ids[@]}"; do mem[$p,$id]=$(peak_kb "$p" "$id"); done
  prepare "$p"
  rm -rf "$work/$p/out"
done

# --- Extra figures --------------------------------------------------------------
# System calls of the reader's opening, phase by phase, counted between the
# helper's marker calls in a trace.
syscalls() {  # file: prints "phase call count" lines
  strace -o "$work/trace" "$tool" open "$1" >/dev/null
  awk '/zp-bench-mark-/ {match($0, /mark-[a-z]+/); phase = substr($0, RSTART + 5, RLENGTH - 5); next}
       phase != "" && phase != "end" && /^[a-z_0-9]+\(/ {split($0, a, "("); c[phase " " a[1]]++; c[phase " total"]++}
       END {for (k in c) print k, c[k]}' "$work/trace" | sort
}
"$tool" gen 204800 "$work/noheader.bin"
if have strace; then
  syscalls "$work/runtime/setup-bz.exe" > "$work/sys-appended"
  syscalls "$work/noheader.bin" > "$work/sys-noheader"
  "$tool" open "$work/noheader.bin" > "$work/noheader.rc"
fi
count_of() { awk -v k="$2 $3" '$1 " " $2 == k {print $3; f = 1} END {if (!f) print 0}' "$1"; }

say "catalogue: an archive of 100000 one-byte files"
"$tool" wrap-tiny "$work/tiny.zpa" 100000
read -r load_med load_min load_max load_entries < <("$tool" load "$work/tiny.zpa" 9)
load_mem=$( /usr/bin/time -f %M "$tool" load "$work/tiny.zpa" 1 2>&1 >/dev/null | tail -1 )

# Instruction counts: a load-independent cross-check of the stub's cycle
# against bzip2 on the same five streams and against makeself --bzip2,
# each summed over the command's processes.
ir_stub="" ir_bzip2="" ir_mk=""
if have valgrind; then
  say "instruction counts (callgrind)"
  define_variants runtime
  count_ir() {  # command line
    prepare runtime
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null $1 2>&1 >/dev/null </dev/null |
      awk '/Collected :/ {s += $NF} END {printf "%d", s}'
  }
  ir_stub=$(count_ir "${cmd[stub-bz]}")
  ir_bzip2=$(count_ir "${cmd[bzip2]}")
  ! have makeself || ir_mk=$(count_ir "${cmd[mk-bz]}")
  prepare runtime
fi

# The earlier, smaller benchmarks: run as they are, their output kept.
earlier_out=""
if [ "$earlier" = 1 ]; then
  say "earlier benchmarks: bench/extract_bench.sh 50 5, bench/create_bench.sh 50 3"
  earlier_out=$( { ZP_BENCH_BUILD=$build bash "$top/bench/extract_bench.sh" 50 5 2>&1 || echo "(extract_bench.sh failed)";
                   ZP_BENCH_BUILD=$build bash "$top/bench/create_bench.sh" 50 3 2>&1 || echo "(create_bench.sh failed)"; } |
                 grep -v '^extract_bench: \(making\|timing\)\|^create_bench: making' )
fi

# Many files in one directory, a stored 1 GiB file and the stub's fixed
# cost against their peers: its report, headings one level down.
files_out=""
if [ "$earlier" = 1 ] && [ "${ZP_BENCH_FILES:-1}" = 1 ]; then
  say "many files, stored data, fixed cost: bench/files_bench.sh"
  files_out=$(ZP_BENCH_BUILD=$build ZP_BENCH_WORK=$work/files-bench bash "$top/bench/files_bench.sh" 2>/dev/null |
              sed 's/^## /### /' || echo "(files_bench.sh failed)")
fi
# The stub's whole cycle against 7-Zip's SFX and makeself, one round after
# another, and one stored 1 GiB entry against cp: its report.
cycle_out=""
if [ "$earlier" = 1 ] && [ "${ZP_BENCH_CYCLE:-1}" = 1 ]; then
  say "the stub's whole cycle, a stored 1 GiB entry: bench/cycle_bench.sh"
  cycle_out=$(ZP_BENCH_BUILD=$build ZP_BENCH_WORK=$work/cycle-bench bash "$top/bench/cycle_bench.sh" 2>/dev/null ||
              echo "(cycle_bench.sh failed)")
fi

# --- Report ---------------------------------------------------------------------
# Statistics per payload and variant from the samples: median, minimum,
# maximum, count; and per round the median, for paired ratios.
stats=$work/stats.json
jq -s 'def med: sort | if length == 0 then null elif length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
       group_by(.p + " " + .v) | map({key: (.[0].p + " " + .[0].v),
         value: {med: (map(.t) | med), min: (map(.t) | min), max: (map(.t) | max), n: length,
                 rounds: (group_by(.r) | map({key: (.[0].r | tostring), value: (map(.t) | med)}) | from_entries)}})
       | from_entries' "$samples" > "$stats"

stat_of() { jq -r --arg k "$1 $2" --arg f "$3" '.[$k][$f] // empty' "$stats"; }
ms() { awk -v t="$1" 'BEGIN {if (t == "") print "–"; else if (t < 1) printf "%.1f", t * 1000; else printf "%.0f", t * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b == 0) print ""; else printf "%.3f", a / b}'; }
# The median over rounds of the ratio of the two variants' round medians.
paired() {  # payload id1 id2
  jq -r --arg a "$1 $2" --arg b "$1 $3" '[.[$a].rounds as $x | .[$b].rounds as $y | $x // {} | keys[]
      | select($y[.] != null) | $x[.] / $y[.]] | sort
      | if length == 0 then "" elif length % 2 == 1 then .[length / 2 | floor]
        else (.[length / 2 - 1] + .[length / 2]) / 2 end | if . == "" then . else (. * 1000 | round) / 1000 end' "$stats"
}
kb_mb() { awk -v k="$1" 'BEGIN {if (k == "") print "–"; else printf "%.1f", k / 1024}'; }

table() {  # payload
  local p=$1 id
  define_variants "$p"
  local ref_bz ref_cp
  ref_bz=$(stat_of "$p" bzip2 med); ref_cp=$(stat_of "$p" cp med)
  echo "| Variant | Median ms | Min–max ms | Runs | ÷ bzip2 -dc | ÷ cp -r | Peak RSS MB | File bytes | Added bytes |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for id in $(variants_of "$p"); do
    local med min max n
    med=$(stat_of "$p" "$id" med); min=$(stat_of "$p" "$id" min); max=$(stat_of "$p" "$id" max); n=$(stat_of "$p" "$id" n)
    if [ -z "$med" ]; then
      echo "| ${label[$id]} | not timed: ${status[$p,$id]:-failed} | | | | | | | |"
      continue
    fi
    echo "| ${label[$id]} | $(ms "$med") | $(ms "$min")–$(ms "$max") | $n | $(ratio "$med" "$ref_bz") | $(ratio "$med" "$ref_cp") | $(kb_mb "${mem[$p,$id]:-}") | ${size[$p,$id]:-} | ${overhead[$p,$id]:-} |"
  done
}

verdict() {  # value op limit -> met / missed / not measured
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "") {print "not measured"; exit}
    ok = (op == "<=") ? (v <= l) : (v < l); print ok ? "met" : "missed" }'
}

target_lines() {
  local r p1 p2 a b
  r=$(ratio "$(stat_of large zpa-bz med)" "$(stat_of large bzip2 med)")
  echo "- bzip2 extraction, large payload: zpa extract ÷ bzip2 -dc = ${r:-?} (paired $(paired large zpa-bz bzip2)); target ≤ 1.05: **$(verdict "$r" "<=" 1.05)**"
  r=$(ratio "$(stat_of large zpa-st med)" "$(stat_of large cp med)")
  echo "- stored extraction, large payload: zpa extract ÷ cp -r = ${r:-?} (paired $(paired large zpa-st cp)); target ≤ 1.2: **$(verdict "$r" "<=" 1.2)**. For scale: dd bs=24576 ÷ cp -r = $(ratio "$(stat_of large dd med)" "$(stat_of large cp med)"), and zpa extract ÷ dd bs=24576 = $(ratio "$(stat_of large zpa-st med)" "$(stat_of large dd med)")"
  r=$(ratio "$(stat_of runtime stub-bz med)" "$(stat_of runtime bzip2 med)")
  echo "- stub cycle, bzip2, runtime payload ÷ bzip2 -dc of the five streams = ${r:-?} (paired $(paired runtime stub-bz bzip2)); target ≤ 1.1: **$(verdict "$r" "<=" 1.1)**"
  r=$(ratio "$(stat_of runtime stub-bz med)" "$(stat_of runtime mk-bz med)")
  echo "- stub cycle, bzip2, runtime payload ÷ makeself --bzip2 = ${r:-?} (paired $(paired runtime stub-bz mk-bz)); target ≤ 0.75: **$(verdict "$r" "<=" 0.75)**"
  a=$(ratio "$(stat_of runtime stub-st med)" "$(stat_of runtime 7z-copy med)")
  b=$(ratio "$(stat_of runtime stub-st med)" "$(stat_of runtime uz-store med)")
  echo "- stub cycle, stored, runtime payload: $(ms "$(stat_of runtime stub-st med)") ms against 7-Zip SFX Copy $(ms "$(stat_of runtime 7z-copy med)") ms (ratio ${a:-?}, paired $(paired runtime stub-st 7z-copy)) and unzipsfx store $(ms "$(stat_of runtime uz-store med)") ms (ratio ${b:-?}, paired $(paired runtime stub-st uz-store)); target faster than both: **$( [ "$(verdict "$a" "<" 1)" = met ] && [ "$(verdict "$b" "<" 1)" = met ] && echo met || { [ -z "$a$b" ] && echo "not measured" || echo missed; })**"
  local worst="" list=""
  for p in "${payloads[@]}"; do
    for id in stub-bz stub-st; do
      local k=${mem[$p,$id]:-}
      [ -n "$k" ] || continue
      list="$list $p/${id#stub-} $(kb_mb "$k") MB,"
      if [ -z "$worst" ] || [ "$k" -gt "$worst" ]; then worst=$k; fi
    done
  done
  echo "- peak memory of the stub's cycle:${list%,}; target ≤ 8 MB for every payload: **$(verdict "$(kb_mb "$worst")" "<=" 8)**"
  if have strace; then
    a=$(count_of "$work/sys-appended" search read)
    b=$(count_of "$work/sys-noheader" search total)
    echo "- header search, appended archive: $a reads ($(count_of "$work/sys-appended" search total) system calls in all); target ≤ 4 reads: **$(verdict "$a" "<=" 4)**"
    echo "- header search, 200 KB file without a header: $b system calls ($(count_of "$work/sys-noheader" search read) reads; result $(cat "$work/noheader.rc")); target ≤ 64: **$(verdict "$b" "<=" 64)**"
  else
    echo "- header search: not measured (no strace)"
  fi
}

syscall_table() {  # file
  awk '$2 != "total" {printf "%s%s %s %d", n++ ? ", " : "", $1, $2, $3}' "$1"
}

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
report() {
  echo "# Benchmarks"
  echo
  echo "Written by \`./dev bench\` (bench/run.sh) on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores ($cpu),"
  echo "$(free -g | awk '/^Mem:/ {print $2}') GB of memory, Linux $(uname -r), work directory on $(df -T "$work" | awk 'NR == 2 {print $2}');"
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(( ($(date +%s) - started) / 60 )) minutes in all."
  echo "The machine may be shared: times are medians of interleaved rounds (every variant once per round, in"
  echo "an order that rotates, after a warm-up round that is not counted), with the spread (min–max)."
  echo "Each variant's output was compared with the payload before it was timed. Whole processes, timed"
  echo "with hyperfine (no shell); peak memory (largest resident set of the process and its children) from"
  echo "/usr/bin/time; \"paired\" ratios are the median over rounds of the ratio of the two round medians."
  echo
  echo "Our stub runs with a profile that names no installation, so it unpacks the carried package 30000"
  echo "into a private directory in TMP (emptied before every run), probes TESMOR.EXE, starts it through"
  echo "OS2_LX_LOADER=/bin/true, waits, deletes the runtime files and ends. makeself runs its whole cycle"
  echo "too (checks, unpacks into TMPDIR, runs \`true\`, removes); 7-Zip's SFX and unzipsfx only extract."
  echo
  echo "Payloads, from fixed seeds: **runtime** the five runtime files (TESMOR.EXE an LX module of 1.5 MB,"
  echo "a 600 KB library, 300 KB help text, 40 KB messages, 2 KB profile), $(bytes_of "$work/runtime/files") bytes;"
  echo "**large** one ${large_mb} MB text-like file and 100 files of 1–20 KB, $(bytes_of "$work/large/files") bytes;"
  echo "**many** 5000 files of 0–4 KB in 20 directories, $(bytes_of "$work/many/files") bytes. For the large"
  echo "and many payloads the stub's package also carries the five runtime files, and for many its files lie"
  echo "flat (the stub creates no directories). \"Added bytes\": what the self-extractor adds to the archive"
  echo "of the same files made without it (our stub and trailer; makeself's script; the 7-Zip module;"
  echo "unzipsfx)."
  for p in "${payloads[@]}"; do
    echo
    echo "## Payload: $p"
    echo
    table "$p"
  done
  echo
  echo "## Targets"
  echo
  target_lines
  echo
  echo "## Further figures"
  echo
  echo "- stub (build/bin/tesmor-stub): $(size_of "$bin/tesmor-stub") bytes"
  if have strace; then
    echo "- reader's opening of the runtime setup.exe (appended archive), system calls by phase: $(syscall_table "$work/sys-appended")"
    echo "- the same for a 200 KB file without a header: $(syscall_table "$work/sys-noheader")"
  fi
  echo "- catalogue load (openArchive) of an archive of $load_entries one-byte files in 4 packages: median $load_med ms (min $load_min, max $load_max, 9 loads); peak memory of the process $(kb_mb "$load_mem") MB"
  if [ -n "$ir_stub" ] && [ -n "$ir_bzip2" ]; then
    echo "- instructions (callgrind, all processes of the command), runtime payload: stub cycle, bzip2 $ir_stub;"
    echo "  bzip2 -dc of the five streams $ir_bzip2 (ratio $(ratio "$ir_stub" "$ir_bzip2"));"
    echo "  makeself --bzip2 ${ir_mk:-not measured} (ratio $(ratio "$ir_stub" "$ir_mk"))"
  fi
  if [ ${#notes[@]} -gt 0 ]; then
    echo
    echo "## Not measured"
    echo
    local n
    for n in "${notes[@]}"; do echo "- $n"; done
  fi
  if [ -n "$earlier_out" ]; then
    echo
    echo "## Earlier benchmarks (bench/extract_bench.sh 50 5, bench/create_bench.sh 50 3)"
    echo
    echo '```'
    echo "$earlier_out"
    echo '```'
  fi
  if [ -n "$files_out" ]; then
    echo
    echo "## Many files, stored data, the stub's fixed cost (bench/files_bench.sh)"
    echo
    echo "$files_out"
  fi
  if [ -n "$cycle_out" ]; then
    echo
    echo "## The stub's whole cycle and a stored 1 GiB entry (bench/cycle_bench.sh)"
    echo
    echo "$cycle_out"
  fi
}

mkdir -p "$(dirname "$doc")"
report > "$doc.new"
mv "$doc.new" "$doc"
cat "$doc"
say "written to $doc"
[ "${ZP_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work"
