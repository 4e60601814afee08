#!/usr/bin/env bash
# Builds trasko with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test. Installs
# what the build and the tests need first (scripts/need.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need.sh test
jobs=$(nproc)
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTRASKO_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
