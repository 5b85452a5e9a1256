"""Every bad input raises the documented exception with a message that
says what is wrong, and leaves the processor usable."""

import pickle

import numpy as np
import pytest

import zvktech

RATES_NAMED = [str(rate) for rate in zvktech.ENGINE_RATES]
GOOD = np.zeros(600, dtype=np.float32)


@pytest.mark.parametrize("rate", [0, -1, 44100.5, float("nan"), float("inf"), 2**32])
def test_bad_sample_rates_name_the_engine_rates(rate):
    with pytest.raises(ValueError) as error:
        zvktech.Processor(rate)
    assert all(r in str(error.value) for r in RATES_NAMED)


@pytest.mark.parametrize("rate", ["48000", None, True, 48000j])
def test_sample_rates_that_are_not_numbers(rate):
    with pytest.raises(TypeError, match="sample_rate"):
        zvktech.Processor(rate)


def test_rates_the_engine_lacks_warn_as_zvk_process_does():
    with pytest.warns(zvktech.EngineRateWarning,
                      match="96000 Hz is not an engine rate; the engine runs at 48000 Hz, so its "
                            "filter bank works at frequencies scaled by 2$"):
        p = zvktech.Processor(96000)
    assert (p.sample_rate, p.engine_rate) == (96000, 48000)
    assert zvktech.engine_rate(44000.0) == 44100
    with pytest.warns(zvktech.EngineRateWarning):
        zvktech.Processor(7000)


@pytest.mark.parametrize("buffer,error", [(0, ValueError), (zvktech.MAX_BUFFER + 1, ValueError),
                                          (4.5, ValueError), ("480", TypeError)])
def test_bad_buffers(buffer, error):
    with pytest.raises(error, match="buffer"):
        zvktech.Processor(48000, buffer)


@pytest.mark.parametrize("samples,reference,error,match", [
    (np.zeros(10, np.int16), None, TypeError, "float32.*int16"),
    (np.zeros(10, np.complex64), None, TypeError, "complex64"),
    (["a", "b"], None, TypeError, "float32"),
    (np.zeros(10, np.float32), np.zeros(10, np.int32), TypeError, "reference"),
    (np.float32(1.0), None, ValueError, "0-D"),
    (np.zeros((4, 2, 2), np.float32), None, ValueError, "3-D"),
    (np.zeros((10, 3), np.float32), None, ValueError, r"\(frames, 2\)"),
    (np.zeros((2, 10), np.float32), None, ValueError, "transpose"),
    (np.zeros(10, np.float32), np.zeros(11, np.float32), ValueError, "10 and 11"),
    # A stereo programme or reference is (frames, 2), as long as the other.
    (np.zeros((10, 2), np.float32), np.zeros((10, 3), np.float32), ValueError, r"\(frames, 2\)"),
    (np.zeros(10, np.float32), np.zeros((11, 2), np.float32), ValueError, "10 and 11"),
])
def test_bad_samples(samples, reference, error, match):
    p = zvktech.Processor(48000)
    with pytest.raises(error, match=match):
        p.process(samples, reference)
    assert len(p.process(GOOD)) == 480  # still usable, nothing taken in


def test_a_stream_keeps_its_layout_until_reset():
    p = zvktech.Processor(48000)
    p.process(GOOD, GOOD)
    with pytest.raises(ValueError, match="reset"):
        p.process(GOOD)
    with pytest.raises(ValueError, match="reset"):
        p.process(np.zeros((10, 2), np.float32))
    assert p.process(GOOD[:0]).shape == (0,)  # an empty chunk fits any stream
    p.reset()
    assert p.process(np.zeros((480, 2), np.float32)).shape == (480, 2)


