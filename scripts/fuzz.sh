#!/usr/bin/env bash
# Builds every libFuzzer target that fuzz/CMakeLists.txt defines, with clang in a configuration of
# its own, and runs each for a short time (TRASKO_FUZZ_SECONDS, default 45). A target NAME_fuzzer
# starts from its seed corpus fuzz/seeds/NAME/ (a target without one starts from the generated disk
# images below), takes fuzz/NAME.dict as its dictionary and the libFuzzer flags in
# fuzz/NAME.options (one a line) when they exist. Exits non-zero when a fuzzer finds a crash, a
# hang, a leak or a broken invariant; what it found is kept in build/libfuzzer/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TRASKO_FUZZ_SECONDS:-45}
build=build/libfuzzer
# libFuzzer comes with clang: whatever compiler the rest of the build uses, these take clang.
cxx=clang++
command -v "$cxx" >/dev/null || cxx=clang++-14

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
  scripts/need.sh fuzz
  command -v clang++ >/dev/null && cxx=clang++ || cxx=clang++-14
  if ! fuzzer_links; then
    echo "fuzz.sh: clang cannot link libFuzzer targets; install clang-14 and libclang-rt-14-dev" >&2
    exit 1
  fi
fi

# Assertions stay on; -O1 keeps the runs many enough in a minute.
CXX="$cxx" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTRASKO_FUZZ=ON -DTRASKO_TESTS=OFF
# The targets of the fuzz directory, as CMake sees them (so a loop in the CMake file counts too).
targets=()
for dir in "$build"/fuzz/CMakeFiles/*.dir; do
  [ -d "$dir" ] && targets+=("$(basename "$dir" .dir)")
done
if [ ${#targets[@]} = 0 ]; then
  echo "fuzz.sh: fuzz/CMakeLists.txt defines no target" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Seed images for the targets without seeds of their own (those read disks): small FAT12 volumes
# with directories, a label, a long name and files over several clusters, and the start of a FAT16
# volume (the rest is past the end of the image, as on a damaged disk). Without mtools and
# dosfstools those fuzzers start from nothing.
seeds="$build/seeds/images"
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
# file, a boot sector whose reserved area runs into file data or moves the root onto a file that
# holds entries, names with a NUL byte and two equal names, a small FAT32 volume.
mkdir -p "$seeds"
cp fuzz/seeds/image_drive/*.img "$seeds/"

mkdir -p "$build/findings"
passed=0
failed=0
# run_fuzzer NAME: new inputs go to the corpus, the first directory given.
run_fuzzer() {
  local name=$1 stem=${1%_fuzzer}
  local corpus="$build/corpus/$name" options=()
  mkdir -p "$corpus"
  local dirs=("$corpus")
  if [ -d "fuzz/seeds/$stem" ]; then
    dirs+=("fuzz/seeds/$stem")
  elif [ -d "$seeds" ]; then
    dirs+=("$seeds")
  fi
  [ -f "fuzz/$stem.dict" ] && options+=("-dict=fuzz/$stem.dict")
  if [ -f "fuzz/$stem.options" ]; then
    while read -r line; do
      [ -n "$line" ] && options+=("$line")
    done <"fuzz/$stem.options"
  fi
  echo "== $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "${options[@]}" \
    "${dirs[@]}"; then
    echo "fuzz.sh: $name found a fault; the input is in $build/findings" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

for name in "${targets[@]}"; do
  # A library of the fuzz directory is built with the targets but is nothing to run.
  [ -x "$build/fuzz/$name" ] && [ -f "$build/fuzz/$name" ] && run_fuzzer "$name"
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
