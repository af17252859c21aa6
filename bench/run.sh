#!/usr/bin/env bash
# The converter against its limit: builds both in release mode, makes the
# workloads, checks that both make the same files byte for byte, then times
# them side by side and prints median CPU and wall times, their ratios, the
# min-max spread and the peak memory. Exits with status 1 when any workload
# in any folder misses a target (bench/summarize.py says which).
#
#   bench/run.sh [FOLDER...]
#
# Each FOLDER (default: /dev/shm if it exists, and build/bench/work on disk)
# gets its own copy of every workload, since the outputs are written beside
# the input. ROUNDS (default 31) and GROWTH_ROUNDS (default 11; 0 leaves the
# growth series out) set how many timed runs each program gets.
#
# Interleaving: hyperfine runs one command's runs back to back, so every
# round is its own hyperfine call that times the converter once and the
# limit once, the order swapping from round to round; a machine that slows
# down or speeds up during the benchmark then weighs on both alike. Before
# every run hyperfine's --prepare deletes the outputs, so both create every
# file afresh. Peak memory is taken apart from the timing, with
# /usr/bin/time -v, so that it adds nothing to the times.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-31}
GROWTH_ROUNDS=${GROWTH_ROUNDS:-11}

for tool in hyperfine /usr/bin/time python3 cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench/run.sh: $tool is missing (apt-get install hyperfine time python3 cmake g++)" >&2
    exit 1
  fi
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
BIN=$PWD/build/bench
# CONVERTER may name another build of the converter, to compare two.
CONVERTER=${CONVERTER:-$BIN/rudidi}
LIMIT=$BIN/limit_converter
GENERATOR=$BIN/make_bench_records

if [ $# -gt 0 ]; then
  FOLDERS=("$@")
else
  FOLDERS=()
  [ -d /dev/shm ] && FOLDERS+=(/dev/shm/rudidi-bench)
  FOLDERS+=("$PWD/build/bench/work")
fi

# workload records-in-use rounds label
MAIN="full 1000 $ROUNDS full
fine 5000 $ROUNDS fine
many 20000 $ROUNDS many
sparse 1000 $ROUNDS sparse"
GROWTH="many 1000 $GROWTH_ROUNDS growth-1000
many 10000 $GROWTH_ROUNDS growth-10000
many 100000 $GROWTH_ROUNDS growth-100000"

# Makes one workload's two folders, converts it with both programs and
# compares every output byte for byte.
prepare_workload() {
  local dir=$1 workload=$2 records=$3
  rm -rf "$dir"
  mkdir -p "$dir/converter" "$dir/limit"
  # Both inputs are copies of one made beside them, so neither program reads
  # a file its own folder's history laid out differently.
  "$GENERATOR" "$workload" "$records" "$dir/KRX.DAT"
  cp "$dir/KRX.DAT" "$dir/converter/KRX.DAT"
  cp "$dir/KRX.DAT" "$dir/limit/KRX.DAT"
  rm "$dir/KRX.DAT"
  (cd "$dir/converter" && "$CONVERTER" KRX.DAT 2>/dev/null)
  (cd "$dir/limit" && "$LIMIT" KRX.DAT 2>/dev/null)
  local made
  made=$(find "$dir/converter" -name '*.wav' | wc -l)
  if [ "$made" -ne "$records" ] || ! diff -rq "$dir/converter" "$dir/limit" >/dev/null; then
    echo "bench/run.sh: $dir: the converter's outputs differ from the limit's" >&2
    exit 1
  fi
}

# Times both programs on one workload, one round per hyperfine call.
time_workload() {
  local dir=$1 rounds=$2 results=$3
  local conv="$CONVERTER $dir/converter/KRX.DAT" limit="$LIMIT $dir/limit/KRX.DAT"
  local clean="find $dir/converter $dir/limit -name '*.wav' -delete"
  mkdir -p "$results"
  for round in $(seq 0 "$rounds"); do
    local first=$conv second=$limit
    if [ $((round % 2)) -eq 1 ]; then
      first=$limit second=$conv
    fi
    # Round 0 warms the caches and is not counted.
    hyperfine -N --style none --runs 1 --prepare "$clean" \
      --export-json "$results/round-$round.json" "$first" "$second" >/dev/null 2>&1
  done
  rm -f "$results/round-0.json"
}

# Peak resident memory in KiB of three runs of one program, the largest.
peak_memory() {
  local dir=$1 program=$2 peak=0
  for _ in 1 2 3; do
    find "$dir" -name '*.wav' -delete
    local kib
    kib=$( (cd "$dir" && /usr/bin/time -v "$program" KRX.DAT 2>&1 >/dev/null) |
      awk -F': ' '/Maximum resident set size/ {print $2}')
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$peak"
}

missed=0
echo "rudidi benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $ROUNDS rounds" \
  "($GROWTH_ROUNDS for growth)"
for folder in "${FOLDERS[@]}"; do
  mkdir -p "$folder"
  echo
  echo "== outputs in $folder ($(df -PT "$folder" | awk 'NR == 2 {print $2}'))"
  summary_args=()
  while read -r workload records rounds label; do
    dir=$folder/$label
    prepare_workload "$dir" "$workload" "$records"
    time_workload "$dir" "$rounds" "$dir/results"
    input=$(stat -c %s "$dir/converter/KRX.DAT")
    conv_peak=$(peak_memory "$dir/converter" "$CONVERTER")
    limit_peak=$(peak_memory "$dir/limit" "$LIMIT")
    summary_args+=("$label" "$records" "$input" "$conv_peak" "$limit_peak" "$dir/results")
    find "$dir" -name '*.wav' -delete
  done < <(echo "$MAIN"; [ "$GROWTH_ROUNDS" -gt 0 ] && echo "$GROWTH")
  python3 bench/summarize.py "$CONVERTER" "${summary_args[@]}" || missed=1
  rm -rf "$folder"/full "$folder"/fine "$folder"/many "$folder"/sparse "$folder"/growth-*
done
exit $missed
