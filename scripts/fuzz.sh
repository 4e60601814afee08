#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a configuration of their own and runs each for a short
# time (TRASKO_FUZZ_SECONDS, default 60). Exits non-zero when a fuzzer finds a crash, a hang, a
# leak or a broken invariant; what it found is kept in build/libfuzzer/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TRASKO_FUZZ_SECONDS:-60}
build=build/libfuzzer
# libFuzzer comes with clang: whatever compiler the rest of the build uses, these take clang.
cxx=clang++
command -v "$cxx" >/dev/null || cxx=clang++-14
export DEBIAN_FRONTEND=noninteractive

# Whether clang can link a fuzzer here (the runtime is a package of its own on Debian).
fuzzer_links() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cc"
  local status=0
  "$cxx" -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1 || status=1
  rm -rf "$probe"
  return $status
}

if ! command -v "$cxx" >/dev/null || ! fuzzer_links; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update
    apt-get install -y clang-14 libclang-rt-14-dev
    command -v clang++ >/dev/null && cxx=clang++ || cxx=clang++-14
  fi
  if ! fuzzer_links; then
    echo "fuzz.sh: clang cannot link libFuzzer targets; install clang-14 and libclang-rt-14-dev" >&2
    exit 1
  fi
fi

# Assertions stay on; -O1 keeps the runs many enough in a minute.
CXX="$cxx" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTRASKO_FUZZ=ON -DTRASKO_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target command_line_fuzzer image_drive_fuzzer

# Seed images for the image drive: small FAT12 volumes with directories, a label, a long name and
# files over several clusters, and the start of a FAT16 volume (the rest is past the end of the
# image, as on a damaged disk). Without mtools and dosfstools the fuzzer starts from nothing.
seeds="$build/seeds/image_drive"
if [ ! -d "$seeds" ] && command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  work=$(mktemp -d)
  mkdir -p "$work/seeds"
  printf 'a short file\r\n' >"$work/SHORT.TXT"
  head -c 5000 /dev/zero | tr '\0' 'x' >"$work/LONG.BIN"
  mkfs.fat -C -F 12 -n SEED "$work/fat12.img" 64 >/dev/null
  mmd -i "$work/fat12.img" ::SUB ::SUB/DEEP
  mcopy -i "$work/fat12.img" "$work/SHORT.TXT" "$work/LONG.BIN" ::
  mcopy -i "$work/fat12.img" "$work/SHORT.TXT" ::SUB/DEEP/
  mcopy -i "$work/fat12.img" "$work/SHORT.TXT" "::SUB/A LONG NAME.TEXT"
  mattrib -i "$work/fat12.img" +h +s +r ::LONG.BIN
  cp "$work/fat12.img" "$work/seeds/"
  mkfs.fat -C -F 12 -s 2 -r 16 "$work/small.img" 40 >/dev/null
  mcopy -i "$work/small.img" "$work/LONG.BIN" ::
  cp "$work/small.img" "$work/seeds/"
  mkfs.fat -C -F 16 -s 1 -r 64 -n FAT16 "$work/fat16.img" 2200 >/dev/null
  mmd -i "$work/fat16.img" ::DIR
  mcopy -i "$work/fat16.img" "$work/SHORT.TXT" ::DIR/
  head -c 65536 "$work/fat16.img" >"$work/seeds/fat16_start.img"
  mkdir -p "$(dirname "$seeds")"
  mv "$work/seeds" "$seeds"
  rm -rf "$work"
fi

# Damaged disks kept in the tree join them: directories that point back into the tree or at a
# file, a boot sector whose reserved area runs into file data, a small FAT32 volume.
mkdir -p "$seeds"
cp fuzz/seeds/image_drive/*.img "$seeds/"

mkdir -p "$build/findings"
passed=0
failed=0
# run_fuzzer NAME SEED_DIR OPTIONS...: new inputs go to the corpus, the first directory given.
run_fuzzer() {
  local name=$1 seed_dir=$2
  shift 2
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seed_dir" ] && dirs+=("$seed_dir")
  echo "== $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$@" "${dirs[@]}"; then
    echo "fuzz.sh: $name found a fault; the input is in $build/findings" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

run_fuzzer command_line_fuzzer fuzz/seeds/command_line -max_len=160 \
  -dict=fuzz/command_line.dict
run_fuzzer image_drive_fuzzer "$seeds" -max_len=65536

echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
