#!/usr/bin/env bash
# The Debian package that ./dev package wrote: its file list holds the
# installed paths under /usr, its dependencies were computed (libc6 and the
# libraries the programs link), and its contents, unpacked, work as an
# installation does.
# Usage: package_test.sh DEB VERSION STANDIN
set -euo pipefail
deb=$1 version=$2 standin=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tesmor_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zpa ./usr/libexec/tesmor/tesmor-stub ./usr/libexec/tesmor/lxmake \
            ./usr/share/man/man1/zpa.1.gz ./usr/share/man/man1/tesmor-stub.1.gz \
            ./usr/share/bash-completion/completions/zpa ./usr/share/doc/tesmor/README.md; do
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

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
bash "$here/check_installation.sh" "$work/root/usr" /usr "$version" "$standin"
