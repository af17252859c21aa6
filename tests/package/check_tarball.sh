#!/usr/bin/env bash
# The .tar.gz as a user gets it: one folder holding the program, the manual
# page, the README, the licence and the example, and a program that
# converts the example as the manual page shows.
#   check_tarball.sh TARBALL VERSION SOURCE_DIR WORK_DIR [EMULATOR...]
set -uo pipefail
tarball=$1
version=$2
source_dir=$3
work=$4
shift 4
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
require_tools tar cmake
require_package "$tarball"
rm -rf "$work"
mkdir -p "$work"

top=$(basename "$tarball" .tar.gz)
tar -xzf "$tarball" -C "$work" || fail "tar -x"
expected="$top/bin/rudidi
$top/share/doc/rudidi/LICENSE
$top/share/doc/rudidi/README.md
$top/share/doc/rudidi/changelog.gz
$top/share/doc/rudidi/copyright
$top/share/doc/rudidi/docs/example-train.png
$top/share/doc/rudidi/docs/formats.md
$top/share/doc/rudidi/docs/messages.md
$top/share/doc/rudidi/docs/packages.md
$top/share/doc/rudidi/docs/web.md
$top/share/doc/rudidi/docs/windows.md
$top/share/doc/rudidi/examples/KRX.DAT
$top/share/man/man1/rudidi.1.gz"
actual=$(files_under "$work")
[ "$actual" = "$expected" ] || fail "the archive holds:
$actual"
[[ $top == rudidi-$version-* ]] || fail "$top does not name version $version"
cmp -s "$work/$top/share/doc/rudidi/LICENSE" "$source_dir/LICENSE" || fail "LICENSE is not the project's"
for page in "$work/$top/share/doc/rudidi/README.md" "$work/$top/share/doc/rudidi"/docs/*.md; do
    check_readme_links "$page"
done

convert_example "$work/example" "$work/$top/share/doc/rudidi/examples/KRX.DAT" $'\n' \
    "${emulator[@]}" "$work/$top/bin/rudidi"
exit $status
