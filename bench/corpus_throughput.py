#!/usr/bin/python3
"""Corpus throughput: audio seconds per wall second for a batch of files.

Writes the batch tests' corpus (mixed rates, channel counts and formats,
one file in eleven Ogg Vorbis) with build/tests/tools/zvk_batch_corpus and
processes all of it, for each job count N:

- zvk-process -j N --out-dir (one process, N worker threads);
- xargs -P N of single zvk-process runs, one process per file;
- python3 -m zvktech.batch on a LocalCluster of N worker processes, timed
  once the cluster is up (its start-up is printed apart).

Each is run --runs times, alternating, every output rewritten
(--overwrite); the medians are printed, with the efficiency against -j 1
times N, and the audio seconds per processor second of the first two. Not
a test: the figures depend on the machine and its load.

  bench/corpus_throughput.py [--build build] [--files 400] [--seconds 3] [--jobs 1,2,4,8,15]
"""

import argparse
import csv
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


CPU = {}  # method name -> processor seconds (user + system) of its child processes, summed


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start


def audio_seconds(report):
    """The sum of the processed files' durations in a zvk-process CSV report."""
    with open(report, encoding="utf-8", newline="") as file:
        return sum(float(row["duration_s"]) for row in csv.DictReader(file) if row["duration_s"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--jobs", default=f"1,2,4,8,{os.cpu_count()}")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()

    tool = os.path.abspath(os.path.join(args.build, "tools", "process", "zvk-process"))
    generator = os.path.join(args.build, "tests", "tools", "zvk_batch_corpus")
    for program in (tool, generator):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is not built (cmake --build {args.build})")
    jobs = sorted({int(j) for j in args.jobs.split(",")})

    dask = None
    if not args.no_dask:
        try:
            import distributed

            sys.path.insert(0, os.path.join(args.build, "python"))
            from zvktech import batch

            dask = (distributed, batch)
        except ImportError as error:
            print(f"Dask left out: {error}")

    with tempfile.TemporaryDirectory(prefix="zvk-corpus-bench-") as scratch:
        corpus = os.path.join(scratch, "in")
        subprocess.run([generator, corpus, str(args.files), str(args.seconds), "--no-broken"],
                       check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(scratch, "out")
        report = os.path.join(scratch, "report.csv")
        # Once to warm the page cache and to learn the audio's length.
        subprocess.run([tool, "-q", "--out-dir", out, "--report", report, corpus], check=True)
        audio = audio_seconds(report)
        files = sorted(os.path.join(d, f) for d, _, names in os.walk(corpus) for f in names)
        pairs = os.path.join(scratch, "pairs.txt")
        with open(pairs, "w", encoding="utf-8") as list_file:
            for path in files:
                target = os.path.join(out, os.path.relpath(path, corpus))
                list_file.write(f"{path}\n{target}\n")
        print(f"corpus: {len(files)} files, {audio:.0f} s of audio; {os.cpu_count()} cores, "
              f"load average {os.getloadavg()[0]:.1f} at the start")

        def cli(n):
            return timed([tool, "-q", "--overwrite", "-j", str(n), "--out-dir", out, corpus])

        def xargs(n):
            return timed(["xargs", "-P", str(n), "-n", "2", "-d", "\n", tool, "-q"],
                         stdin=open(pairs, encoding="utf-8"))

        results = {}
        for n in jobs:
            methods = {"zvk-process -j": cli, "xargs -P": xargs}
            client = cluster = None
            if dask is not None:
                distributed, batch = dask
                start = time.perf_counter()
                cluster = distributed.LocalCluster(n_workers=n, threads_per_worker=1,
                                                   processes=True, dashboard_address=":0")
                client = distributed.Client(cluster)
                print(f"  LocalCluster of {n}: up in {time.perf_counter() - start:.1f} s")
                batch_args = batch.parse_arguments(["-q", "--overwrite", "--zvk-process", tool,
                                                    "--out-dir", out, corpus])

                def on_dask(_, client=client, batch_args=batch_args, batch=batch):
                    start = time.perf_counter()
                    batch.run(batch_args, client)
                    return time.perf_counter() - start

                methods["zvktech.batch"] = on_dask
            times = {name: [] for name in methods}
            for _ in range(args.runs):
                for name, method in methods.items():
                    cpu = children_cpu()
                    times[name].append(method(n))
                    CPU[name] = CPU.get(name, 0.0) + children_cpu() - cpu
            if client is not None:
                client.close()
                cluster.close()
            for name, values in times.items():
                results[(name, n)] = audio / statistics.median(values)

        names = ["zvk-process -j", "xargs -P"] + (["zvktech.batch"] if dask else [])
        print(f"{'jobs':>5} " + " ".join(f"{name + ' (x rt, eff.)':>30}" for name in names))
        for n in jobs:
            cells = []
            for name in names:
                rate = results[(name, n)]
                efficiency = rate / (results[(name, jobs[0])] * n / jobs[0])
                cells.append(f"{rate:17.0f} {100 * efficiency:11.0f} %")
            print(f"{n:>5} " + " ".join(f"{cell:>30}" for cell in cells))
        if dask:
            print("zvktech.batch against zvk-process -j at the same count: " + ", ".join(
                f"{n}: {100 * results[('zvktech.batch', n)] / results[('zvk-process -j', n)]:.0f} %"
                for n in jobs))
        # The processes of a run are its children for zvk-process and xargs;
        # Dask's workers are not, so its processor time is not counted.
        for name in ("zvk-process -j", "xargs -P"):
            runs = args.runs * len(jobs)
            print(f"{name}: {audio * runs / CPU[name]:.0f} audio s per processor s (user + system)")
        print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
