#!/usr/bin/python3
"""What one zvk-process job's processor time is made of, against its I/O floor.

A corpus of FLAC files (16-bit, two channels, 48 kHz pink noise made with
sox, as a batch's inputs are) goes through `zvk-process -j 1 --out-dir`
(one worker, a report, so the per-buffer lift is measured as in any
batch) in three ways that run alternately, so that a busy moment of the
machine falls on all of them:

- engine on: the tool as a user runs it;
- engine off (`--set engine-enable=0`): the same reading, writing and
  statistics with the module passing the samples through, the I/O floor;
- with `--baseline TOOL`, another build of the tool, engine on, to compare
  two builds in one run.

Prints the medians (and quartiles) of the processor time (user + system,
from the child's resource usage) per audio second, the ratio of engine on
to engine off, and the share of the module's Process calls (from a single
run's summary, `processing ... % of one core`).

  bench/process_job_cost.py [--process build/tools/process/zvk-process] [--runs 15]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile


def run(command):
    """User + system seconds of one run of `command`, and its standard error."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed:\n{err}")
    return usage.ru_utime + usage.ru_stime, err


def summary(values, per):
    q = statistics.quantiles(values, n=4)
    return (f"{statistics.median(values) / per * 1e3:6.2f} ms "
            f"(quartiles {q[0] / per * 1e3:.2f} to {q[2] / per * 1e3:.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--process", default="build/tools/process/zvk-process")
    parser.add_argument("--baseline", help="another zvk-process to time beside it")
    parser.add_argument("--files", type=int, default=8, help="files in the corpus (8)")
    parser.add_argument("--seconds", type=float, default=30.0, help="length of each file (30)")
    parser.add_argument("--runs", type=int, default=15, help="runs of each way (15)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        corpus = os.path.join(work, "corpus")
        os.mkdir(corpus)
        for i in range(args.files):
            subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2",
                            os.path.join(corpus, f"{i}.flac"), "synth", str(args.seconds),
                            "pinknoise", "gain", "-12"], check=True)
        audio = args.files * args.seconds

        def job(tool, *extra):
            out = os.path.join(work, "out")
            return [tool, "--overwrite", "-j", "1", "--out-dir", out, "--report",
                    os.path.join(work, "report.csv"), *extra, corpus]

        ways = {"engine on": job(args.process),
                "engine off": job(args.process, "--set", "engine-enable=0")}
        if args.baseline:
            ways["baseline, engine on"] = job(args.baseline)
        times = {name: [] for name in ways}
        module = []
        first = os.path.join(corpus, "0.flac")
        for _ in range(args.runs):
            for name, command in ways.items():
                times[name].append(run(command)[0])
            # The module's own time, from a single run's summary.
            single = os.path.join(work, "single.flac")
            if os.path.exists(single):
                os.remove(single)
            err = run([args.process, first, single])[1]
            found = re.search(r"([0-9.]+)% of one core", err)
            if found:
                module.append(float(found.group(1)) / 100)

        print(f"{args.files} files of {args.seconds:g} s (FLAC, 16-bit, 2 channels, 48 kHz), "
              f"zvk-process -j 1 with a report, {args.runs} alternating runs, load average "
              f"{os.getloadavg()[0]:.1f} at the end; processor time per audio second:")
        for name, values in times.items():
            print(f"  {name:<22}{summary(values, audio)}")
        on, off = statistics.median(times["engine on"]), statistics.median(times["engine off"])
        print(f"  engine on / engine off: {on / off:.3f}")
        if args.baseline:
            base = statistics.median(times["baseline, engine on"])
            print(f"  engine on / baseline:   {on / base:.3f}")
        if module:
            share = statistics.median(module) * audio / on
            print(f"  the module's Process calls (a single run's summary): "
                  f"{statistics.median(module) * 1e3:.2f} ms per audio second, about "
                  f"{100 * share:.0f} % of the job; decoding, encoding, the statistics and the "
                  f"tool the other {100 * (1 - share):.0f} %")


if __name__ == "__main__":
    main()
