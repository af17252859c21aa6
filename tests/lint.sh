#!/usr/bin/env bash
# Formatting and static analysis of the converter's sources: clang-format,
# clang-tidy (with the build's compile_commands.json) and cppcheck must all
# be clean. Usage: lint.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
cd "$source_dir" || exit 1

missing=()
for tool in clang-format clang-tidy cppcheck; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    # Each tool is the Debian package of its name.
    echo "lint: not installed: ${missing[*]}: apt-get install ${missing[*]}"
    [ -n "${RUDIDI_REQUIRE_TOOLS:-}" ] && exit 1
    exit 77 # skipped
fi

status=0
mapfile -t formatted < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests examples bench -name '*.cpp' -o -name '*.h')
clang-format --dry-run -Werror "${formatted[@]}" || status=1
# The Windows files are checked by the cross build, not here: this build's
# compile_commands.json does not compile them.
mapfile -t program < <(find src -name '*.cpp' ! -name '*_windows.cpp' | sort)
# A run that cannot read the sources (no compile_commands.json, a compile
# error) fails, rather than passing for want of anything to flag.
if ! tidy_out=$(clang-tidy --quiet -p "$build_dir" "${program[@]}" 2>&1); then
    echo "$tidy_out"
    status=1
elif grep -E 'warning:|error:' <<<"$tidy_out"; then
    status=1
fi
cppcheck --enable=warning,style,performance,portability --error-exitcode=1 --std=c++17 -q --inline-suppr \
    --suppress=missingIncludeSystem src/ || status=1
exit $status
