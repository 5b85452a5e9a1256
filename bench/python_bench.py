#!/usr/bin/python3
"""Benchmarks of the Python package (make bench runs it; not a test).

1. The binding's overhead: frames per second through Processor.process in
   4096-frame chunks against the module's own Process over the same
   samples in 4096-frame buffers, in the same run, alternating; per second
   of the thread's processor time (which a busy machine disturbs less than
   wall time), the median and the best of the runs.
2. Threads: 1, 2, 4 and 8 threads, each with its own processor over its
   own copy of the signal; the speed-up of the total throughput over one
   thread, and that as a share of linear. The module alone on as many
   threads (its own Process, no Python) shows what the machine gives.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--seconds S] [--runs N]
"""

import argparse
import os
import statistics
import threading
import time

import numpy as np

import zvktech
from zvktech import _zvktech

RATE = 48000
CHUNK = 4096


def signals(frames):
    """A speech-like primary and a loud low reference, the same on every run."""
    t = np.arange(frames) / RATE
    tone = sum(np.sin(2 * np.pi * 140 * k * t) / k for k in range(1, 6))
    primary = 0.12 * tone * (0.5 + 0.5 * np.sin(2 * np.pi * 1.7 * t) ** 2)
    reference = 0.8 * (np.sin(2 * np.pi * 55 * t) + 0.5 * np.sin(2 * np.pi * 110 * t)) / 1.5
    return primary.astype(np.float32), reference.astype(np.float32)


def binding_seconds(primary, reference):
    """(wall, thread CPU) seconds of Processor.process over the signal in chunks."""
    p = zvktech.Processor(RATE, CHUNK)
    start, cpu = time.perf_counter(), time.thread_time()
    for at in range(0, len(primary), CHUNK):
        if reference is None:
            p.process(primary[at:at + CHUNK])
        else:
            p.process(primary[at:at + CHUNK], reference[at:at + CHUNK])
    p.flush()
    return time.perf_counter() - start, time.thread_time() - cpu


def overhead(primary, reference, runs):
    frames = len(primary)
    cases = [("mono", primary, None, primary, 1),
             ("with reference", primary, reference,
              np.ascontiguousarray(np.stack([reference, primary], axis=1)), 2)]
    print(f"binding overhead: {frames} frames at {RATE} Hz, {CHUNK}-frame chunks, {runs} "
          "alternating runs; frames per second of processor time, median (best)")
    print(f"  {'case':<16}{'module Process':>27}{'Processor.process':>27}{'overhead':>17}")
    for name, p, r, interleaved, channels in cases:
        module, binding = [], []
        for _ in range(runs):
            module.append(_zvktech.module_seconds(interleaved.reshape(-1), channels, RATE, CHUNK)[1])
            binding.append(binding_seconds(p, r)[1])
        m, b = statistics.median(module), statistics.median(binding)
        mb, bb = min(module), min(binding)
        print(f"  {name:<16}{frames / m:>14,.0f} ({frames / mb:>10,.0f})"
              f"{frames / b:>14,.0f} ({frames / bb:>10,.0f})"
              f"{100 * (b / m - 1):>9.1f}% ({100 * (bb / mb - 1):>4.1f}%)")


def parallel_rate(count, runs, work):
    """Total frames per wall second of `count` threads running work(i), median of runs."""
    walls = []
    for _ in range(runs):
        workers = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        walls.append(time.perf_counter() - start)
    return statistics.median(walls)


def threads(primary, reference, runs):
    counts = [1, 2, 4, 8]
    frames = len(primary)
    print(f"threads: one processor per thread, {frames} frames each, with reference, "
          f"median of {runs} runs; {os.cpu_count()} processors, load average "
          f"{os.getloadavg()[0]:.1f} before")
    copies = [(primary.copy(), reference.copy()) for _ in range(max(counts))]
    interleaved = [np.ascontiguousarray(np.stack([r, p], axis=1)).reshape(-1) for p, r in copies]
    print(f"  {'threads':>7}{'frames/s':>16}{'speed-up':>10}{'of linear':>11}"
          f"{'module alone: speed-up':>25}{'of linear':>11}")
    base = module_base = None
    for count in counts:
        rate = count * frames / parallel_rate(count, runs, lambda i: binding_seconds(*copies[i]))
        module_rate = count * frames / parallel_rate(
            count, runs, lambda i: _zvktech.module_seconds(interleaved[i], 2, RATE, CHUNK))
        base = base or rate
        module_base = module_base or module_rate
        print(f"  {count:>7}{rate:>16,.0f}{rate / base:>10.2f}{100 * rate / base / count:>10.0f}%"
              f"{module_rate / module_base:>25.2f}"
              f"{100 * module_rate / module_base / count:>10.0f}%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=20.0, help="signal length (20)")
    parser.add_argument("--runs", type=int, default=5, help="repetitions (5)")
    args = parser.parse_args()
    primary, reference = signals(int(args.seconds * RATE))
    overhead(primary, reference, args.runs)
    threads(primary, reference, args.runs)


if __name__ == "__main__":
    main()
