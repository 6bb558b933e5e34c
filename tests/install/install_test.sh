#!/usr/bin/env bash
# `cmake --install` of the existing build into a DESTDIR staging under a
# prefix of its own, then the staged tree moved elsewhere (an installation
# must not depend on where it was put), then checked as users use it.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tesmor-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

prefix=/opt/tesmor-test
if ! DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi
# DESTDIR staging puts everything below the prefix, nothing beside it.
[ "$(cd "$work/stage" && find . -mindepth 1 -maxdepth 2 | sort | tr '\n' ' ')" = "./opt ./opt/tesmor-test " ] ||
  { echo "FAIL: the staging holds more than the prefix: $(cd "$work/stage" && find . | head)" >&2; exit 1; }
mv "$work/stage$prefix" "$work/moved"
bash "$here/check_installation.sh" "$work/moved" "$prefix" "$version"
