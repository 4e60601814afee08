#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program and its manual page land
# where users and man(1) look for them.
#
# Usage: check_install.sh CMAKE BUILD_DIR
set -u
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || {
  echo "FAIL: cmake --install $build fails" >&2
  exit 1
}
[ -x "$prefix/bin/trasko" ] || { echo "FAIL: no bin/trasko after the install" >&2; exit 1; }
[ -f "$prefix/share/man/man1/trasko.1" ] || {
  echo "FAIL: no share/man/man1/trasko.1 after the install" >&2
  exit 1
}
"$prefix/bin/trasko" --version | grep -q '^trasko ' || {
  echo "FAIL: the installed trasko does not run" >&2
  exit 1
}
echo "bin/trasko and share/man/man1/trasko.1 are installed"
