#!/usr/bin/env bash
# What ./dev demo shows: a self-extracting setup.exe built from the stub and
# an archive, run in a scratch environment of its own (own profile, TMP,
# runtime directory, and the stand-in installer as the LX loader) through
# its three main cases, then a run killed while it unpacks (swept by the
# next run) and one stopped with Ctrl-C. Usage: tools/demo.sh BIN_DIR
set -euo pipefail

bin=$(cd "${1:-build/bin}" && pwd)
for tool in tesmor-stub zpa lxmake standin; do
  if [ ! -x "$bin/$tool" ]; then
    echo "demo: $bin/$tool is missing; run ./dev build first" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An OS/2 path for a host path: drive C: is the host's root.
os2() { local p=$1; printf 'C:%s' "${p//\//\\}"; }
say() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }

show_temp() {
  local left
  left=$(cd "$work/tmp" && find . -mindepth 1 | sed 's|^\./||' | sort)
  if [ -z "$left" ]; then
    note "Left in the temporary directory (TMP): nothing."
  else
    note "Left in the temporary directory (TMP):"
    printf '%s\n' "$left" | sed 's/^/     /'
  fi
}

run_setup() {  # exe
  local rc=0
  note "Running $(basename "$1") ..."
  echo
  (cd "$work/download" && "$1" </dev/null >"$work/output.txt" 2>&1) || rc=$?
  sed 's/^/     | /' "$work/output.txt"
  echo
  note "Exit code: $rc"
}

# --- The scratch environment ------------------------------------------------
mkdir -p "$work"/{tmp,run,download,runtime,samples,installed-new,installed-old}
chmod 700 "$work/run"
export USER_INI="$work/OS2.INI"
export TMP
TMP=$(os2 "$work/tmp")
export XDG_RUNTIME_DIR="$work/run"
export OS2_LX_LOADER="$bin/standin"
unset TEMP TMPDIR OS2_DRIVE_D STANDIN_RECORD STANDIN_WAIT_FOR STANDIN_EXIT || true

say "Building the self-extracting setup.exe"
"$bin/lxmake" "$work/runtime/TESMOR.EXE" --version 1.0.8 --text " Tesmor installer (stand-in)"
printf 'runtime library\n' >"$work/runtime/ZPARTL.DLL"
printf 'help\n' >"$work/runtime/TESMOR.HLP"
printf 'messages\n' >"$work/runtime/TESMOR.TMF"
printf '[Tesmor]\n' >"$work/runtime/TESMOR.INI"
printf 'Thank you for trying Tesmor.\n' >"$work/samples/readme.txt"
printf 'echo Hello from the sample package\n' >"$work/samples/hello.cmd"
"$bin/zpa" create "$work/download/setup.exe" --stub "$bin/tesmor-stub" \
  -p 30000:Runtime "$work/runtime" -p 1:Samples "$work/samples"
note "setup.exe = the stub ($(stat -c %s "$bin/tesmor-stub") bytes) with an archive appended:"
note "package 30000 carries the installer's five runtime files (TESMOR.EXE is a"
note "stand-in LX module of version 1.0.8), package 1 two sample files."
note "Scratch environment: profile $USER_INI, TMP=$TMP,"
note "and the stand-in installer as the LX loader, which prints what it is asked to run."

# --- 1. Nothing installed -----------------------------------------------------
say "1. Nothing installed"
note "The profile names no Tesmor, so the stub unpacks the copy it carries into a"
note "private directory of its own inside TMP (behind a 'please wait' window), starts"
note "it with -I -S and its own path, waits until it ends, and deletes what it unpacked."
run_setup "$work/download/setup.exe"
show_temp

# --- 2. Tesmor 1.0.8 installed ------------------------------------------------
say "2. Tesmor 1.0.8 installed"
"$bin/lxmake" "$work/installed-new/TESMOR.EXE" --version 1.0.8
printf '[Tesmor]\nPath=%s\n' "$(os2 "$work/installed-new")" >"$USER_INI"
note "The profile says Tesmor is installed in $(os2 "$work/installed-new"), and its"
note "TESMOR.EXE describes itself as version 1.0.8: recent enough, so the stub starts"
note "it directly with -I, -d and the installed directory, and its own path. Nothing"
note "is unpacked."
run_setup "$work/download/setup.exe"
show_temp

