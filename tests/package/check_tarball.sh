#!/usr/bin/env bash
# The .tar.gz as a user gets it: one folder holding the program, the manual
# page, the README, the licence and the example, and a program that
# converts the example as the manual page shows. Then installed, converted
# and removed by the lines of its own README, word for word, in a home
# folder of the check's own: man finds the page, and every path that the
# README and the manual give under ~/.local is there; the removal leaves
# nothing of it and takes nothing else.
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
require_tools tar cmake man=man-db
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

echo "== the README's install, word for word"
readme=$work/$top/share/doc/rudidi/README.md
home=$work/home
download=$work/download
mkdir -p "$home" "$download"
cp "$tarball" "$download/"
# The README names the x86-64 archive; an ARM one is installed the same way.
install=$(code_block "$readme" "### Other Linux")
grep -qF "rudidi-$version-linux-x86_64.tar.gz" <<<"$install" ||
    fail "the README's install does not name rudidi-$version-linux-x86_64.tar.gz: $install"
install=${install//rudidi-$version-linux-x86_64.tar.gz/$(basename "$tarball")}
# A program for another processor runs under its emulator: a function of
# its name comes before PATH.
prelude=
if [ ${#emulator[@]} -gt 0 ]; then
    prelude="rudidi() { $(printf '%q ' "${emulator[@]}") \"\$HOME/.local/bin/rudidi\" \"\$@\"; }"
fi
installed=0
(cd "$download" && HOME=$home timeout -k 5 "${RUDIDI_RUN_DEADLINE:-60}" bash -euc "$prelude
$install" >"$work/install.stdout" 2>"$work/install.stderr") || installed=$?
[ "$installed" -eq 0 ] || fail "the README's install ended with status $installed: $(cat "$work/install.stdout" "$work/install.stderr")"
[ -s "$work/install.stdout" ] && fail "the README's install printed: $(cat "$work/install.stdout")"
printf 'Input File KRX.DAT :11264 \n' | cmp -s - "$work/install.stderr" ||
    fail "the README's install did not show the progress line alone: $(cat "$work/install.stderr")"
rm "$download/$(basename "$tarball")"
cmake -DFOLDER="$download" -DEXAMPLE="$work/$top/share/doc/rudidi/examples/KRX.DAT" \
    -P "$here/example_outputs.cmake" || fail "the outputs of the README's install"
found_page=$(HOME=$home PATH="$home/.local/bin:$PATH" man -w rudidi 2>&1)
[ "$found_page" = "$home/.local/share/man/man1/rudidi.1.gz" ] ||
    fail "man rudidi does not find the installed page: $found_page"
check_named_paths "the README" "~/.local/" "$home/.local" <"$readme"
check_named_paths "the manual" "~/.local/" "$home/.local" \
    < <(manual_text "$home/.local/share/man/man1/rudidi.1.gz")

echo "== the README's removal, word for word"
mkdir -p "$home/.local/share/doc/other"
touch "$home/.local/bin/other" "$home/.local/share/doc/other/README"
removed=0
HOME=$home timeout -k 5 60 bash -euc "$(code_block "$readme" "To remove it")" || removed=$?
[ "$removed" -eq 0 ] || fail "the README's removal ended with status $removed"
left=$(files_under "$home/.local")
[ "$left" = "bin/other
share/doc/other/README" ] || fail "after the README's removal, ~/.local holds:
$left"
exit $status
