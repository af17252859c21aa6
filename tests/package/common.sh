# Shared by the package checks (sourced, not run).

status=0

# Marks the check failed and goes on, so that one run shows every failure.
fail() {
    echo "FAIL: $*"
    status=1
}

# Exits with 77 (skipped) when a tool is missing, or 1 when CI requires
# every tool (RUDIDI_REQUIRE_TOOLS), and says which Debian packages to
# install. Each argument is a program, or PROGRAM=PACKAGE where the package
# has another name; a program that CMake did not find comes as its cache
# variable's NAME-NOTFOUND=PACKAGE.
require_tools() {
    set -- timeout=coreutils "$@"
    local named=() packages=()
    local tool program package
    for tool in "$@"; do
        program=${tool%%=*}
        package=${tool#*=}
        case $program in
        *-NOTFOUND) ;;
        *) command -v "$program" >/dev/null && continue ;;
        esac
        case " ${packages[*]} " in
        *" $package "*) continue ;;
        esac
        packages+=("$package")
        case $program in
        *-NOTFOUND | "$package") named+=("$package") ;;
        *) named+=("$package ($(basename "$program"))") ;;
        esac
    done
    if [ ${#packages[@]} -gt 0 ]; then
        local listed
        listed=$(printf ', %s' "${named[@]}")
        echo "not installed: ${listed#, }: apt-get install ${packages[*]}"
        [ -n "${RUDIDI_REQUIRE_TOOLS:-}" ] && exit 1
        exit 77
    fi
}

# Fails unless the file exists; a package check without its package has
# nothing to look at.
require_package() {
    if [ ! -f "$1" ]; then
        echo "FAIL: $1 is missing: make the packages first (cpack, or the package workflow)"
        exit 1
    fi
}

# The sorted list of the regular files under a folder, relative to it.
files_under() {
    (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# Fails for every link of the README or of a page of docs/ that names no
# file the package holds beside it; links to a heading of the page itself
# are its own.
#   check_readme_links PAGE
check_readme_links() {
    local readme=$1 target
    local found=0
    while IFS= read -r target; do
        found=1
        case $target in
        '#'*) continue ;;
        esac
        [ -e "$(dirname "$readme")/${target%%#*}" ] ||
            fail "$(basename "$readme") links to $target, which the package does not hold"
    done < <(grep -o '](\([^)]*\))' "$readme" | sed 's/^](//; s/)$//')
    [ "$found" -eq 1 ] || fail "found no link in $readme: the check reads nothing"
}

# Runs the manual page's example, "rudidi KRX.DAT", in a fresh folder with
# a copy of the packaged example, and checks everything the user sees:
# the exit status, nothing on standard output, the progress line on
# standard error, and the outputs, byte for byte.
#   convert_example FOLDER EXAMPLE LINE_END COMMAND...
convert_example() {
    local folder=$1 example=$2 line_end=$3
    shift 3
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$example" "$folder/KRX.DAT"
    local converted=0
    # A run that hangs is killed and fails the check (status 124 or 137).
    (cd "$folder" && timeout -k 5 "${RUDIDI_RUN_DEADLINE:-60}" "$@" KRX.DAT \
        >../example.stdout 2>../example.stderr) || converted=$?
    [ "$converted" -eq 0 ] || fail "the example's conversion ended with status $converted"
    [ -s "$folder/../example.stdout" ] &&
        fail "the example's conversion printed: $(cat "$folder/../example.stdout")"
    printf 'Input File KRX.DAT :11264 %s' "$line_end" >"$folder/../example.expected-stderr"
    cmp -s "$folder/../example.stderr" "$folder/../example.expected-stderr" ||
        fail "the progress line is not 'Input File KRX.DAT :11264 ': $(od -c "$folder/../example.stderr" | head -3)"
    cmake -DFOLDER="$folder" -DEXAMPLE="$example" -P "$(dirname "${BASH_SOURCE[0]}")/example_outputs.cmake" ||
        fail "the example's outputs"
}

# The manual page as man shows it, on lines too wide to break, with plain
# hyphens and no overstrike.
#   manual_text PAGE
manual_text() {
    MANWIDTH=10000 man -l -Tutf8 "$1" 2>/dev/null | sed 's/.\x08//g; s/\xe2\x80\x90/-/g'
}

# Fails for every path in the text on standard input that starts with
# PREFIX (/usr/ or ~/.local/) and names nothing under ROOT, the folder that
# stands for that prefix in the install being checked: what a user reads
# there must be true there. WHAT names the text. Give the text as a
# redirection, not through a pipe, so that a failure counts.
#   check_named_paths WHAT PREFIX ROOT < TEXT
check_named_paths() {
    local what=$1 prefix=$2 root=$3 path found=0
    while IFS= read -r path; do
        found=1
        [ -e "$root/${path#"$prefix"}" ] || fail "$what names $path, which this install does not hold"
    done < <(grep -oE -- "(^|[[:space:](\`])${prefix//./\\.}[A-Za-z0-9_./-]*" |
        sed -E 's/^[[:space:](\`]//; s/\.$//' | sort -u)
    [ "$found" -eq 1 ] || fail "$what names no path under $prefix: the check reads nothing"
}

# The lines of the first fenced code block of a Markdown FILE after its
# first line that holds TEXT.
#   code_block FILE TEXT
code_block() {
    awk -v text="$2" 'index($0, text) { seen = 1 }
        seen && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$1"
}
