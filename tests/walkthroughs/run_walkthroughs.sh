#!/usr/bin/env bash
# Runs the walkthroughs of the README as a reader runs them: every block marked
# "<!-- walkthrough: NAME -->" is taken out of README.md and run, in order, in one shell, from a
# scratch copy of the repository root whose build/release/src/app/trasko is the trasko under test.
# After each block the files it should have made or changed are checked with mtools (and with
# fsck.fat when dosfstools is installed), not only its messages.
#
# Usage: run_walkthroughs.sh TRASKO README.md
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 TRASKO README.md" >&2
  exit 2
fi
trasko_binary=$(realpath "$1")
readme=$(realpath "$2")

for tool in mdir mcopy mlabel minfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is missing: the walkthroughs look at the images with mtools;" \
      "install the package mtools (apt-get install mtools)" >&2
    exit 1
  fi
done
fsck_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat || true)
if [ -z "$fsck_fat" ]; then
  echo "note: fsck.fat not found (package dosfstools): the images are not checked with it"
fi

export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
top=$(mktemp -d)
trap 'chmod -R u+w "$top" 2>/dev/null; rm -rf "$top"' EXIT
mkdir -p "$top/repo/build/release/src/app" "$top/tmp" "$top/blocks" "$top/logs" "$top/check"
ln -s "$trasko_binary" "$top/repo/build/release/src/app/trasko"

current=""
fail() {
  echo "FAIL${current:+ in walkthrough $current}: $*" >&2
  if [ -n "$current" ] && [ -s "$top/logs/$current.out" ]; then
    echo "--- its output:" >&2
    tr -d '\r' <"$top/logs/$current.out" >&2
    echo "--- its standard error:" >&2
    cat "$top/logs/$current.err" >&2
  fi
  exit 1
}

# --- The blocks -------------------------------------------------------------------------------

expected=(setup backup update restore format scan)
awk -v dir="$top/blocks" '
  match($0, /^<!-- walkthrough: [a-z]+ -->$/) {
    if (name != "") { print "marker " name " has no fenced block" > "/dev/stderr"; exit 1 }
    name = $3; next
  }
  name != "" && !open {
    if ($0 !~ /^```(sh|bash)$/) { print "marker " name " is not followed by a sh fence" > "/dev/stderr"; exit 1 }
    open = 1; printf "" > (dir "/" name ".sh"); next
  }
  open && /^```$/ { print name; open = 0; name = ""; next }
  open { print > (dir "/" name ".sh") }
  END { if (open) { print "block " name " has no closing fence" > "/dev/stderr"; exit 1 } }
' "$readme" >"$top/blocks/order" || fail "the walkthrough blocks of $readme cannot be read"
mapfile -t found <"$top/blocks/order"
[ "${found[*]}" = "${expected[*]}" ] ||
  fail "README.md has the walkthroughs (${found[*]}), the test checks (${expected[*]})"

# Runs one block in this shell, so that its variables and its current directory carry over to the
# next block, as they do for a reader who pastes them into one shell.
run_block() {
  current=$1
  echo "== walkthrough: $current"
  trap 'fail "a command of the block failed (status $?)"' ERR
  set -e
  # shellcheck disable=SC1090
  source "$top/blocks/$current.sh" >"$top/logs/$current.out" 2>"$top/logs/$current.err" </dev/null
  set +e
  trap - ERR
  tr -d '\r' <"$top/logs/$current.out" >"$top/logs/$current.txt"
  local trouble
  trouble=$(grep -E -e 'Destination Drive is Not Ready|error has Occurred|Error Directory Path' \
    -e 'Error Finding Source|Unable to Continue|File too large|A virus may have|An error happen' \
    "$top/logs/$current.txt")
  [ -z "$trouble" ] || fail "trasko reports trouble: $trouble"
}

# --- What the checks use -------------------------------------------------------------------------

# One line per file below DIR: its path, size, modification time in seconds and checksum.
snapshot() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
    printf '%s %s %s %s\n' "$f" "$(stat -c %s "$f")" "$(stat -c %Y "$f")" \
      "$(md5sum <"$f" | cut -d' ' -f1)"
  done)
}

# Copies every file of IMAGE, with its DOS date, into the empty directory DIR.
extract() {
  mkdir -p "$2"
  if [ -n "$(mdir -b -i "$1" :: 2>/dev/null)" ]; then
    mcopy -s -m -n -i "$1" '::*' "$2/" || fail "mcopy cannot read $1"
  fi
}

# The time a FAT directory entry keeps for a host modification time: 2-second steps, rounded down.
fat_time() { echo $(($1 - $1 % 2)); }

