#!/usr/bin/python3
"""The JSON writer against RapidJSON's: runs json_bench's write benchmarks of both
several times, the repetitions of the two interleaved in random order inside each run
(one process, one clock, the same cores), and prints per document the medians of
each run's medians in milliseconds and the RapidJSON-to-kelvora ratio: its median
over the runs and its lowest and highest run. Given the programs of two builds (the
writer before and after a change), it alternates their runs. Usage:
    json_write_ratio.py [--runs N] [--repetitions N] <json_bench> [<json_bench> ...]
Pin it to cores with taskset; the programs run on the cores it is given."""

import argparse
import json
import statistics
import subprocess

DOCUMENTS = ["twitter", "citm_catalog", "canada", "numbers"]
WRITERS = ["kelvora", "rapidjson"]


def one_run(program, repetitions):
    """{(document, writer): median milliseconds} of one run of the program."""
    out = subprocess.run(
        [program, "--benchmark_filter=^write/.*/(kelvora|rapidjson)$",
         f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.2s", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        _, document, writer = b["run_name"].split("/")
        times.setdefault((document, writer), []).append(b["real_time"])
    return {key: statistics.median(values) for key, values in times.items()}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    results = {program: [] for program in args.programs}
    for _ in range(args.runs):
        for program in args.programs:
            results[program].append(one_run(program, args.repetitions))
    print(f"{args.runs} runs of {args.repetitions} interleaved repetitions; ms per document "
          "(median of the runs' medians), RapidJSON-to-kelvora ratio (median, lowest, highest "
          "run)")
    for program, runs in results.items():
        print(f"\n{program}")
        print(f"{'document':<14} {'kelvora':>9} {'RapidJSON':>10} {'ratio':>7} {'low':>6} "
              f"{'high':>6}")
        for document in DOCUMENTS:
            ms = {w: statistics.median(r[(document, w)] for r in runs) for w in WRITERS}
            ratios = [r[(document, "rapidjson")] / r[(document, "kelvora")] for r in runs]
            print(f"{document:<14} {ms['kelvora']:>9.3f} {ms['rapidjson']:>10.3f} "
                  f"{statistics.median(ratios):>6.2f}× {min(ratios):>6.2f} {max(ratios):>6.2f}")


if __name__ == "__main__":
    main()
