"""Threads: processing releases the GIL, processors on separate threads
give what they give serially, and one processor shared by threads gives
each call the output it would have had in some serial order."""

import threading
import time

import numpy as np

import zvktech
from conftest import bits, rumble, speech_like

RATE = 24000


def run_threads(count, work):
    errors = []

    def guarded(i):
        try:
            work(i)
        except BaseException as error:  # reported in the main thread
            errors.append(error)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors


def test_four_processors_on_four_threads_equal_serial_runs():
    frames = 2 * RATE + 5
    jobs = [(speech_like(frames, RATE, seed=i), rumble(frames, RATE, seed=10 + i),
             {"sensitivity_percent": 50 + 10 * i}) for i in range(4)]
    serial = [zvktech.Processor(RATE, **c).process(x, r, flush=True) for x, r, c in jobs]
    parallel = [None] * 4

    def work(i):
        x, r, controls = jobs[i]
        p = zvktech.Processor(RATE, **controls)
        parallel[i] = np.concatenate([p.process(x[k:k + 1000], r[k:k + 1000])
                                      for k in range(0, frames, 1000)] + [p.flush()])

    run_threads(4, work)
    for ours, expected in zip(parallel, serial):
        assert np.array_equal(bits(ours), bits(expected))
    assert not np.array_equal(serial[0], serial[1])


def test_a_shared_processor_serialises_whole_calls():
    buffer = 480
    chunk = 4 * buffer  # whole buffers, so that each call returns its own frames
    calls = 8
    x = speech_like(4 * calls * chunk, RATE)
    r = rumble(4 * calls * chunk, RATE)
    pieces = [(x[k:k + chunk], r[k:k + chunk]) for k in range(0, len(x), chunk)]
    shared = zvktech.Processor(RATE, buffer)
    results = {}

    def work(t):
        for n in range(calls):
            i = t * calls + n
            results[i] = shared.process(*pieces[i])

    run_threads(4, work)
    # Find the order the calls ran in: at each step exactly one remaining
    # call's output is what a processor that ran the calls so far gives.
    order = []
    remaining = set(results)
    while remaining:
        matches = []
        for i in sorted(remaining):
            replay = zvktech.Processor(RATE, buffer)
            for j in order:
                replay.process(*pieces[j])
            if np.array_equal(bits(replay.process(*pieces[i])), bits(results[i])):
                matches.append(i)
        assert matches, f"no serial order explains the outputs after {order}"
        order.append(matches[0])
        remaining.remove(matches[0])
    # Each thread's own calls ran in its order.
    for t in range(4):
        mine = [i for i in order if i // calls == t]
        assert mine == sorted(mine)


def test_processing_releases_the_gil():
    samples = speech_like(6_000_000, RATE)
    p = zvktech.Processor(RATE)
    span = {}

    def work():
        span["start"] = time.perf_counter()
        p.process(samples)
        span["end"] = time.perf_counter()

    stamps = []
    thread = threading.Thread(target=work)
    thread.start()
    while thread.is_alive():
        stamps.append(time.perf_counter())
    thread.join()
    inside = np.array([s for s in stamps if span["start"] < s < span["end"]])
    duration = span["end"] - span["start"]
    # Holding the GIL would stop this thread for the whole call.
    assert len(inside) > 100
    assert np.max(np.diff(inside), initial=0.0) < 0.8 * duration


def test_threads_racing_to_fix_a_layout_get_one_layout_or_a_value_error():
    samples = speech_like(4800, RATE)
    for _ in range(20):
        shared = zvktech.Processor(RATE)
        outcomes = [None] * 8

        def work(i):
            try:
                out = shared.process(samples, samples if i % 2 else None)
                outcomes[i] = "pair" if i % 2 else "mono"
                assert len(out) == 4800
            except ValueError as error:
                assert "reset()" in str(error)
                outcomes[i] = "refused"

        run_threads(8, work)
        assert len(set(outcomes) - {"refused"}) == 1, outcomes
