#!/usr/bin/env bash
# Builds trasko and runs its main job on the bundled example: the tree in examples/dosfiles is
# copied onto a blank 1.44M floppy image that trasko formats and labels, then the image is listed
# with a test scan that copies nothing. Installs what the build needs first (scripts/need.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need.sh build

# build_step TEXT COMMAND...: says what is being done, shows the build's progress on a terminal,
# and prints the build's own output only when it fails.
build_step() {
  local text=$1 log status=0 line
  shift
  log=$(mktemp)
  echo "== $text"
  "$@" >"$log" 2>&1 &
  local pid=$!
  if [ -t 1 ]; then
    while kill -0 "$pid" 2>/dev/null; do
      line=$(grep -o '^\[ *[0-9]*%\]' "$log" | tail -n 1 || true)
      printf '\r   %s ' "${line:-...}"
      sleep 0.5
    done
    printf '\r%*s\r' 12 ''
  fi
  wait "$pid" || status=$?
  if [ "$status" != 0 ]; then
    cat "$log" >&2
    rm -f "$log"
    echo "demo.sh: $text failed" >&2
    exit "$status"
  fi
  rm -f "$log"
}

build_step "configuring the release build in build/release" \
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRASKO_TESTS=OFF
build_step "building trasko (the first build takes about 20 s)" \
  cmake --build build/release -j "$(nproc)" --target trasko
echo "   built $(build/release/src/app/trasko --version)"
echo
trasko=build/release/src/app/trasko
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/listing"

echo
echo "== copying examples/dosfiles onto a blank floppy image (A:=$work/example.img)"
"$trasko" --drive A:="$work/example.img" --drive C:=examples/dosfiles -- 'C:\*.*' A: /U /F /VEXAMPLE

echo
echo "== what the image holds now (a test scan, /E, copies nothing)"
# The source is a floppy, so the scan ends with the another-floppy question; the empty input
# answers it with N.
"$trasko" --drive A:="$work/example.img" --drive D:="$work/listing" -- 'A:\*.*' D: /U /E </dev/null
