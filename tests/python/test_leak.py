"""No leak: 10,000 processors made, used and dropped leave resident
memory where the first thousand put it."""

import gc

import numpy as np
import pytest

import zvktech


def resident_bytes():
    try:
        with open("/proc/self/statm", encoding="ascii") as statm:
            pages = int(statm.read().split()[1])
    except OSError:
        pytest.skip("no /proc/self/statm")
    import resource
    return pages * resource.getpagesize()


def cycle(samples, reference):
    p = zvktech.Processor(48000, 480, trace=True, independent_channels=1)
    p.process(samples, reference)
    p.flush()
    p.trace()
    pickle_state = p.config()
    return len(pickle_state)


def test_ten_thousand_processors_leave_memory_flat():
    samples = np.linspace(-0.5, 0.5, 1000, dtype=np.float32)
    reference = samples[::-1].copy()
    for _ in range(1000):
        cycle(samples, reference)
    gc.collect()
    before = resident_bytes()
    for _ in range(10_000):
        cycle(samples, reference)
    gc.collect()
    grown = resident_bytes() - before
    # An instance with its companion and buffers is tens of kilobytes, so a
    # leak of one per cycle would be hundreds of megabytes.
    assert grown < 4 * 1024 * 1024, f"resident memory grew by {grown} bytes"
