#!/usr/bin/env bash
# Runs the README's "Making an installer" as a new user would, from an
# installation alone: its commands, as written, one block after the other,
# in a new empty directory. The only change made to them is where the
# installation lies, when that is not where the README says (/usr). It must
# end with the stand-in installer started on the new setup.exe, its exit
# code 0, and nothing left in the temporary directory.
# Usage: walkthrough.sh ROOT
#   ROOT   the installation as it lies now (holds bin/, libexec/, share/)
set -euo pipefail
root=$(realpath "$1")
readme=$root/share/doc/tesmor/README.md
fail() { echo "FAIL: walkthrough: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-walkthrough.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{new,tmp,run,home}
chmod 700 "$work/run"

# The fenced blocks of the section, in order.
awk '/^## /{inside = ($0 == "## Making an installer")}
     inside && /^ *```/{fenced = !fenced; next}
     inside && fenced' "$readme" | sed 's/^   //' >"$work/commands.sh"
grep -q "setup.exe" "$work/commands.sh" || fail "no commands found in $readme"
sed -i "s|/usr/libexec/tesmor/|$root/libexec/tesmor/|g" "$work/commands.sh"

rc=0
(cd "$work/new" &&
 env -i PATH="$root/bin:/usr/bin:/bin" HOME="$work/home" TMP="$work/tmp" \
   XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
   bash -e "$work/commands.sh" </dev/null >"$work/out.txt" 2>&1) || rc=$?
[ "$rc" = 0 ] || fail "the commands ended with $rc: $(cat "$work/out.txt")"
grep -q "^standin: asked to run $work/tmp/tesmor-[0-9a-f]*/runtime/TESMOR.EXE$" "$work/out.txt" ||
  fail "the installer was not started from a private directory: $(cat "$work/out.txt")"
grep -q '^standin: archive .*[\\/]new[\\/]setup.exe holds 2 package(s):$' "$work/out.txt" ||
  fail "the installer did not get setup.exe: $(cat "$work/out.txt")"
grep -q "^standin:   package 1, 1 file(s): hello.txt$" "$work/out.txt" ||
  fail "package 1 does not hold the program's file: $(cat "$work/out.txt")"
# What the README says that zpa verify prints, it prints.
said=$(sed -n 's/^zpa verify .*# //p' "$work/commands.sh")
[ -n "$said" ] && grep -qxF "$said" "$work/out.txt" ||
  fail "zpa verify does not print '$said' as the README says: $(cat "$work/out.txt")"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary directory: $(ls -A "$work/tmp")"
# Beside setup.exe, only what the walkthrough made: the run wrote nothing there.
made=$(cd "$work/new" && ls -A | tr '\n' ' ')
[ "$made" = "dist install.scr runtime setup.exe " ] || fail "the directory holds: $made"
echo "the README's walkthrough works from $root"