# --- 3. Tesmor 0.9.13 installed, archive without the runtime ------------------
say "3. Tesmor 0.9.13 installed, and an archive that does not carry Tesmor"
"$bin/lxmake" "$work/installed-old/TESMOR.EXE" --version 0.9.13
printf '[Tesmor]\nPath=%s\n' "$(os2 "$work/installed-old")" >"$USER_INI"
note "samples-only.exe carries package 1 only. The installed Tesmor is 0.9.13, too old"
note "for self-installing archives (0.9.14 at least), and neither the archive nor any"
note "*.zpa or tesmor-*.exe beside it carries a newer one: the stub says so in its"
note "message box (shown here on standard error) and ends with the box's result, 1."
note "zpa, which builds it, warns about just that:"
"$bin/zpa" create "$work/download/samples-only.exe" --stub "$bin/tesmor-stub" \
  -p 1:Samples "$work/samples"
run_setup "$work/download/samples-only.exe"
show_temp

# --- 4 and 5: runs that do not end by themselves --------------------------------
# large.exe carries a runtime with a 256 MB help file, so that its unpacking
# takes a moment. The demo waits until that file is being written and then
# stops the stub there (SIGSTOP), so what follows happens in the middle of
# the unpacking however fast the disk is.
rm -f "$USER_INI"
mkdir -p "$work/large-runtime"
cp "$work"/runtime/* "$work/large-runtime/"
head -c $((256 << 20)) /dev/zero >"$work/large-runtime/TESMOR.HLP"
"$bin/zpa" create "$work/download/large.exe" --stub "$bin/tesmor-stub" --store \
  -p 30000:Runtime "$work/large-runtime" -p 1:Samples "$work/samples"

# Starts large.exe in the background and stops it once it writes the large file.
start_large_and_stop_it() {
  (cd "$work/download" && exec ./large.exe </dev/null >"$work/output.txt" 2>&1) &
  large_pid=$!
  local tries=0
  until compgen -G "$work/tmp/tesmor-*/runtime/TESMOR.HLP" >/dev/null; do
    sleep 0.005
    tries=$((tries + 1))
    if [ "$tries" -gt 6000 ]; then
      echo "demo: large.exe did not start unpacking" >&2
      exit 1
    fi
  done
  kill -STOP "$large_pid"
}

say "4. A run killed while it unpacks, and the next run"
note "large.exe is stopped while it unpacks and then killed with SIGKILL, which no"
note "program can catch: its private directory stays behind, with the lock file"
note "(tesmor-stub.lck) that it held while it lived."
start_large_and_stop_it
kill -KILL "$large_pid"
wait "$large_pid" 2>/dev/null || true
show_temp
note "The next run (setup.exe, nothing installed) finds that directory's lock free,"
note "removes it, and goes on as in case 1. A directory whose lock is held, that is"
note "one of a run that is still alive, is never touched."
run_setup "$work/download/setup.exe"
show_temp

say "5. Ctrl-C while it unpacks"
note "large.exe is stopped while it unpacks, sent SIGINT (what Ctrl-C sends) and let"
note "go on: the unpacking stops, nothing is started, no message box is shown, the"
note "private directory is removed, and the exit code is 128 + 2 = 130, as a shell"
note "reports a program that SIGINT ended. SIGTERM and SIGHUP do the same; while the"
note "installer runs, they are passed on to it and the stub waits for its end."
start_large_and_stop_it
kill -INT "$large_pid"
kill -CONT "$large_pid"
rc=0
wait "$large_pid" || rc=$?
sed 's/^/     | /' "$work/output.txt"
echo
note "Exit code: $rc"
show_temp

say "Done. The scratch environment is removed again."
