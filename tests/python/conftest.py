"""Shared fixtures of the Python package's tests: test signals, and
zvk-process run on the same samples, for comparison."""

import os
import subprocess

import numpy as np
import pytest


def speech_like(frames, rate, seed=1):
    """Bursts of 140 Hz harmonics with noise, peaks near 0.3."""
    t = np.arange(frames) / rate
    rng = np.random.default_rng(seed)
    tone = sum(np.sin(2 * np.pi * 140 * k * t) / k for k in range(1, 6))
    bursts = 0.5 + 0.5 * np.sin(2 * np.pi * 1.7 * t) ** 2
    return (0.12 * tone * bursts + 0.01 * rng.standard_normal(frames)).astype(np.float32)


def rumble(frames, rate, seed=2):
    """A loud 55 and 110 Hz reference: up in 0.2 s, held, down over the last fifth."""
    t = np.arange(frames) / rate
    rng = np.random.default_rng(seed)
    end = frames / rate
    level = 0.85 * np.clip(np.minimum(t / 0.2, (end - t) / (0.2 * end)), 0.0, 1.0)
    sound = np.sin(2 * np.pi * 55 * t) + 0.5 * np.sin(2 * np.pi * 110 * t)
    return (level * sound + 0.02 * rng.standard_normal(frames)).astype(np.float32)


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
