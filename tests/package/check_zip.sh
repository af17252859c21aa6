#!/usr/bin/env bash
# The Windows zip as a user gets it: one folder holding rudidi.exe, the
# README, the licence, the manual as HTML and the example; a program with
# the PE flags for
# address space randomisation and no-execute data, the project's version in
# its version resource and manifest, that converts the example under Wine
# as the manual page shows.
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
require_tools unzip strings cmake "$objdump" "$wine" "$wineserver"
require_package "$zip"
rm -rf "$work"
mkdir -p "$work"

top=$(basename "$zip" .zip)
unzip -q "$zip" -d "$work/unpacked" || fail "unzip"
expected="$top/LICENSE
$top/README.md
$top/examples/KRX.DAT
$top/rudidi.exe
$top/rudidi.html"
actual=$(files_under "$work/unpacked")
[ "$actual" = "$expected" ] || fail "the zip holds:
$actual"
exe=$work/unpacked/$top/rudidi.exe
cmp -s "$work/unpacked/$top/LICENSE" "$source_dir/LICENSE" || fail "LICENSE is not the project's"

echo "== the manual"
# Its text without tags and with mandoc's spaces made plain: it must name
# the version and every message the program prints.
manual=$(sed -e 's/<[^>]*>//g' -e 's/&#x00A0;/ /g' -e 's/&amp;/\&/g' "$work/unpacked/$top/rudidi.html")
grep -qF "rudidi $version" <<<"$manual" || fail "rudidi.html does not name rudidi $version"
for message in "RUDIDI  KRX.DAT" "Input File" "fopen error" "fread error" "malloc error" \
    "fwrite error"; do
    grep -qF "$message" <<<"$manual" || fail "rudidi.html does not name the message '$message'"
done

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
strings -a "$exe" | grep -qF "name=\"rudidi\" version=\"$windows_version\"" ||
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
wine_prefix remove || fail "the Wine prefix's removal"
exit $status
