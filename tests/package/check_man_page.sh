#!/usr/bin/env bash
# The manual page as readers get it: mandoc's lint and man's own warnings
# find nothing, it names the project's version, and it has the sections a
# user looks for. Usage: check_man_page.sh PAGE VERSION (PAGE may be gzipped)
set -uo pipefail
page=$1
version=$2
. "$(dirname "$0")/common.sh"
require_tools mandoc man=man-db

lint=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint failed"
[ -z "$lint" ] || fail "mandoc -T lint: $lint"

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
rendered=$(man --warnings -l -Tutf8 "$page" 2>"$warnings") || fail "man -l failed"
[ -s "$warnings" ] && fail "man --warnings: $(cat "$warnings")"
# groff renders a hyphen as U+2010 in UTF-8 unless it is a minus.
plain=$(printf '%s' "$rendered" | sed 's/\xe2\x80\x90/-/g; s/.\x08//g')
grep -q "^RUDIDI(1) .*User Commands" <<<"$plain" || fail "no RUDIDI(1) header"
grep -qF "rudidi $version" <<<"$plain" || fail "the footer does not name rudidi $version"
# The sections a reader of manual pages looks for, in their usual order.
sections=$(grep -E '^[A-Z][A-Z .]*$' <<<"$plain" | grep -v '^RUDIDI(1)')
expected="NAME
SYNOPSIS
DESCRIPTION
OPTIONS
EXIT STATUS
DIAGNOSTICS
ENVIRONMENT
FILES
NOTES
EXAMPLES
AUTHORS
COPYRIGHT
SEE ALSO"
[ "$sections" = "$expected" ] || fail "the sections are not $(tr '\n' ' ' <<<"$expected"):
$sections"
# SEE ALSO names other manual pages, as name(section).
see_also=$(sed -n '/^SEE ALSO$/,$p' <<<"$plain")
grep -Eq '[a-z]+\([1-8]\)' <<<"$see_also" || fail "SEE ALSO names no manual page"
# Every option is an item of OPTIONS.
options=$(sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' <<<"$plain")
for option in "--list file" "--help, -h" "--version"; do
    grep -qx "       $option" <<<"$options" || fail "OPTIONS has no item $option"
done
grep -qx "       rudidi - convert a record file of stored pulse trains into WAV files" <<<"$plain" ||
    fail "the NAME line is not what apropos and whatis read"
exit $status