check_fsck() {
  [ -n "$fsck_fat" ] || return 0
  local out status
  out=$("$fsck_fat" -n "$1" 2>&1)
  status=$?
  [ $status -le 1 ] || fail "fsck.fat -n $1 exits with $status: $out"
  # The one remark expected of a disk that trasko formatted: its boot sector has no extended boot
  # record, yet fsck.fat reads a label at 2Bh, finds it not valid or not the root directory's, and
  # exits 1 for that alone. The same verdict as the unit tests' fsck check.
  local remark='Label .* stored in boot sector is not valid\.|  Auto-removing label from boot sector\.'
  remark+='|Volume label .* stored in root directory and label .* stored in boot sector and different\.'
  remark+='|  Auto-copying volume label from root directory to boot sector\.'
  local other
  other=$(grep -v -x -E -e 'fsck\.fat [0-9].*' -e "$remark" -e 'Leaving filesystem unchanged\.' \
    -e '.*: [0-9]+ files, [0-9]+/[0-9]+ clusters' -e '' <<<"$out")
  [ -z "$other" ] || fail "fsck.fat -n $1 finds faults: $out"
  [ $status -eq 0 ] || grep -q -x -E "$remark" <<<"$out" ||
    fail "fsck.fat -n $1 exits with 1 without a remark about the label: $out"
}

check_label() {
  local got
  got=$(mlabel -s -i "$1" :: 2>&1)
  [ "$got" = " Volume label is $2" ] ||
    [ "$(sed 's/ *$//' <<<"$got")" = " Volume label is $2" ] ||
    fail "$1 should be labelled $2; mlabel -s says: $got"
}

# The DOS path of a file below data/ on drive C:, as trasko names it.
dos_path() { echo "C:\\$(tr '/' '\\' <<<"$1")"; }

# The lines of a block's output that begin with TEXT, without it, sorted.
lines_after() { sed -n "s/^$2//p" "$top/logs/$1.txt" | LC_ALL=C sort; }

# The line of a snapshot for one file.
entry() { awk -v f="$1" '$1 == f' <<<"$2"; }

# --- The walkthroughs and their checks ---------------------------------------------------------

cd "$top/repo"
export TMPDIR="$top/tmp"

run_block setup
scratch=$PWD
case "$scratch" in "$top/tmp"/*) ;; *) fail "the setup block should work in a new scratch directory" ;; esac
[ -d data ] && [ -n "$(find data -type f)" ] || fail "the setup block makes no tree in data/"
[ -x "$trasko" ] || fail "\$trasko does not name the trasko binary"
snapshot data >"$top/check/data.setup"
mapfile -t data_files < <(cut -d' ' -f1 "$top/check/data.setup")
mapfile -t data_dirs < <(cd data && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort)

run_block backup
mapfile -t images < <(ls backup*.img 2>/dev/null | sort -V)
[ ${#images[@]} -ge 2 ] || fail "the tree should fill a series of several images, not ${#images[@]}"
for i in "${!images[@]}"; do
  [ "${images[$i]}" = "backup$((i + 1)).img" ] || fail "the series is not numbered 1, 2, ...: ${images[*]}"
  [ "$(stat -c %s "${images[$i]}")" = 1474560 ] || fail "${images[$i]} is not a 1.44M disk"
  check_label "${images[$i]}" BACKUP
  check_fsck "${images[$i]}"
  extract "${images[$i]}" "$top/check/backup/$i"
  for dir in "${data_dirs[@]}"; do
    [ -d "$top/check/backup/$i/$dir" ] || fail "${images[$i]} lacks the directory $dir"
  done
done
copied=$(cd "$top/check/backup" && find . -type f -printf '%P\n' | sed 's|^[0-9]*/||' | LC_ALL=C sort)
[ "$copied" = "$(printf '%s\n' "${data_files[@]}")" ] ||
  fail "every file should be on exactly one image; the images hold: $copied"
