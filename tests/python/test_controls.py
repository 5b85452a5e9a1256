"""Controls: the names of zvk-process --list-params, as keywords,
attributes and keys, with the module's read-back; the configuration
pickles and rebuilds the same stream; the stub lists the API."""

import os
import pickle
import subprocess

import numpy as np
import pytest

import zvktech
from conftest import bits, rumble, speech_like


def test_controls_are_the_tools_parameters(zvk_process):
    listing = subprocess.run([zvk_process, "--list-params"], check=True, capture_output=True,
                             text=True).stdout.splitlines()[1:]
    rows = [line.split()[:4] for line in listing if line[:1].isdigit()]
    assert [(int(i), name.replace("-", "_")) for i, name, _, _ in rows] == \
        [(p.id, p.name) for p in zvktech.PARAMETERS]
    fresh = zvktech.Processor(48000)
    for (_, name, _, default), p in zip(rows, zvktech.PARAMETERS):
        assert fresh[name] == getattr(fresh, p.name) == p.default == int(default.rstrip("*"))


# (control, value set, value the module reads back)
READ_BACK = [
    ("sensitivity_percent", 250, 100), ("sensitivity_percent", -5, 0),
    ("sensitivity_percent", 50, 50), ("input_gain_db", 6, 0), ("input_gain_db", -4, -3),
    ("input_gain_db", -1000, -(2**31)), ("reference_divisor", 0, 1),
    ("reference_divisor", 250, 100), ("reference_gain_db", 30, 30), ("engine_enable", 7, 1),
    ("extra_band_enable", True, 1), ("fixed_mix_percent", 40.0, 40),
    ("independent_channels", 5, 1), ("planar_input", 0, 0),
]


@pytest.mark.parametrize("name,value,held", READ_BACK)
def test_read_back_is_the_modules(name, value, held):
    by_keyword = zvktech.Processor(48000, **{name: value})
    by_attribute = zvktech.Processor(48000)
    setattr(by_attribute, name, value)
    by_key = zvktech.Processor(48000)
    by_key[name] = value
    assert getattr(by_keyword, name) == by_attribute[name] == by_key.controls()[name] == held


def test_mapping_view():
    p = zvktech.Processor(48000, ceiling_percent=70)
    assert list(p) == p.keys() == list(zvktech.CONTROLS) and len(p) == len(zvktech.CONTROLS)
    assert "ceiling_percent" in p and "ceiling" not in p
    assert dict(p.items())["ceiling_percent"] == 70 and p.values()[9] == 70


def test_a_control_set_midstream_reaches_the_module():
    rate = 16000
    x, r = speech_like(3 * rate, rate), rumble(3 * rate, rate)
    p = zvktech.Processor(rate)
    first = p.process(x[:rate], r[:rate])
    p.engine_enable = 0  # bypass: the rest passes unprocessed, from the next buffer on
    rest = p.process(x[rate:], r[rate:], flush=True)
    assert len(first) == rate // 480 * 480
    bypassed = rest[480:]
    assert np.array_equal(bits(bypassed), bits(x[len(first) + 480:]))


def test_pickled_configuration_rebuilds_the_same_stream():
    rate = 44100
    x, r = speech_like(3 * rate, rate), rumble(3 * rate, rate)
    # Order matters for the companion: it copies the controls set before it.
    p = zvktech.Processor(rate, 300, trace=True, independent_channels=1, sensitivity_percent=95)
    p.ceiling_percent = 60
    copy = pickle.loads(pickle.dumps(p))
    assert repr(copy) == repr(p) and copy.controls() == p.controls() and copy.tracing
    assert copy.config() == p.config() == {
        "sample_rate": rate, "buffer": 300, "trace": True, "independent_channels": 1,
        "sensitivity_percent": 95, "ceiling_percent": 60}
    rebuilt = zvktech.Processor(**p.config())
    frames = np.stack([r, x], axis=1)
    expected = p.process(frames, flush=True)
    assert np.array_equal(bits(copy.process(frames, flush=True)), bits(expected))
    assert np.array_equal(bits(rebuilt.process(frames, flush=True)), bits(expected))
    assert len(copy.trace()) == len(p.trace()) > 0
    # The layout goes with it.
    linked = zvktech.Processor(rate, layout="linked")
    assert linked.layout == "linked" and linked.config()["layout"] == "linked"
    assert repr(pickle.loads(pickle.dumps(linked))) == repr(linked) == \
        f"zvktech.Processor({rate}, buffer=480, layout='linked')"
    again = pickle.loads(pickle.dumps(linked))
    assert np.array_equal(bits(again.process(frames, flush=True)),
                          bits(zvktech.Processor(**linked.config()).process(frames, flush=True)))
    assert zvktech.Processor(rate).layout is None


def test_stub_lists_the_api_and_every_control():
    stub = os.path.join(os.path.dirname(zvktech.__file__), "__init__.pyi")
    text = open(stub, encoding="utf-8").read()
    for name in zvktech.__all__ + list(zvktech.CONTROLS):
        assert name in text, name
    assert "Processor(" in zvktech.__doc__ and "process_file" in zvktech.__doc__
