"""process_file where it waits and where it is stopped: a FIFO without its
other end holds neither other threads nor Ctrl-C back, a termination
signal leaves no temporary file beside OUT, and bad arguments are refused
before anything is read."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
import wave
from pathlib import Path

import numpy as np
import pytest

import zvktech


def write_wav(path, seconds, rate=48000):
    """Mono 16-bit noise at -20 dBFS or so."""
    rng = np.random.default_rng(3)
    codes = (3000 * rng.standard_normal(int(seconds * rate))).clip(-32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(codes.tobytes())


def hidden(directory):
    return sorted(p.name for p in Path(directory).iterdir() if p.name.startswith("."))


def child(code, cwd):
    """A Python running `code` with the package importable."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("side", ["output", "input"])
def test_a_fifo_without_its_other_end_holds_no_other_thread(tmp_path, side):
    write_wav(tmp_path / "in.wav", 0.2)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    args = (tmp_path / "in.wav", fifo) if side == "output" else (fifo, tmp_path / "out.wav")
    errors = []

    def job():
        try:
            zvktech.process_file(*args, format="wav")
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    worker = threading.Thread(target=job)
    worker.start()
    # While the job waits for the FIFO's other end, this thread runs.
    counted = 0
    deadline = time.monotonic() + 0.3
    while time.monotonic() < deadline:
        counted += 1
    assert counted > 1000, "the waiting job held the GIL"
    if side == "output":
        with open(fifo, "rb") as reader:
            data = reader.read()
        assert data[:4] == b"RIFF"
    else:
        with open(fifo, "wb") as writer:
            writer.write((tmp_path / "in.wav").read_bytes())
    worker.join(timeout=30)
    assert not worker.is_alive()
    assert errors == []


@pytest.mark.parametrize("side", ["output", "input"])
def test_ctrl_c_ends_a_wait_for_a_fifo(tmp_path, side):
    write_wav(tmp_path / "in.wav", 0.2)
    os.mkfifo(tmp_path / "fifo")
    args = "'in.wav', 'fifo'" if side == "output" else "'fifo', 'out.wav'"
    run = child(f"""
        import sys, zvktech
        try:
            print("starting", flush=True)
            zvktech.process_file({args}, format="wav")
        except KeyboardInterrupt:
            sys.exit(42)
        sys.exit(1)
        """, tmp_path)
    assert run.stdout.readline() == "starting\n"
    time.sleep(0.3)  # into the wait
    run.send_signal(signal.SIGINT)
    try:
        status = run.wait(timeout=10)
    except subprocess.TimeoutExpired:
        run.kill()
        run.wait()
        pytest.fail("Ctrl-C did not end the wait")
    assert status == 42, run.stderr.read()
    assert hidden(tmp_path) == []


def test_sigterm_leaves_no_temporary_file_beside_out(tmp_path):
    write_wav(tmp_path / "long.wav", 120)
    run = child("""
        import zvktech
        zvktech.process_file("long.wav", "out.wav", buffer=1)
        """, tmp_path)
    deadline = time.monotonic() + 30
    while not hidden(tmp_path) and time.monotonic() < deadline and run.poll() is None:
        time.sleep(0.001)
    assert hidden(tmp_path) != [], "the run ended before its temporary file was seen"
    run.send_signal(signal.SIGTERM)
    assert run.wait(timeout=30) == -signal.SIGTERM
    assert hidden(tmp_path) == []
    assert not (tmp_path / "out.wav").exists()


def test_an_empty_output_name_is_refused_before_anything_is_read(tmp_path, monkeypatch):
    # Five minutes of audio: processing them would take half a second.
    write_wav(tmp_path / "long.wav", 300)
    monkeypatch.chdir(tmp_path)
    start = time.monotonic()
    with pytest.raises(ValueError, match="output needs a file name"):
        zvktech.process_file("long.wav", "")
    assert time.monotonic() - start < 0.25
    assert hidden(tmp_path) == []
