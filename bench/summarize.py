"""Prints the benchmark's table from the rounds bench/run.sh recorded, and
exits with status 1 when any workload misses a target.

Arguments: the converter's path, then for every workload its label, records
in use, input size in bytes, peak memory of the converter and of the limit
in KiB, and the folder of its round-*.json files (hyperfine exports).
"""
import glob
import json
import statistics
import sys

# The largest converter/limit ratio of medians each workload may show. The
# converter renders as the limit does; on workloads of many small files it
# also pays for the standard stream's own open and close, which the limit's
# raw system calls do not.
TARGETS = {"full": 1.05, "fine": 1.05, "sparse": 1.05, "many": 1.10, "growth": 1.10}
# The converter's peak memory may pass the limit's, measured in the same
# run, by this many KiB: its output block and its streams' own structures.
# An absolute allowance would judge the machine's C library and loader too.
MEMORY_ALLOWANCE_KIB = 256


def target(label):
    return TARGETS[label.split("-")[0]]


def runs(folder, converter):
    """Wall and CPU (user + system) seconds of every run, per program."""
    timed = {"converter": [], "limit": []}
    for path in sorted(glob.glob(folder + "/round-*.json")):
        for result in json.load(open(path))["results"]:
            program = "converter" if result["command"].startswith(converter + " ") else "limit"
            timed[program].append((result["times"][0], result["user"] + result["system"]))
    return timed


def spread(values):
    return "%.1f-%.1f" % (min(values) * 1e3, max(values) * 1e3)


def main(argv):
    converter = argv[1]
    groups = [argv[i:i + 6] for i in range(2, len(argv), 6)]
    print("%-14s %7s | %-40s | %-40s | %s" % (
        "workload", "records", "CPU ms: converter / limit = ratio",
        "wall ms: converter / limit = ratio",
        "peak KiB converter (limit), within limit + %d KiB" % MEMORY_ALLOWANCE_KIB))
    growth = []
    missed = []
    for label, records, input_size, conv_peak, limit_peak, folder in groups:
        timed = runs(folder, converter)
        row = []
        medians = {}
        for kind, index in (("cpu", 1), ("wall", 0)):
            conv = [run[index] for run in timed["converter"]]
            limit = [run[index] for run in timed["limit"]]
            c, l = statistics.median(conv), statistics.median(limit)
            medians[kind] = (c, l)
            over = c / l > target(label)
            if over:
                missed.append("%s %s %.3f" % (label, kind, c / l))
            verdict = ("OVER" if over else "ok") + " (<= %.2f)" % target(label)
            row.append("%7.1f / %7.1f = %.3f %-14s" % (c * 1e3, l * 1e3, c / l, verdict))
            row.append("  spread %s / %s" % (spread(conv), spread(limit)))
        within = int(conv_peak) <= int(limit_peak) + MEMORY_ALLOWANCE_KIB
        if not within:
            missed.append("%s memory %s KiB (limit %s KiB)" % (label, conv_peak, limit_peak))
        print("%-14s %7s | %s | %s | %s (%s) %s, input %d KiB, %d runs each" % (
            label, records, row[0], row[2], conv_peak, limit_peak,
            "ok" if within else "OVER", int(input_size) // 1024, len(timed["converter"])))
        print("%-14s %7s | %-40s | %-40s |" % ("", "", row[1], row[3]))
        if label.startswith("growth"):
            growth.append((int(records), medians))
    if growth:
        print("time per record in use, us: CPU converter (limit), wall converter (limit)")
        for records, medians in growth:
            print("  %7d records: CPU %6.2f (%6.2f), wall %6.2f (%6.2f)" % (
                records,
                medians["cpu"][0] / records * 1e6, medians["cpu"][1] / records * 1e6,
                medians["wall"][0] / records * 1e6, medians["wall"][1] / records * 1e6))
    if missed:
        print("targets missed: " + "; ".join(missed))
        return 1
    print("every target met")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
