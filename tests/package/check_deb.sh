#!/usr/bin/env bash
# The Debian package as a user gets it: lintian finds no error and no
# warning, its fields are right, it holds what it should and every path
# that its README and manual give under /usr, its converter is
# hardened and converts the bundled example as the manual page shows, and
# its manual page reads cleanly.
#   check_deb.sh DEB VERSION ARCHITECTURE SOURCE_DIR WORK_DIR OBJDUMP [EMULATOR...]
# OBJDUMP is the target's objdump, which reads the program's symbol
# versions. A package for another processor names its emulator (qemu-user
# and its options), through which its program runs here.
set -uo pipefail
deb=$1
version=$2
architecture=$3
source_dir=$4
work=$5
objdump=$6
shift 6
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
require_tools dpkg-deb=dpkg lintian hardening-check=devscripts mandoc man=man-db cmake "$objdump=binutils"
require_package "$deb"
rm -rf "$work"
mkdir -p "$work"

echo "== lintian"
# lintian leaves its cache files (mldbm-elf-*) in TMPDIR: they go with a
# folder of the check's own.
mkdir -p "$work/lintian-tmp"
TMPDIR="$work/lintian-tmp" lintian --fail-on error,warning --display-info "$deb" ||
    fail "lintian reports errors or warnings"
rm -rf "$work/lintian-tmp"

echo "== fields"
[ "$(dpkg-deb -f "$deb" Package)" = rudidi ] || fail "Package is not rudidi"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section is not utils"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "Architecture is not $architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends does not name libc6 with a version"
# Only packages of the target's own archive: a cross build's libraries
# come from this host's cross packages, which no board has.
grep -Eq -- '-cross|:' <<<"$depends" && fail "Depends names a cross package or an :arch suffix"
grep -Eq '<[^@ ]+@[^@ ]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "Maintainer has no e-mail address"

echo "== contents"
dpkg-deb -x "$deb" "$work/root"
expected="usr/bin/rudidi
usr/share/doc/rudidi/LICENSE
usr/share/doc/rudidi/README.md
usr/share/doc/rudidi/changelog.gz
usr/share/doc/rudidi/copyright
usr/share/doc/rudidi/docs/example-train.png
usr/share/doc/rudidi/docs/formats.md
usr/share/doc/rudidi/docs/messages.md
usr/share/doc/rudidi/docs/packages.md
usr/share/doc/rudidi/docs/web.md
usr/share/doc/rudidi/docs/windows.md
usr/share/doc/rudidi/examples/KRX.DAT
usr/share/man/man1/rudidi.1.gz"
actual=$(files_under "$work/root")
[ "$actual" = "$expected" ] || fail "the package holds:
$actual"
doc=$work/root/usr/share/doc/rudidi
cmp -s "$doc/LICENSE" "$source_dir/LICENSE" || fail "LICENSE is not the project's"
cmp -s "$doc/examples/KRX.DAT" "$source_dir/examples/KRX.DAT" || fail "the example is not the project's"
grep -qx "License: Expat" "$doc/copyright" || fail "copyright names no Expat licence"
for page in "$doc/README.md" "$doc"/docs/*.md; do
    check_readme_links "$page"
done
# What the README and the manual say of the installed package's paths.
check_named_paths "the README" /usr/ "$work/root/usr" <"$doc/README.md"
check_named_paths "the manual" /usr/ "$work/root/usr" \
    < <(manual_text "$work/root/usr/share/man/man1/rudidi.1.gz")

echo "== the C library it needs"
# The oldest C library that has every symbol the program uses: the highest
# GLIBC_ version its dynamic symbols name, no more and no less.
needed=$("$objdump" -T "$work/root/usr/bin/rudidi" | grep -Eo 'GLIBC_[0-9]+(\.[0-9]+)*' |
    sed 's/^GLIBC_//' | sort -V | tail -1)
[ -n "$needed" ] || fail "the program names no GLIBC_ symbol version"
echo "highest GLIBC_ symbol version: $needed"
grep -Eq "(^|, )libc6 \(>= ${needed//./\\.}\)(,|$)" <<<"$depends" ||
    fail "Depends asks for another libc6 than (>= $needed): $depends"

echo "== hardening"
hardening-check --nocfprotection "$work/root/usr/bin/rudidi" || fail "hardening-check"

echo "== the manual page's example"
convert_example "$work/example" "$doc/examples/KRX.DAT" $'\n' "${emulator[@]}" "$work/root/usr/bin/rudidi"

echo "== manual page"
(cd "$work" && "$here/check_man_page.sh" "$work/root/usr/share/man/man1/rudidi.1.gz" "$version") ||
    fail "the packaged manual page"

exit $status
