#!/usr/bin/env bash
# The page against the native program: the module's render of a 20 MB
# record file against the native render loop (bench/render_loop.cpp), run
# side by side, the order swapping every round; then, in headless chromium,
# the time from dropping that file to a usable table, and the renderer's
# peak memory listing a sparse 1 GiB and a 2 GiB - 1 file against reading
# each whole. Prints medians; builds the bench and web presets first.
#
#   bench/web.sh        ROUNDS (default 21) sets the render rounds
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-21}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
BIN=$PWD/build/bench
PAGE=$PWD/build/web/web/page
NODE_MODULES=$PWD/build/web/web/node/node_modules
WORK=$BIN/web-work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

# 10000 records of 511 short runs each: 20 MB in, 10000 WAVs rendered.
"$BIN/make_bench_records" fine 10000 "$WORK/KRX.DAT"
truncate -s 1073741824 "$WORK/SPARSE1G.DAT"
truncate -s 2147483647 "$WORK/SPARSE2G.DAT"

native=()
module=()
for ((round = 0; round <= ROUNDS; round++)); do
  if ((round % 2 == 0)); then
    n=$("$BIN/render_loop" "$WORK/KRX.DAT")
    m=$(node bench/module_render.js "$PAGE" "$WORK/KRX.DAT")
  else
    m=$(node bench/module_render.js "$PAGE" "$WORK/KRX.DAT")
    n=$("$BIN/render_loop" "$WORK/KRX.DAT")
  fi
  if [ "${n#* }" != "${m#* }" ]; then
    echo "bench/web.sh: the module's render differs from the native loop's: $m against $n" >&2
    exit 1
  fi
  # Round 0 warms the caches.
  if ((round > 0)); then
    native+=("${n%% *}")
    module+=("${m%% *}")
  fi
done
python3 - "${native[*]}" "${module[*]}" "$(stat -c %s "$WORK/KRX.DAT")" "${n#* }" <<'PY'
import statistics, sys
native = [float(x) for x in sys.argv[1].split()]
module = [float(x) for x in sys.argv[2].split()]
size, records = sys.argv[3], sys.argv[4].split()[0]
n, m = statistics.median(native), statistics.median(module)
print(f"render {size} bytes, {records} records in use, {len(native)} rounds:")
print(f"  native render loop  median {n:8.1f} ms  (min {min(native):.1f}, max {max(native):.1f})")
print(f"  module              median {m:8.1f} ms  (min {min(module):.1f}, max {max(module):.1f})")
print(f"  module / native     {m / n:.2f}")
PY
echo "module: $(stat -c %s build/web/web/module/rudidi.wasm) bytes;" \
  "native rudidi: $(stat -c %s "$BIN/rudidi") bytes"
node bench/page_bench.js "$NODE_MODULES" "$PAGE" "$WORK/KRX.DAT" "$WORK/SPARSE1G.DAT" \
  "$WORK/SPARSE2G.DAT"
