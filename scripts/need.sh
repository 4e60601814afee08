#!/usr/bin/env bash
# The one package check of the scripts: `scripts/need.sh GROUP...` makes sure the Debian packages
# of each group are installed. As root it installs what is missing with apt-get; otherwise it
# prints the one `sudo apt-get install ...` line to run and exits with 1. Other scripts run it
# first; it can also be sourced, which defines need_packages without running anything.
#
# Groups:
#   build   what compiling and linking trasko takes
#   test    the build, GoogleTest, and the tools the tests judge trasko's media with
#   fuzz    clang and its libFuzzer runtime
#   bench   the tools bench/run.py measures trasko against (strace for the system-call counts,
#           qemu-utils for the qcow2 image)

packages_of() {
  case $1 in
    build) echo g++ cmake make pkg-config libblkid-dev libnbd-dev ;;
    test)
      packages_of build
      echo libgtest-dev libgmock-dev mtools dosfstools fdisk qemu-utils nbdkit util-linux python3 \
        e2fsprogs
      ;;
    fuzz)
      packages_of build
      echo clang-14 libclang-rt-14-dev mtools dosfstools
      ;;
    bench)
      packages_of build
      echo time rsync mtools dosfstools qemu-utils strace
      ;;
    *)
      echo "need.sh: no package group '$1' (build, test, fuzz, bench)" >&2
      return 2
      ;;
  esac
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

# need_packages GROUP...: installs or names what the groups lack; returns 0 when all is there.
need_packages() {
  local wanted missing=() group package
  for group in "$@"; do
    wanted=$(packages_of "$group") || return 2
    for package in $wanted; do
      installed "$package" || [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
    done
  done
  if ! command -v dpkg-query >/dev/null; then
    echo "need.sh: not a Debian system; make sure these (Debian names) are installed:" \
      "${missing[*]}" >&2
    return 0
  fi
  [ ${#missing[@]} = 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists of a fresh machine may be empty or stale: fetch them once, then install
  # (with the lists there are, should the fetch fail).
  apt-get update -qq </dev/null || echo "need.sh: apt-get update failed; trying the old lists" >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -gt 0 ] || set -- test
  need_packages "$@"
fi
