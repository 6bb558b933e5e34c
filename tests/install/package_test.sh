#!/usr/bin/env bash
# The Debian package that ./dev package wrote: its file list holds the
# installed paths under /usr, its dependencies were computed (libc6 and the
# libraries the programs link), lintian finds neither an error nor a
# warning in it, its programs are hardened, a second build from the same
# commit gives the same bytes, and its contents, unpacked, work as an
# installation does (the README's walkthrough among them).
# Usage: package_test.sh DEB VERSION SECOND_DEB
#   SECOND_DEB   the package built again, in another build directory
set -euo pipefail
deb=$1 version=$2 second=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tesmor_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zpa ./usr/libexec/tesmor/tesmor-stub ./usr/libexec/tesmor/lxmake \
            ./usr/libexec/tesmor/standin \
            ./usr/share/man/man1/zpa.1.gz ./usr/share/man/man1/tesmor-stub.1.gz \
            ./usr/share/bash-completion/completions/zpa ./usr/share/doc/tesmor/README.md \
            ./usr/share/doc/tesmor/copyright ./usr/share/doc/tesmor/changelog.gz; do
  grep -q " $path\$" <<<"$listing" || fail "$path is not in the package: $listing"
done
if grep -v " \./usr/" <<<"$listing" | grep -qv " \./\$"; then
  fail "the package installs outside /usr: $listing"
fi
grep -q " root/root " <<<"$listing" || fail "the files do not belong to root"

depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps writes the versions the symbols need.
grep -qE "(^|, )libc6 \(>= [0-9.]+\)" <<<"$depends" || fail "Depends has no computed libc6: '$depends'"
names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libstdc++6 libbz2-1.0; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: '$depends'"
done
[ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "tesmor $version" ] ||
  fail "the control file names $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Recommends)" = "bash-completion" ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not bash-completion"

# The same commit builds the same package, byte for byte.
if ! cmp -s "$deb" "$second"; then
  for member in debian-binary control.tar.gz data.tar.gz; do
    cmp -s <(ar p "$deb" "$member") <(ar p "$second" "$member") || echo "differs: $member" >&2
  done
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$second") >&2 || true
  fail "two builds of the package differ: $deb $second"
fi

# lintian, as Debian runs it on uploads: no error and no warning. Its
# findings at the levels below are listed but do not fail the check.
findings=$(lintian --fail-on error,warning "$deb" 2>&1) ||
  fail "lintian: $(grep -v 'root privileges' <<<"$findings")"
grep -E "^[EW]: " <<<"$findings" && fail "lintian reports errors or warnings"

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

# The changelog's newest entry is this version's.
entry=$(gzip -dc "$work/root/usr/share/doc/tesmor/changelog.gz" | head -1)
[ "$entry" = "tesmor ($version) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry is '$entry', not $version (packaging/changelog)"

# Debian's hardening: position-independent, relocations read-only and bound
# at start, fortified functions, a stack protector; and no .comment.
for program in bin/zpa libexec/tesmor/tesmor-stub libexec/tesmor/lxmake libexec/tesmor/standin; do
  file=$work/root/usr/$program
  headers=$(readelf -W -h -l -d "$file")
  grep -q "Type: *DYN" <<<"$headers" || fail "$program is not position-independent"
  grep -q "GNU_RELRO" <<<"$headers" || fail "$program has no read-only relocations"
  grep -qE "BIND_NOW|FLAGS.*NOW" <<<"$headers" || fail "$program is not bound at start"
  symbols=$(readelf -W --dyn-syms "$file")
  grep -q "__stack_chk_fail" <<<"$symbols" || fail "$program has no stack protector"
  grep -q "_chk@" <<<"$symbols" || fail "$program calls no fortified function"
  [ -z "$(readelf -W -S "$file" | grep -F " .comment ")" ] || fail "$program keeps a .comment section"
done

bash "$here/check_installation.sh" "$work/root/usr" /usr "$version"
