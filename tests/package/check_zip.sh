#!/usr/bin/env bash
# The Windows zip as a user gets it: one folder holding rudidi.exe,
# README.txt, the licence, the manual as HTML and the example; a readme that
# Notepad opens and that names only what the zip holds; a manual written for
# Windows, at a readable width; a program with the PE flags for address
# space randomisation and no-execute data, the project's version in its
# version resource and manifest, that converts the example under Wine as
# the manual shows.
#   check_zip.sh ZIP VERSION WINDOWS_VERSION SOURCE_DIR WORK_DIR OBJDUMP WINE WINESERVER
set -uo pipefail
zip=$1
version=$2
windows_version=$3
source_dir=$4
work=$5
objdump=$6
wine=$7
wineserver=$8
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
require_tools unzip strings=binutils cmake "$objdump=binutils-mingw-w64-x86-64" "$wine=wine64" \
    "$wineserver=wine64"
require_package "$zip"
rm -rf "$work"
mkdir -p "$work"

top=$(basename "$zip" .zip)
# Unpacked as Explorer's "Extract All" does it, into a folder named after
# the zip: the files must lie there, one level down, not in another
# folder of that name.
mkdir -p "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked/$top" || fail "unzip"
expected="$top/Convert the example.cmd
$top/LICENSE.txt
$top/README.txt
$top/examples/KRX.DAT
$top/rudidi.exe
$top/rudidi.html"
actual=$(files_under "$work/unpacked")
[ "$actual" = "$expected" ] || fail "the zip holds:
$actual"
exe=$work/unpacked/$top/rudidi.exe
licence=$work/unpacked/$top/LICENSE.txt
[ "$(grep -c $'\r$' "$licence")" -eq "$(wc -l <"$licence")" ] || fail "LICENSE.txt has lines that do not end in CR LF"
cmp -s <(tr -d '\r' <"$licence") "$source_dir/LICENSE" || fail "LICENSE.txt is not the project's LICENSE"

echo "== README.txt"
readme=$work/unpacked/$top/README.txt
# Windows' line endings throughout: every LF comes after a CR.
[ "$(tr -cd '\n' <"$readme" | wc -c)" -gt 0 ] || fail "README.txt has no lines"
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "README.txt has lines that do not end in CR LF"
readme_text=$(tr -d '\r' <"$readme")
grep -qF "rudidi $version" <<<"$readme_text" || fail "README.txt does not name rudidi $version"
# Every file it names is in the zip: the documents by their extension, and
# every path with a folder in it.
while read -r name; do
    [ -f "$work/unpacked/$top/${name//\\//}" ] || fail "README.txt names $name, which the zip does not hold"
done < <(sed 's/C:\\full\\path\\to\\//g' <<<"$readme_text" |
    grep -oE '[A-Za-z0-9_.\\/-]*([A-Za-z0-9_-]+\.(txt|html|md|png|exe)|LICENSE)\b|[A-Za-z0-9_-]+\\[A-Za-z0-9_.\\-]+' |
    sed 's/\.$//' | sort -u)
for topic in "Drag a record file onto rudidi.exe" "From a command prompt" "rudidi.html" \
    "Extract All" "More info" "Run anyway" "address bar" '.\rudidi' \
    'Double-click "Convert the example.cmd"'; do
    grep -qF "$topic" <<<"$readme_text" || fail "README.txt does not say '$topic'"
done
# Drag and drop comes before the command prompt.
[ "$(grep -n -m1 'Drag' <<<"$readme_text" | cut -d: -f1)" -lt \
  "$(grep -n -m1 'From a command prompt' <<<"$readme_text" | cut -d: -f1)" ] ||
    fail "README.txt does not lead with drag and drop"

echo "== the manual"
html=$work/unpacked/$top/rudidi.html
# Its text without tags, with mandoc's spaces made plain and every run of
# white space one space: it must name the version and every message the
# program prints.
manual=$(sed -e 's/<[^>]*>//g' "$html" | tr -s ' \t\n' '   ' |
    sed -e 's/&#x00A0;/ /g' -e 's/&amp;/\&/g' -e 's/&quot;/"/g' -e 's/&lt;/</g' -e 's/&gt;/>/g')
