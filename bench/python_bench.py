#!/usr/bin/python3
"""Benchmarks of the Python package (make bench runs it; not a test).

1. One thread: Processor.process (with a reference, buffer = chunk) in
   chunks of 64, 480 and 4096 frames, returning a new array and writing
   into an array passed as ``out``, against the module's own Process over
   the same samples in buffers of the chunk's length, per second of the
   thread's processor time (which a busy machine disturbs less than wall
   time). The chunks are views made before the clock starts, so that the
   figure is the call's and not the slicing's.
2. Threads: 1, 2, 4 and 8 threads, each with its own processor over its
   own copy of the signal in 4096-frame chunks (``out`` passed), against
   the module alone on as many threads (its own Process, no Python) in the
   same run: the binding's throughput as a share of the module's at the
   same thread count, and each one's speed-up over its one thread.

Every case runs long enough for each thread to do at least --work seconds
of the module's work (the signal repeated), the ways alternate within each
repetition, and the figures are medians over --runs repetitions. The load
average before and after is printed: other work on the machine shows most
in the 8-thread figures, where a thread that waits for the GIL gives its
processor away.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--work S] [--runs N]
"""

import argparse
import math
import os
import statistics
import threading
import time

import numpy as np

import zvktech
from zvktech import _zvktech

RATE = 48000
SECONDS = 10  # of signal, repeated as often as --work asks
THREAD_CHUNK = 4096


def signals(frames):
    """A speech-like primary and a loud low reference, the same on every run."""
    t = np.arange(frames) / RATE
    tone = sum(np.sin(2 * np.pi * 140 * k * t) / k for k in range(1, 6))
    primary = 0.12 * tone * (0.5 + 0.5 * np.sin(2 * np.pi * 1.7 * t) ** 2)
    reference = 0.8 * (np.sin(2 * np.pi * 55 * t) + 0.5 * np.sin(2 * np.pi * 110 * t)) / 1.5
    return primary.astype(np.float32), reference.astype(np.float32)


class Signal:
    """One thread's copy of the signal, as chunks and as the module's interleaved input."""

    def __init__(self, primary, reference, chunk):
        frames = len(primary) // chunk * chunk
        self.primary, self.reference = primary[:frames].copy(), reference[:frames].copy()
        self.chunk = chunk
        self.chunks = [(self.primary[at:at + chunk], self.reference[at:at + chunk])
                       for at in range(0, frames, chunk)]
        self.interleaved = np.ascontiguousarray(
            np.stack([self.reference, self.primary], axis=1)).reshape(-1)
        self.frames = frames


def module_run(signal, passes):
    """Thread CPU seconds of the module's own Process over the signal, `passes` times."""
    return sum(_zvktech.module_seconds(signal.interleaved, 2, RATE, signal.chunk)[1]
               for _ in range(passes))


def binding_run(signal, passes, out):
    """Thread CPU seconds of Processor.process over the signal's chunks, `passes` times."""
    p = zvktech.Processor(RATE, signal.chunk)
    target = np.empty(signal.chunk, np.float32) if out else None
    start = time.thread_time()
    for _ in range(passes):
        if out:
            for primary, reference in signal.chunks:
                p.process(primary, reference, out=target)
        else:
            for primary, reference in signal.chunks:
                p.process(primary, reference)
    return time.thread_time() - start


def passes_for(signal, work):
    """How often the signal must run for `work` seconds of the module's time."""
    once = min(module_run(signal, 1) for _ in range(3))
    return max(1, math.ceil(work / once))


def one_thread(primary, reference, args):
    print(f"one thread, with a reference, buffer = chunk; thread processor time per frame, "
          f"median of {args.runs} alternating runs of at least {args.work:g} s each")
    print(f"  {'chunk':>6}{'module':>12}{'process':>12}{'ratio':>8}{'with out':>12}{'ratio':>8}")
    for chunk in (64, 480, 4096):
        signal = Signal(primary, reference, chunk)
        passes = passes_for(signal, args.work)
        frames = signal.frames * passes
        module, fresh, into = [], [], []
        for _ in range(args.runs):
            module.append(module_run(signal, passes) / frames)
            fresh.append(binding_run(signal, passes, False) / frames)
            into.append(binding_run(signal, passes, True) / frames)
        m, f, o = (statistics.median(v) for v in (module, fresh, into))
        print(f"  {chunk:>6}{m * 1e9:>9.2f} ns{f * 1e9:>9.2f} ns{f / m:>8.3f}"
              f"{o * 1e9:>9.2f} ns{o / m:>8.3f}")


def wall_seconds(count, work):
    """Wall seconds of `count` threads running work(i)."""
    workers = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start


def threads(primary, reference, args):
    counts = [1, 2, 4, 8]
    copies = [Signal(primary, reference, THREAD_CHUNK) for _ in range(max(counts))]
    passes = passes_for(copies[0], args.work)
    frames = copies[0].frames * passes
    print(f"threads: one processor per thread, {THREAD_CHUNK}-frame chunks with a reference "
          f"and out, {frames / RATE:.0f} s of audio per thread ({args.work:g} s or more of "
          f"work); total frames per wall second, median of {args.runs} alternating runs")
    print(f"  {'threads':>7}{'module alone':>15}{'speed-up':>10}{'binding':>15}{'speed-up':>10}"
          f"{'binding / module':>18}")
    base = {}
    for count in counts:
        rates = {"module": [], "binding": []}
        for _ in range(args.runs):
            rates["module"].append(count * frames / wall_seconds(
                count, lambda i: module_run(copies[i], passes)))
            rates["binding"].append(count * frames / wall_seconds(
                count, lambda i: binding_run(copies[i], passes, True)))
        m, b = statistics.median(rates["module"]), statistics.median(rates["binding"])
        base.setdefault("module", m)
        base.setdefault("binding", b)
        print(f"  {count:>7}{m:>15,.0f}{m / base['module']:>10.2f}{b:>15,.0f}"
              f"{b / base['binding']:>10.2f}{b / m:>18.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", type=float, default=1.0,
                        help="seconds of the module's work per thread and case (1)")
    parser.add_argument("--runs", type=int, default=5, help="repetitions (5)")
    args = parser.parse_args()
    primary, reference = signals(SECONDS * RATE)
    print(f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} before")
    one_thread(primary, reference, args)
    threads(primary, reference, args)
    print(f"load average {os.getloadavg()[0]:.1f} after")


if __name__ == "__main__":
    main()
