"""Shared fixtures of the Python package's tests: test signals, and
zvk-process run on the same samples, for comparison."""

import functools
import os
import subprocess

import numpy as np
import pytest


@functools.lru_cache(maxsize=64)
def _test_signal(frames, rate, room, seed):
    """The host tests' test material (tests/support/test_signal.h) as
    (reference, primary), from the zvk-test-signal program."""
    program = os.environ.get("ZVK_TEST_SIGNAL", "")
    if not os.access(program, os.X_OK):
        pytest.skip("zvk-test-signal is not built (ZVK_TEST_SIGNAL)")
    raw = subprocess.run([program, str(frames), str(rate), room, str(seed)],
                         check=True, capture_output=True).stdout
    frames_out = np.frombuffer(raw, dtype=np.float32).reshape(frames, 2)
    frames_out.setflags(write=False)
    return frames_out[:, 0], frames_out[:, 1]


def speech_like(frames, rate, seed=1):
    """Bursts of 140 Hz harmonics with a little noise, peaks near 0.3."""
    return _test_signal(frames, rate, "rumble", seed)[1].copy()


def rumble(frames, rate, seed=2):
    """A loud 55 and 110 Hz reference: up in 0.2 s, held, down over the last fifth."""
    return _test_signal(frames, rate, "rumble", seed)[0].copy()


def bits(array):
    """The samples' bit patterns, so that comparisons are bit for bit (and NaN-safe)."""
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


@pytest.fixture(scope="session")
def zvk_process():
    path = os.environ.get("ZVK_PROCESS", "")
    if not os.access(path, os.X_OK):
        pytest.skip("zvk-process is not built (ZVK_PROCESS)")
    return path


@pytest.fixture(scope="session")
def soundfile():
    return pytest.importorskip("soundfile", reason="python3-soundfile is missing")


@pytest.fixture
def run_tool(zvk_process, soundfile, tmp_path):
    """run_tool(args, inputs={name: (samples, rate)}) runs zvk-process in
    tmp_path on float WAV files of the samples; returns tmp_path."""

    def run(args, inputs):
        for name, (samples, rate) in inputs.items():
            soundfile.write(tmp_path / name, samples, rate, subtype="FLOAT")
        subprocess.run([zvk_process, "-q", *args], cwd=tmp_path, check=True)
        return tmp_path

    return run


def pytest_sessionstart(session):
    """With ZVK_EXPECT_PACKAGE_IN set (the wheel's check in CI), the tests
    must run against the package installed there, not a build's."""
    expected = os.environ.get("ZVK_EXPECT_PACKAGE_IN")
    if expected:
        import zvktech
        where = os.path.realpath(zvktech.__file__)
        if not where.startswith(os.path.realpath(expected) + os.sep):
            raise pytest.UsageError(f"zvktech comes from {where}, not from {expected}")
