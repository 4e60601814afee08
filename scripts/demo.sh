#!/usr/bin/env bash
# Builds trasko and runs its main job on the bundled example: the tree in examples/dosfiles is
# copied onto a blank 1.44M floppy image that trasko formats and labels, then the image is listed
# with a test scan that copies nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== building trasko in build/release (the first build takes a while; later ones are quick)"
echo "   configuring with CMake ..."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRASKO_TESTS=OFF >/dev/null
echo "   compiling ..."
cmake --build build/release -j "$(nproc)" --target trasko >/dev/null
echo "   built $(build/release/src/app/trasko --version)"
echo
trasko=build/release/src/app/trasko
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/listing"

echo "== copying examples/dosfiles onto a blank floppy image (A:=$work/example.img)"
"$trasko" --drive A:="$work/example.img" --drive C:=examples/dosfiles -- 'C:\*.*' A: /U /F /VEXAMPLE

echo
echo "== what the image holds now (a test scan, /E, copies nothing)"
# The source is a floppy, so the scan ends with the another-floppy question; the empty input
# answers it with N.
"$trasko" --drive A:="$work/example.img" --drive D:="$work/listing" -- 'A:\*.*' D: /U /E </dev/null
