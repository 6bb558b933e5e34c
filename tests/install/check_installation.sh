#!/usr/bin/env bash
# Checks an installed tree as a user would use it, wherever it now lies:
# zpa --version, `zpa create --sfx` with no stub path making a
# self-extractor that runs (the installed stand-in installer as the LX
# loader), the README's walkthrough, the manual pages rendering without a
# warning, naming the installed paths and explaining every code of the
# stub's message, and the bash completion loading and completing.
# Usage: check_installation.sh ROOT PREFIX VERSION
#   ROOT     the installation as it lies now (holds bin/, libexec/, share/)
#   PREFIX   the prefix it was installed for (the one its manual pages name)
set -euo pipefail
root=$(realpath "$1") prefix=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
standin=$root/libexec/tesmor/standin

fail() { echo "FAIL: $*" >&2; exit 1; }

for path in bin/zpa libexec/tesmor/tesmor-stub libexec/tesmor/lxmake libexec/tesmor/standin \
            share/man/man1/zpa.1.gz share/man/man1/tesmor-stub.1.gz \
            share/bash-completion/completions/zpa share/doc/tesmor/README.md; do
  [ -f "$root/$path" ] || fail "$path is not installed"
done
for program in bin/zpa libexec/tesmor/tesmor-stub libexec/tesmor/lxmake libexec/tesmor/standin; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- zpa --version and --help --------------------------------------------------
out=$("$root/bin/zpa" --version) || fail "zpa --version exits $?"
[ "$out" = "zpa $version" ] || fail "zpa --version says '$out', not 'zpa $version'"
"$root/bin/zpa" --help >"$work/help.txt" 2>"$work/help.err" || fail "zpa --help exits non-zero"
grep -q "create" "$work/help.txt" && [ ! -s "$work/help.err" ] || fail "zpa --help is not on standard output"

# --- a self-extractor made with the installed stub, run ------------------------
mkdir -p "$work"/{runtime,tmp,run,download}
chmod 700 "$work/run"
"$root/libexec/tesmor/lxmake" "$work/runtime/TESMOR.EXE" --version 1.0.8 >/dev/null
printf 'runtime library\n' >"$work/runtime/ZPARTL.DLL"
printf 'help\n' >"$work/runtime/TESMOR.HLP"
printf 'messages\n' >"$work/runtime/TESMOR.TMF"
printf '[Tesmor]\n' >"$work/runtime/TESMOR.INI"
(cd "$work" && "$root/bin/zpa" create download/setup.exe --sfx -p 30000:Runtime runtime) ||
  fail "zpa create --sfx failed"
stub_size=$(stat -c %s "$root/libexec/tesmor/tesmor-stub")
cmp -s -n "$stub_size" "$root/libexec/tesmor/tesmor-stub" "$work/download/setup.exe" ||
  fail "setup.exe does not begin with the installed stub"

rc=0
(cd "$work/download" &&
 env -i PATH=/usr/bin:/bin HOME="$work" USER_INI="$work/OS2.INI" TMP="$work/tmp" \
   XDG_RUNTIME_DIR="$work/run" OS2_LX_LOADER="$standin" STANDIN_RECORD="$work/record.txt" \
   ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
   ./setup.exe </dev/null >"$work/run.out" 2>&1) || rc=$?
[ "$rc" = 0 ] || fail "setup.exe exited $rc: $(cat "$work/run.out")"
grep -q "^module=$work/tmp/tesmor-.*/TESMOR.EXE$" "$work/record.txt" ||
  fail "the carried installer was not started from a private directory: $(cat "$work/record.txt")"
grep -qx "package=30000" "$work/record.txt" || fail "the installer did not see the archive"
[ -z "$(ls -A "$work/tmp")" ] || fail "setup.exe left files in TMP: $(ls -A "$work/tmp")"

bash "$here/walkthrough.sh" "$root"

# --- manual pages --------------------------------------------------------------
for page in zpa tesmor-stub; do
  installed=$root/share/man/man1/$page.1.gz
  file=$work/$page.1
  gzip -dc "$installed" >"$file" || fail "$page.1.gz is not gzip-compressed"
  lint=$(mandoc -T lint -W warning "$file" 2>&1) || fail "mandoc -T lint $page.1: $lint"
  [ -z "$lint" ] || fail "mandoc -T lint $page.1: $lint"
  warnings=$(groff -ww -z -man -Tutf8 "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff -ww $page.1: $warnings"
  rendered=$(MANWIDTH=200 man -l "$installed" 2>&1)
  grep -q "@[A-Z_]*@" "$file" && fail "$page.1 holds an unfilled placeholder"
  grep -qF "$prefix/libexec/tesmor/tesmor-stub" <<<"$rendered" ||
    fail "$page.1 does not name $prefix/libexec/tesmor/tesmor-stub"
done
# Every code that the README explains for the stub's message, tesmor-stub(1)
# explains too: it is a tag of its DIAGNOSTICS.
diagnostics=$(MANWIDTH=200 man -l "$root/share/man/man1/tesmor-stub.1.gz" 2>/dev/null |
              sed -n '/^DIAGNOSTICS/,/^FILES/p')
codes=$(sed -n '/^## What the stub.s message means/,/^## /s/^| \([0-9][0-9, ]*\) |.*/\1/p' \
          "$root/share/doc/tesmor/README.md")
[ -n "$codes" ] || fail "the README's table of the stub's codes was not found"
while read -r row; do
  grep -qE "^ {7}${row}( |\$)" <<<"$diagnostics" ||
    fail "tesmor-stub(1) does not explain the code(s) $row of the README's table"
done <<<"$codes"

# Every option that a subcommand's --help shows is in zpa(1).
for sub in create list extract verify script; do
  # An option line: "  -T, --files-from LIST   description"; the names end
  # at the first two blanks.
  for option in $("$root/bin/zpa" "$sub" --help | sed -n 's/^  \(-.*\)/\1/p' | sed 's/  .*//' |
                  grep -oE '(^|[ ,])-[-[:alnum:]]+' | tr -d ' ,'); do
    case $option in -h|--help|--help-all) continue ;; esac
    grep -qF -- "${option//-/\\-}" "$work/zpa.1" ||
      fail "zpa $sub $option is not described in zpa(1) (packaging/zpa.1)"
  done
done

# --- bash completion -----------------------------------------------------------
completion=$root/share/bash-completion/completions/zpa
[ "$(bash -c 'source "$1"; complete -p zpa' _ "$completion")" = "complete -F _zpa zpa" ] ||
  fail "the completion does not register for zpa"
mkdir -p "$work/c/dir"
touch "$work/c/a.zpa" "$work/c/b.txt" "$work/c/Setup.EXE"
cp "$work/download/setup.exe" "$work/c/setup.exe"
complete_line() {  # words...: what completing the last word offers, sorted, one a line
  (cd "$work/c" && PATH="$root/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zpa
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$completion" "$@")
}
expect() {  # expected (lines joined by blanks), words...
  local want=$1; shift
  local got
  got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "--help --help-all --version create extract list script verify" zpa ""
expect "create" zpa cr
expect "--script --sfx --store --stub" zpa create --s
expect "Setup.EXE a.zpa dir setup.exe" zpa list ""
expect "dir" zpa extract -C ""
expect "30000" zpa extract setup.exe -p ""
expect "3 4" zpa create out.zpa --revision ""
echo "installation at $root: all checks passed"
