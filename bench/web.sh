#!/usr/bin/env bash
# The page against the native program, side by side in one run, the order
# changing every round (round 0 warms the caches and is not counted):
#
# - the module's render of a 20 MB record file (10000 WAVs), cold (the
#   first walk) and warm (the median of later walks), under node and in
#   headless chromium, against the native render loop (render_loop.cpp)
#   built with the module's flags by g++ -O2 and by clang++-14 -O2; then
#   the warm walks of the module in chromium and of the g++ loop
#   alternating walk by walk (PAIRS pairs), each in one process;
# - "Save all"'s work on a 200 MB file (100000 WAVs): the module's render,
#   the zip writer's CRC-32 and the whole zip, under node (parts to a file)
#   and in chromium (Blob parts), against the native conversion of the same
#   file into a folder on the same disk;
# - then the page itself in each engine (page_bench.js: chromium,
#   firefox-esr, WebKitGTK): its first screen of the 20 MB file against
#   reading it whole, its listing of a 2 GiB - 1 file with every record in
#   use against its reader alone in a page that only reads and the tab's
#   memory in both, sparse files of 1 GiB and 2 GiB - 1 listed three times
#   in one tab (and read three times in the page that only reads), a
#   scroll step on the table of 3600 rows against a plain table of them,
#   and its Save all of the 200 MB file, each zip read whole by unzip -t,
#   Python's zipfile and bsdtar, its ZIP64 end record's count checked.
#
# Prints medians and the machine's load; builds the bench and web presets.
# The record files (4.5 GB, the two sparse ones taking no room) lie in
# build/bench/web-work and are removed at the end.
#
#   bench/web.sh        ROUNDS (default 11), PAIRS (default 41), ZIP_ROUNDS
#                       (default 5), PAGE_ROUNDS and BIG_ROUNDS (page_bench.js's),
#                       ENGINES
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-11}
PAIRS=${PAIRS:-41}
ZIP_ROUNDS=${ZIP_ROUNDS:-5}
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
BIN=$PWD/build/bench
PAGE=$PWD/build/web/web/page
NODE_MODULES=$PWD/build/web/web/node/node_modules
WORK=$BIN/web-work
rm -rf "$WORK"
mkdir -p "$WORK/zip" "$WORK/convert"
trap 'rm -rf "$WORK"' EXIT

echo "machine: $(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The module's own flags (web/CMakeLists.txt), for the native target.
NATIVE_FLAGS=(-std=c++17 -O2 -fno-exceptions -fno-rtti -Isrc/conversion)
g++ "${NATIVE_FLAGS[@]}" bench/render_loop.cpp src/conversion/wav_output.cpp \
  -o "$BIN/render_loop_gcc"
clang++-14 "${NATIVE_FLAGS[@]}" bench/render_loop.cpp src/conversion/wav_output.cpp \
  -o "$BIN/render_loop_clang"

# 10000 records of 511 short runs each: 20 MB in, 10000 WAVs rendered.
"$BIN/make_bench_records" fine 10000 "$WORK/KRX.DAT"
# 3600 of them, for the scroll steps on a table of 3600 rows.
"$BIN/make_bench_records" fine 3600 "$WORK/SCROLL.DAT"
# 100000 of them: 200 MB in, 100000 WAVs, a zip of 625 MB.
"$BIN/make_bench_records" fine 100000 "$WORK/zip/ZIP.DAT"
truncate -s 1073741824 "$WORK/SPARSE1G.DAT"
truncate -s 2147483647 "$WORK/SPARSE2G.DAT"
# 2 GiB - 1 with every record in use: 1,048,576 records of 511 short runs,
# the last cut short.
"$BIN/make_bench_records" fine 1048576 "$WORK/FULL.DAT"
truncate -s 2147483647 "$WORK/FULL.DAT"

