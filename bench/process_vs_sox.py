#!/usr/bin/python3
"""Whole-process time of `zvk-process --float IN OUT` against `sox IN OUT gain 0`.

IN is a 16-bit, two-channel WAV made with sox (60 s of pink noise at 48 kHz
unless told otherwise). The two commands run alternately, each writing over
its output of the previous run as a user's repeated run would, so that a
busy moment of the machine falls on both. Prints the medians (and the
quartiles) of the elapsed time and of the processor time (user + system,
from the child's resource usage) and their ratios.

  bench/process_vs_sox.py [--process build/tools/process/zvk-process] [--runs 30]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command):
    """Elapsed seconds and user + system seconds of one run of `command`."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed")
    return elapsed, usage.ru_utime + usage.ru_stime


def summary(values):
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values) * 1e3:7.1f} ms (quartiles {q[0] * 1e3:.1f} to {q[2] * 1e3:.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--process", default="build/tools/process/zvk-process")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--input", help="a WAV to use instead of the generated one")
    parser.add_argument("--sync", action="store_true",
                        help="sync before each run, so that no run waits for the previous "
                             "one's output to reach the disk")
    parser.add_argument("--verbose", action="store_true", help="also print every elapsed time")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="zvk-process-bench-") as directory:
        source = args.input or os.path.join(directory, "in.wav")
        if not args.input:
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", source, "synth",
                            str(args.seconds), "pinknoise", "vol", "0.5"], check=True)
        commands = {
            "zvk-process --float": [args.process, "-q", "--float", "--layout", "linked", source,
                                    os.path.join(directory, "zvk.wav")],
            "sox gain 0": ["sox", source, os.path.join(directory, "sox.wav"), "gain", "0"],
        }
        times = {name: ([], []) for name in commands}
        for name, command in commands.items():  # warm-up: caches and the outputs' first write
            run(command)
            run(command)
        for _ in range(args.runs):
            for name, command in commands.items():
                if args.sync:
                    os.sync()
                elapsed, cpu = run(command)
                times[name][0].append(elapsed)
                times[name][1].append(cpu)

    print(f"{args.runs} alternating runs each, input {source if args.input else 'generated'}"
          f"{', sync before each' if args.sync else ''}")
    for name, (elapsed, cpu) in times.items():
        print(f"{name:22s} elapsed {summary(elapsed)}   user+sys {summary(cpu)}")
    (zvk_elapsed, zvk_cpu), (sox_elapsed, sox_cpu) = times.values()
    print(f"ratio (medians)        elapsed {statistics.median(zvk_elapsed) / statistics.median(sox_elapsed):.2f}"
          f"   user+sys {statistics.median(zvk_cpu) / statistics.median(sox_cpu):.2f}")
    pairs = lambda a, b: statistics.median(x / y for x, y in zip(a, b))
    print(f"ratio (median of the runs' pairs) elapsed {pairs(zvk_elapsed, sox_elapsed):.2f}"
          f"   user+sys {pairs(zvk_cpu, sox_cpu):.2f}")
    if args.verbose:
        for name, (elapsed, cpu) in times.items():
            print(name, " ".join(f"{e * 1e3:.0f}" for e in sorted(elapsed)))


if __name__ == "__main__":
    main()