def test_the_layout_is_asked_for_by_name_and_refused_where_it_cannot_be():
    with pytest.raises(ValueError, match="'stereo' or 'linked'"):
        zvktech.Processor(48000, layout="mid")
    stereo = np.zeros((480, 2), np.float32)
    # Each channel alone, or one image: not both.
    p = zvktech.Processor(48000, layout="stereo", independent_channels=1)
    with pytest.raises(ValueError, match="independent_channels=1"):
        p.process(stereo)
    with pytest.raises(ValueError, match="independent_channels=1"):
        zvktech.Processor(48000, independent_channels=1).process(stereo, GOOD[:480])
    # Without layout= the switch reads a (frames, 2) primary as two channels alone.
    assert zvktech.Processor(48000, independent_channels=1).process(stereo).shape == (480, 2)
    with pytest.raises(ValueError, match="'stereo' or 'linked'"):
        zvktech.process_file("in.wav", "out.wav", layout="left")


def test_unknown_controls_name_the_nearest():
    with pytest.raises(TypeError, match="sensitivity_percent"):
        zvktech.Processor(48000, sensitivity=60)
    p = zvktech.Processor(48000)
    with pytest.raises(KeyError, match="ceiling_percent"):
        p["ceiling"]
    with pytest.raises(KeyError):
        p["ceiling"] = 1
    with pytest.raises(AttributeError, match="limiter_enable"):
        p.limiter_enabled
    with pytest.raises(AttributeError, match="limiter_enable"):
        p.limiter_enabled = 0
    with pytest.raises(AttributeError):
        p.sample_rate = 44100
    with pytest.raises(TypeError, match="unknown control"):
        zvktech.process_file("in.wav", "out.wav", bogus=1)


@pytest.mark.parametrize("value,error", [(1.5, ValueError), (2**31, ValueError),
                                         (-(2**31) - 1, ValueError), ("60", TypeError),
                                         (None, TypeError), (float("nan"), ValueError)])
def test_bad_control_values(value, error):
    with pytest.raises(error, match="sensitivity_percent"):
        zvktech.Processor(48000, sensitivity_percent=value)
    p = zvktech.Processor(48000, sensitivity_percent=60)
    with pytest.raises(error):
        p.sensitivity_percent = value
    assert p.sensitivity_percent == 60


def test_trace_needs_tracing():
    with pytest.raises(RuntimeError, match="trace=True"):
        zvktech.Processor(48000).trace()


def test_stream_state_does_not_pickle():
    p = zvktech.Processor(48000)
    p.process(GOOD[:100])  # held, not yet processed: still stream state
    with pytest.raises(pickle.PicklingError, match="100 frames.*reset"):
        pickle.dumps(p)
    p.reset()
    assert pickle.loads(pickle.dumps(p)).sample_rate == 48000


def test_process_file_errors(tmp_path, soundfile):
    with pytest.raises(FileNotFoundError):
        zvktech.process_file(tmp_path / "missing.wav", tmp_path / "out.wav")
    soundfile.write(tmp_path / "in.wav", np.zeros((100, 3), np.float32), 48000)
    with pytest.raises(ValueError, match="channels"):
        zvktech.process_file(tmp_path / "in.wav", tmp_path / "out.wav")
    soundfile.write(tmp_path / "in.wav", np.zeros(100, np.float32), 48000)
    with pytest.raises(ValueError, match="same file"):
        zvktech.process_file(tmp_path / "in.wav", tmp_path / "in.wav")
    with pytest.raises(ValueError, match="xyz"):
        zvktech.process_file(tmp_path / "in.wav", tmp_path / "out.xyz")
    soundfile.write(tmp_path / "r.wav", np.zeros(90, np.float32), 48000)
    with pytest.raises(ValueError, match="100 frames but the reference 90; use pad=True"):
        zvktech.process_file(tmp_path / "in.wav", tmp_path / "out.wav",
                             reference=tmp_path / "r.wav")
    assert not (tmp_path / "out.wav").exists() and not (tmp_path / "out.xyz").exists()


def test_an_interrupted_process_file_leaves_nothing(tmp_path, soundfile):
    import os
    import signal
    import threading
    rate = 48000
    soundfile.write(tmp_path / "long.wav", np.zeros(240 * rate, np.int16), rate, subtype="PCM_16")
    (tmp_path / "out.wav").write_bytes(b"before")
    timer = threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            zvktech.process_file(tmp_path / "long.wav", tmp_path / "out.wav")
    finally:
        timer.cancel()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["long.wav", "out.wav"]
    assert (tmp_path / "out.wav").read_bytes() == b"before"
