#!/usr/bin/env bash
# The loops that the documents give for every record file of a folder: the
# sh loop of the README, which the Linux manual and the web zip's README.txt
# give word for word, and its cmd twin, which the README, docs/windows.md,
# the Windows manual and both README.txt give word for word (the Windows
# zip's check runs it under Wine). The sh loop is run here as a user types
# it, with the built converter as rudidi, on a folder of a record file, an
# empty file and a folder: each file that fails gets, on standard error, a
# line that names it and its status, under its message.
#   documented_loops.sh SOURCE_DIR RUDIDI SCRATCH [EMULATOR...]
set -uo pipefail
source_dir=$1
program=$2
scratch=$3
shift 3
emulator=("$@")
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# The one line of `file` that starts with `start` after its indentation,
# without the indentation; roff's \e is a backslash and \- a minus.
line_of() {
    local file=$1 start=$2
    sed -n "s/^\(@linux \|@windows \)\{0,1\} *\(${start}.*\)$/\2/p" "$file" |
        sed 's/\\e/\\/g; s/\\-/-/g' | sort -u
}
sh_loop=$(line_of "$source_dir/README.md" 'for f in ')
cmd_loop=$(line_of "$source_dir/README.md" 'for %f in ')
[ "$(wc -l <<<"$sh_loop")" -eq 1 ] && [ -n "$sh_loop" ] || fail "the README gives no one sh loop: $sh_loop"
[ "$(wc -l <<<"$cmd_loop")" -eq 1 ] && [ -n "$cmd_loop" ] || fail "the README gives no one cmd loop: $cmd_loop"
for document in docs/rudidi.1.in packaging/web/README.txt.in; do
    [ "$(line_of "$source_dir/$document" 'for f in ')" = "$sh_loop" ] ||
        fail "$document does not give the README's sh loop, $sh_loop"
done
for document in docs/rudidi.1.in docs/windows.md packaging/windows/README.txt.in \
    packaging/web/README.txt.in; do
    [ "$(line_of "$source_dir/$document" 'for %f in ')" = "$cmd_loop" ] ||
        fail "$document does not give the README's cmd loop, $cmd_loop"
done

folder=$scratch/documented-loops
rm -rf "$folder"
mkdir -p "$folder"
trap 'rm -rf "$folder" "$folder.stdout" "$folder.stderr"' EXIT
cp "$source_dir/examples/KRX.DAT" "$folder/A.DAT"
: >"$folder/B.DAT"
mkdir "$folder/C.DAT"
# rudidi as a command of its own name, run under the build's emulator where
# it has one.
rudidi() {
    "${emulator[@]}" "$program" "$@"
}
ran=0
(cd "$folder" && eval "$sh_loop") >"$folder.stdout" 2>"$folder.stderr" </dev/null || ran=$?
[ "$ran" -eq 0 ] || fail "the loop ended with status $ran"
# The empty file: its progress line, "malloc error 22" and status 2; the
# folder: "fopen error 21" (EISDIR) before any progress line, and status 1.
expected_out=$'malloc error 22\nfopen error 21'
expected_err=$'Input File A.DAT :11264 \nInput File B.DAT :0 \nB.DAT: not converted (status 2)\nC.DAT: not converted (status 1)'
[ "$(cat "$folder.stdout")" = "$expected_out" ] || fail "the loop's standard output:
$(cat "$folder.stdout")"
[ "$(cat "$folder.stderr")" = "$expected_err" ] || fail "the loop's standard error:
$(cat "$folder.stderr")"
for record in 01 03 04 05; do
    [ -s "$folder/A.DAT$record.wav" ] || fail "the loop did not write A.DAT$record.wav"
done
exit $status