render_runs=(
  "gcc|$BIN/render_loop_gcc $WORK/KRX.DAT"
  "clang|$BIN/render_loop_clang $WORK/KRX.DAT"
  "node|node bench/module_render.js $PAGE $WORK/KRX.DAT"
  "chromium|node bench/module_render.js $PAGE $WORK/KRX.DAT --chromium $CHROMIUM $NODE_MODULES"
)
results=$WORK/render.txt
: >"$results"
for ((round = 0; round <= ROUNDS; round++)); do
  for ((i = 0; i < ${#render_runs[@]}; i++)); do
    run=${render_runs[(i + round) % ${#render_runs[@]}]}
    line=$(${run#*|})
    # The checksum (the last two fields) must be the same for all.
    echo "$round ${run%%|*} $line" >>"$results"
  done
done

node bench/module_render.js "$PAGE" "$WORK/KRX.DAT" --pairs "$PAIRS" "$BIN/render_loop_gcc" \
  "$CHROMIUM" "$NODE_MODULES" >"$WORK/pairs.txt"

convert_once() {
  find "$WORK/convert" -name '*.wav' -delete
  cp "$WORK/zip/ZIP.DAT" "$WORK/convert/ZIP.DAT"
  local start end
  start=$(date +%s%N)
  (cd "$WORK/convert" && "$BIN/rudidi" ZIP.DAT 2>/dev/null)
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))"
}
zip_results=$WORK/zip.txt
: >"$zip_results"
for ((round = 0; round <= ZIP_ROUNDS; round++)); do
  for ((i = 0; i < 3; i++)); do
    case $(((i + round) % 3)) in
    0) echo "$round native $(convert_once)" >>"$zip_results" ;;
    1) echo "$round node $(node bench/zip_speed.js "$PAGE" web/zip_writer.js \
      "$WORK/zip/ZIP.DAT" "$WORK/zip")" >>"$zip_results" ;;
    2) echo "$round chromium $(node bench/zip_speed.js "$PAGE" web/zip_writer.js \
      "$WORK/zip/ZIP.DAT" "$WORK/zip" --chromium "$CHROMIUM" "$NODE_MODULES")" >>"$zip_results" ;;
    esac
  done
done
find "$WORK/convert" -name '*.wav' -delete

python3 - "$results" "$zip_results" <<'PY'
import statistics, sys
from collections import defaultdict

def rows(path):
    for line in open(path):
        fields = line.split()
        if int(fields[0]) > 0:
            yield fields[1], fields[2:]

cold, warm, sums = defaultdict(list), defaultdict(list), set()
for name, fields in rows(sys.argv[1]):
    cold[name].append(float(fields[0]))
    warm[name].append(float(fields[1]))
    sums.add(tuple(fields[2:]))
if len(sums) != 1:
    sys.exit(f"bench/web.sh: the renders differ: {sums}")
records = next(iter(sums))[0]
print(f"render of a 20 MB file, {records} WAVs, {len(cold['gcc'])} rounds, ms (min-max):")
m = {}
for name in ("gcc", "clang", "node", "chromium"):
    m[name] = (statistics.median(cold[name]), statistics.median(warm[name]))
    print(f"  {name:9} cold {m[name][0]:7.1f} ({min(cold[name]):.1f}-{max(cold[name]):.1f})"
          f"   warm {m[name][1]:7.1f} ({min(warm[name]):.1f}-{max(warm[name]):.1f})")
for engine in ("node", "chromium"):
    print(f"  {engine} / g++ -O2: cold {m[engine][0] / m['gcc'][0]:.2f}, warm "
          f"{m[engine][1] / m['gcc'][1]:.2f}; / clang++-14 -O2: cold "
          f"{m[engine][0] / m['clang'][0]:.2f}, warm {m[engine][1] / m['clang'][1]:.2f}")

zips = defaultdict(list)
for name, fields in rows(sys.argv[2]):
    zips[name].append([float(x) for x in fields])
native = statistics.median(row[0] / 1000 for row in zips["native"])
print(f"Save all of 100000 WAVs, {len(zips['native'])} rounds, median ms:")
print(f"  native conversion into a folder  {native:7.0f}")
for engine in ("node", "chromium"):
    render, crc, whole = (statistics.median(row[i] for row in zips[engine]) for i in range(3))
    size = zips[engine][0][4]
    print(f"  {engine:9} render {render:6.0f}  render + CRC-32 {crc:6.0f}  render + zip {whole:6.0f}"
          f"  ({size / 1e6:.0f} MB, CRC-32 {size / 1e6 / ((crc - render) / 1000):.0f} MB/s)"
          f"  zip / native {whole / native:.2f}")
PY
echo "render of the 20 MB file, walk by walk: $(cat "$WORK/pairs.txt")"
echo "module: $(stat -c %s build/web/web/module/rudidi.wasm) bytes;" \
  "native rudidi: $(stat -c %s "$BIN/rudidi") bytes"
echo "load average after the module and zip rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
list_start=$(date +%s%N)
"$BIN/rudidi" --list "$WORK/FULL.DAT" >/dev/null
list_end=$(date +%s%N)
echo "native rudidi --list of FULL.DAT: $(((list_end - list_start) / 1000000)) ms (one run)"
ROUNDS=${PAGE_ROUNDS:-5} node bench/page_bench.js "$NODE_MODULES" "$PAGE" \
  "${ENGINES:-chromium,firefox,webkit}" "$WORK/KRX.DAT" "$WORK/FULL.DAT" "$WORK/zip/ZIP.DAT" \
  "$WORK/page.zip" "$WORK/SCROLL.DAT" "$WORK/SPARSE1G.DAT" "$WORK/SPARSE2G.DAT"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
