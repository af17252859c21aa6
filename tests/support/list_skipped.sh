#!/usr/bin/env bash
# Lists what the last test run of a build tree skipped, each with its
# reason: GoogleTest's own skip message, the line after "file:line:
# Skipped" in the test's output, or else the output's first line (a
# script's skip). A reason that a tool is missing names its Debian
# packages ("apt-get install PACKAGE..."); the last line gathers them
# into one apt-get line. It reads the run's JUnit report, which the test
# presets ask ctest for; the last step of each test workflow runs this, so
# that the reasons show where the run ends.
#   list_skipped.sh REPORT
set -uo pipefail
report=$1
if [ ! -f "$report" ]; then
    echo "No report of a test run in $report: run the tests first."
    exit 0
fi
awk '
function plain(text) {
    gsub(/<[^>]*>/, "", text)
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'"'"'", text); gsub(/&amp;/, "\\&", text)
    return text
}
/<testcase / {
    name = $0
    sub(/.*<testcase name="/, "", name)
    sub(/".*/, "", name)
    name = plain(name)
    skipped = 0; reason = ""; first = ""; previous = ""
    next
}
/<skipped / { skipped = 1; next }
/<\/testcase>/ {
    if (skipped) {
        why = reason != "" ? reason : first
        tests[++test_count] = name ": " why
        if (match(why, /apt-get install [a-z0-9][a-z0-9.+ -]*/)) {
            word_count = split(substr(why, RSTART + 16, RLENGTH - 16), words, " ")
            for (w = 1; w <= word_count; w++) {
                if (words[w] != "" && !(words[w] in wanted)) {
                    wanted[words[w]] = 1
                    packages = packages " " words[w]
                }
            }
        }
    }
    next
}
{
    line = plain($0)
    # GoogleTest puts the reason on the line after "file:line: Skipped".
    if (previous ~ /: Skipped$/ && reason == "") {
        reason = line
    }
    if (first == "" && line ~ /[^ \t]/) {
        first = line
        sub(/^[ \t]+/, "", first)
    }
    previous = line
}
END {
    if (test_count == 0) {
        print "No test was skipped."
    } else {
        print "Skipped tests, and why:"
        for (i = 1; i <= test_count; i++) print "  " tests[i]
        if (packages != "") {
            print "To run those that lack a tool: apt-get install" packages
        }
    }
}
' "$report"