for f in "${data_files[@]}"; do
  copy=$(ls -d "$top"/check/backup/*/"$f")
  cmp -s "data/$f" "$copy" || fail "the copy of $f differs from the original"
  [ "$(stat -c %Y "$copy")" = "$(fat_time "$(stat -c %Y "data/$f")")" ] ||
    fail "the copy of $f does not carry the original's date and time"
done
[ "$(grep -c '^Disk Near full please insert another and press return$' "$top/logs/backup.txt")" \
  = $((${#images[@]} - 1)) ] || fail "there should be one new-disk prompt per further image"
grep -qx "Files Copied  ${#data_files[@]} " "$top/logs/backup.txt" ||
  fail "the totals should count ${#data_files[@]} files copied"

images_before_update=$top/check/before_update
for i in "${!images[@]}"; do extract "${images[$i]}" "$images_before_update/$i"; done
run_block update
snapshot data >"$top/check/data.update"
mapfile -t changed < <(comm -13 "$top/check/data.setup" "$top/check/data.update" | cut -d' ' -f1)
[ ${#changed[@]} -gt 0 ] || fail "the block changes no file"
[ "$(comm -3 <(cut -d' ' -f1 "$top/check/data.setup") <(cut -d' ' -f1 "$top/check/data.update"))" \
  = "" ] || fail "the update walkthrough should change files, not add or remove them"
for i in "${!images[@]}"; do
  extract "${images[$i]}" "$top/check/after_update/$i"
  before=$(snapshot "$images_before_update/$i")
  after=$(snapshot "$top/check/after_update/$i")
  [ "$(cut -d' ' -f1 <<<"$before")" = "$(cut -d' ' -f1 <<<"$after")" ] ||
    fail "${images[$i]} gained or lost files: /N adds nothing"
  while read -r f _; do
    if printf '%s\n' "${changed[@]}" | grep -qxF -- "$f"; then
      cmp -s "data/$f" "$top/check/after_update/$i/$f" || fail "the changed $f was not updated"
      [ "$(stat -c %Y "$top/check/after_update/$i/$f")" = \
        "$(fat_time "$(stat -c %Y "data/$f")")" ] || fail "the update of $f lacks its new date"
    else
      [ "$(entry "$f" "$before")" = "$(entry "$f" "$after")" ] ||
        fail "$f did not change but its copy on ${images[$i]} was rewritten"
    fi
  done <<<"$after"
done
expected_updates=$(for f in "${changed[@]}"; do dos_path "$f"; done | LC_ALL=C sort)
[ "$(lines_after update 'Updating ' | sed 's/  [0-9]*  to .*//')" = "$expected_updates" ] ||
  fail "the runs should announce exactly the changed files: $expected_updates"
! grep -q '^Copying ' "$top/logs/update.txt" || fail "the update copied a file that was not there"
total=0
for n in $(sed -n 's/^Files Copied  \([0-9]*\) $/\1/p' "$top/logs/update.txt"); do
  total=$((total + n))
done
[ "$total" = ${#changed[@]} ] || fail "the runs count $total copies for ${#changed[@]} changed files"

images_md5=$(md5sum backup*.img)
run_block restore
[ -d restored ] || fail "the block should restore into restored/"
diff -r data restored >/dev/null || fail "the restored tree differs from the original"
for f in "${data_files[@]}"; do
  [ "$(stat -c %Y "restored/$f")" = "$(fat_time "$(stat -c %Y "data/$f")")" ] ||
    fail "restored/$f does not carry the original's date and time"
done
[ "$(find restored -type d | wc -l)" = "$(find data -type d | wc -l)" ] ||
  fail "the restored tree has other directories than the original"
[ "$(md5sum backup*.img)" = "$images_md5" ] || fail "copying from the images changed them"
[ "$(grep -c 'Do you have another floppy Disk to copy to Destination (Y/N)? ' \
  "$top/logs/restore.txt")" = ${#images[@]} ] ||
  fail "the another-floppy question should come once per image"

run_block format
[ -f letters.img ] || fail "the block should format letters.img"
[ "$(stat -c %s letters.img)" = 737280 ] || fail "letters.img is not a 720K disk"
geometry=$(minfo -i letters.img :: | grep -m3 -E '^(sectors per track|heads|cylinders):' |
  tr '\n' ' ')
[ "$geometry" = "sectors per track: 9 heads: 2 cylinders: 80 " ] ||
  fail "minfo shows another geometry than 720K: $geometry"
check_label letters.img LETTERS
check_fsck letters.img
extract letters.img "$top/check/letters"
diff -r data/LETTERS "$top/check/letters" >/dev/null ||
  fail "letters.img should hold the letters and nothing else"

snapshot . >"$top/check/scratch.before_scan"
run_block scan
snapshot . >"$top/check/scratch.after_scan"
mapfile -t scan_changed < <(diff "$top/check/scratch.before_scan" "$top/check/scratch.after_scan" |
  sed -n 's/^[<>] \([^ ]*\) .*/\1/p' | LC_ALL=C sort -u)
for f in "${scan_changed[@]}"; do
  case "$f" in
    data/*) ;;  # the block's own edit of the tree
    *) fail "the test scan wrote $f" ;;
  esac
done
[ ${#scan_changed[@]} -gt 0 ] || fail "the block should change a file for the scan to find"
expected_scan=$(for f in "${scan_changed[@]}"; do dos_path "${f#data/}"; done | LC_ALL=C sort)
[ "$(lines_after scan 'Updating ' | sed 's/  [0-9]*  to .*//')" = "$expected_scan" ] ||
  fail "the scan should report the update of exactly: $expected_scan"
[ "$(grep -c '^Test Mode no copy $' "$top/logs/scan.txt")" = ${#scan_changed[@]} ] ||
  fail "every file the scan would copy should be marked Test Mode no copy"
grep -qx 'Files Copied  0 ' "$top/logs/scan.txt" || fail "a test scan counts no copies"

current=""
echo "every walkthrough of the README ran and did what it says"