grep -qF "rudidi $version" <<<"$manual" || fail "rudidi.html does not name rudidi $version"
for message in "RUDIDI  KRX.DAT" "Input File" "fopen error" "fread error" "malloc error" \
    "fwrite error" "Press any key to close this window."; do
    grep -qF "$message" <<<"$manual" || fail "rudidi.html does not name the message '$message'"
done
# Written for Windows: the example beside rudidi.exe, drag and drop, attrib -r, the licence beside rudidi.exe, and
# Windows' own error numbers.
for text in 'examples\KRX.DAT' \
    "Drag and drop" "attrib -r" "LICENSE.txt beside rudidi.exe" "IF THE WINDOW SAYS" "malloc error errno" "With 87" \
    "132" "fopen error file 38"; do
    grep -qF -- "$text" <<<"$manual" || fail "rudidi.html does not say '$text'"
done
# and nothing of Linux's: no Linux path, no Linux command.
for text in /usr/ /dev/ /etc/ chmod ulimit nohup SIGINT; do
    grep -qF -- "$text" <<<"$manual" && fail "rudidi.html says '$text', which is Linux's"
done
for command in man cp sh; do
    grep -qwF -- "$command" <<<"$manual" && fail "rudidi.html names the command $command"
done
# A readable width: the column is set to at most 45 em, in a style sheet
# the page carries, in a sans-serif face.
grep -qE 'max-width: *(3[0-9]|4[0-5])(\.[0-9]+)?em' "$html" || fail "rudidi.html sets no readable width"
grep -qE 'font-family:[^;]*sans-serif' "$html" || fail "rudidi.html sets no sans-serif face"
grep -q '<style>' "$html" || fail "rudidi.html carries no style sheet"

echo "== PE flags"
flags=$("$objdump" -p "$exe")
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -Eq "^[[:space:]]+$flag\$" <<<"$flags" || fail "rudidi.exe lacks $flag"
done

echo "== version"
# The version resource's strings are UTF-16: each name is followed by its
# value.
resource=$(strings -a -el "$exe")
for name in FileVersion ProductVersion; do
    value=$(grep -A1 -x "$name" <<<"$resource" | sed -n 2p)
    [ "$value" = "$version" ] || fail "$name is '$value', not $version"
done
grep -qx "ProductName" <<<"$resource" || fail "no ProductName"
grep -q "^Copyright (c) .* the rudidi authors" <<<"$resource" || fail "no LegalCopyright"
# Not "strings | grep -q": grep ends at its first match, strings then dies
# of SIGPIPE, and pipefail would fail the check whenever it did.
grep -qF "name=\"rudidi\" version=\"$windows_version\"" <<<"$(strings -a "$exe")" ||
    fail "the manifest's assemblyIdentity is not version $windows_version"

echo "== the manual page's example, under Wine"
prefix=$work/wine-prefix
# Wine's socket folder in the work folder, not in /tmp, where a killed
# check would leave it.
temporary=$work/wine-tmp
wine_prefix() {
    cmake -DACTION="$1" -DPREFIX="$prefix" -DTEMPORARY="$temporary" -DLOADER="$wine" \
        -DSERVER="$wineserver" -P "$source_dir/tests/windows/wine_prefix.cmake"
}
wine_prefix create || fail "the Wine prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8 TMPDIR=$temporary
convert_example "$work/example" "$work/unpacked/$top/examples/KRX.DAT" $'\r\n' "$wine" "$exe"

echo "== the Windows manual's example, under Wine"
# "rudidi examples\KRX.DAT" in the folder of rudidi.exe: the outputs go
# into examples, beside the example.
cp -r "$work/unpacked/$top" "$work/beside"
beside_status=0
(cd "$work/beside" && timeout -k 5 "${RUDIDI_RUN_DEADLINE:-60}" "$wine" rudidi.exe 'examples\KRX.DAT' \
    </dev/null >"$work/beside.stdout" 2>"$work/beside.stderr") || beside_status=$?
[ "$beside_status" -eq 0 ] || fail "rudidi examples\\KRX.DAT ended with status $beside_status"
[ -s "$work/beside.stdout" ] && fail "rudidi examples\\KRX.DAT printed: $(cat "$work/beside.stdout")"
printf 'Input File examples\\KRX.DAT :11264 \r\n' | cmp -s - "$work/beside.stderr" ||
    fail "the progress line is not 'Input File examples\\KRX.DAT :11264 ': $(od -c "$work/beside.stderr" | head -3)"
