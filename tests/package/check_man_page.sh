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
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS FILES EXAMPLES NOTES; do
    grep -qx "$section" <<<"$plain" || fail "no $section section"
done
grep -qx "       rudidi - convert a record file of stored pulse trains into WAV files" <<<"$plain" ||
    fail "the NAME line is not what apropos and whatis read"
exit $status
