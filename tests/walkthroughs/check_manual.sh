#!/usr/bin/env bash
# Checks the manual page and `trasko --help` against each other: the page renders without a
# warning, has its sections, and both name every switch, every host option and every exit status;
# the help fits an 80-column terminal and the page carries the program's version.
#
# Usage: check_manual.sh TRASKO trasko.1
set -u
trasko=$1
page=$2
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

if ! command -v groff >/dev/null 2>&1; then
  echo "groff is missing (package groff-base): the manual page is not checked"
  exit 77
fi

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
manual=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
help=$("$trasko" --help) || fail "trasko --help exits with $?"

for section in NAME SYNOPSIS DESCRIPTION SWITCHES "HOST OPTIONS" DRIVES "DISK SERIES" KEYS OUTPUT \
  "WHEN A FILE IS COPIED" "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$manual" || fail "the manual has no section $section"
done

for switch in A B C E F FF G H I L N O P R S T U V W X Y Z AUTHOR; do
  grep -qE "^ {7}/$switch([^A-Z]|$)" <<<"$manual" || fail "the manual does not describe /$switch"
  grep -qE "^  /$switch([^A-Z]|$)" <<<"$help" || fail "--help does not list /$switch"
done

for option in --drive --drive-type --cd --status --text --progress --no-progress --help --version; do
  grep -qE "^ {7}$option( |$)" <<<"$manual" || fail "the manual does not describe $option"
  grep -qE "^  (--help, )?$option( |,|$)" <<<"$help" || fail "--help does not list $option"
done

for exit_status in 0 1 2 3 130 143; do
  grep -qE "^ {7}$exit_status( |$)" <<<"$manual" || fail "the manual omits exit status $exit_status"
  grep -qE "(^|[^0-9])$exit_status([^0-9]|$)" <<<"$(grep -A2 'Exit status' <<<"$help")" ||
    fail "--help omits exit status $exit_status"
done

long=$(awk 'length($0) > 80' <<<"$help")
[ -z "$long" ] || fail "--help has lines wider than 80 columns: $long"

version=$("$trasko" --version)
grep -q "^\.TH TRASKO 1 .*\"$version\"" "$page" || fail "the manual is not that of $version"

[ $status -eq 0 ] && echo "the manual page and --help agree"
exit $status