cmake -DFOLDER="$work/beside/examples" -DEXAMPLE="$work/unpacked/$top/examples/KRX.DAT" \
    -P "$here/example_outputs.cmake" || fail "the outputs of rudidi examples\\KRX.DAT"
echo "== Convert the example.cmd, under Wine"
# A double-click runs it in cmd, in whatever folder: here from another one,
# with the zip's folder at a path with spaces. pause meets the end of its
# input and goes on.
script=$work/unpacked/$top/"Convert the example.cmd"
[ "$(grep -c $'\r$' "$script")" -eq "$(wc -l <"$script")" ] ||
    fail "Convert the example.cmd has lines that do not end in CR LF"
clicked="$work/with spaces/$top"
mkdir -p "$work/with spaces" && cp -r "$work/unpacked/$top" "$clicked"
clicked_status=0
(cd "$work" && timeout -k 5 "${RUDIDI_RUN_DEADLINE:-60}" "$wine" cmd /c \
    "Z:$(sed 's#/#\\#g' <<<"$clicked")\\Convert the example.cmd" \
    </dev/null >"$work/clicked.stdout" 2>"$work/clicked.stderr") || clicked_status=$?
[ "$clicked_status" -eq 0 ] || fail "Convert the example.cmd ended with status $clicked_status"
grep -qF "The WAV files are in the examples folder, beside KRX.DAT:" "$work/clicked.stdout" ||
    fail "Convert the example.cmd does not say where the WAV files went: $(cat "$work/clicked.stdout")"
grep -qF 'Input File Z:' "$work/clicked.stderr" ||
    fail "Convert the example.cmd shows no progress line: $(cat "$work/clicked.stderr")"
cmake -DFOLDER="$clicked/examples" -DEXAMPLE="$work/unpacked/$top/examples/KRX.DAT" \
    -P "$here/example_outputs.cmake" || fail "the outputs of Convert the example.cmd"

echo "== README.txt's loop over a folder's record files, under Wine's cmd"
# Typed at cmd's prompt as README.txt and rudidi.html give it, with the
# real path of rudidi.exe for the full path, in a folder of a record file
# and an empty one: the empty one's message (malloc error 87) is followed
# on standard error by a line that names it. Wine's cmd runs "a || b" even
# where a succeeded, so the loop tests the status with "if errorlevel".
loop=$(sed -n 's/^ *\(for %f in .*\)$/\1/p' <<<"$readme_text")
[ "$(wc -l <<<"$loop")" -eq 1 ] && [ -n "$loop" ] || fail "README.txt gives no one loop: $loop"
grep -qF -- "$loop" <<<"$manual" || fail "rudidi.html does not give README.txt's loop, $loop"
full_path='C:\full\path\to\rudidi.exe'
[[ $loop == *"$full_path"* ]] || fail "README.txt's loop does not call $full_path"
typed=${loop//"$full_path"/"Z:$(sed 's#/#\\#g' <<<"$exe")"}
mkdir -p "$work/loop"
cp "$work/unpacked/$top/examples/KRX.DAT" "$work/loop/A.DAT"
: >"$work/loop/B.DAT"
looped=0
(cd "$work/loop" && printf '%s\r\nexit\r\n' "$typed" |
    timeout -k 5 "${RUDIDI_RUN_DEADLINE:-60}" "$wine" cmd >"$work/loop.stdout" 2>"$work/loop.stderr") ||
    looped=$?
[ "$looped" -eq 0 ] || fail "cmd ended the loop with status $looped"
grep -qF $'malloc error 87\r' "$work/loop.stdout" ||
    fail "the loop did not show B.DAT's message: $(cat "$work/loop.stdout")"
printf 'Input File A.DAT :11264 \r\nInput File B.DAT :0 \r\nB.DAT: not converted\r\n' |
    cmp -s - "$work/loop.stderr" || fail "the loop's standard error: $(cat -A "$work/loop.stderr")"
for record in 01 03 04 05; do
    [ -s "$work/loop/A.DAT$record.wav" ] || fail "the loop did not write A.DAT$record.wav"
done
wine_prefix remove || fail "the Wine prefix's removal"
exit $status
