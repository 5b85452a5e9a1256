"""The package gives, bit for bit, what zvk-process gives for the same
samples and settings: mono, linked, independent, a primary with a
reference, stereo programmes with and without a mono or stereo reference,
at several rates and buffer sizes; process_file writes the same bytes, and
the trace holds the same rows."""

import numpy as np
import pytest

import zvktech
from conftest import bits, rumble, speech_like

SECONDS = 4.0  # the detector's envelopes take about two seconds to lift

# (rate, buffer, layout, controls in order, zvk-process's options)
CASES = [
    (48000, 480, "mono", {}, []),
    (48000, 480, "linked", {"sensitivity_percent": 60}, ["--set", "sensitivity=60"]),
    (44100, 480, "independent", {"independent_channels": 1, "ceiling_percent": 70},
     ["--independent", "--set", "ceiling-percent=70"]),
    (16000, 100, "pair", {"extra_band_enable": 1}, ["--set", "extra-band-enable=1"]),
    (22050, 64, "linked", {"reference_gain_db": 30, "mix_offset_percent": 20},
     ["--set", "reference_gain_db=30", "--set", "mix-offset=20"]),
    (48000, 480, "stereo", {}, []),
    (32000, 100, "stereo-pair", {"sensitivity_percent": 60}, ["--set", "sensitivity=60"]),
    (44100, 480, "stereo-references", {"reference_gain_db": 12},
     ["--set", "reference-gain-db=12"]),
    (16000, 64, "mono-over-stereo", {}, []),
]


def stereo_of(primary, reference):
    """A stereo programme and a stereo reference whose channels differ."""
    return (np.stack([primary, 0.5 * np.roll(primary, 777)], axis=1),
            np.stack([reference, 0.25 * np.roll(reference, 4000)], axis=1))


def signals(rate):
    frames = int(SECONDS * rate) + 37  # not a whole number of buffers
    return speech_like(frames, rate), rumble(frames, rate)


def processor_output(rate, buffer, layout, controls, primary, reference):
    p = zvktech.Processor(rate, buffer, layout="linked" if layout == "linked" else None,
                          **controls)
    if layout == "mono":
        return p.process(primary, flush=True)
    stereo, stereo_reference = stereo_of(primary, reference)
    calls = {"pair": (primary, reference), "stereo": (stereo,),
             "stereo-pair": (stereo, reference), "stereo-references": (stereo, stereo_reference),
             "mono-over-stereo": (primary, stereo_reference)}
    if layout in calls:
        return p.process(*calls[layout], flush=True)
    return p.process(np.stack([reference, primary], axis=1), flush=True)


def tool_output(run_tool, soundfile, rate, buffer, layout, options, primary, reference):
    args = ["--float", "--buffer", str(buffer), *options]
    if layout == "mono":
        inputs = {"in.wav": (primary, rate)}
        args += ["in.wav", "out.wav"]
    elif layout == "pair":
        inputs = {"p.wav": (primary, rate), "r.wav": (reference, rate)}
        args += ["--primary", "p.wav", "--reference", "r.wav", "out.wav"]
    elif layout == "stereo":
        inputs = {"in.wav": (stereo_of(primary, reference)[0], rate)}
        args += ["in.wav", "out.wav"]
    elif layout.startswith(("stereo-", "mono-over")):
        stereo, stereo_reference = stereo_of(primary, reference)
        inputs = {"p.wav": (primary if layout == "mono-over-stereo" else stereo, rate),
                  "r.wav": (reference if layout == "stereo-pair" else stereo_reference, rate)}
        args += ["--primary", "p.wav", "--reference", "r.wav", "out.wav"]
    else:
        inputs = {"in.wav": (np.stack([reference, primary], axis=1), rate)}
        args += ["--layout", "linked", "in.wav", "out.wav"]
    out, _ = soundfile.read(run_tool(args, inputs) / "out.wav", dtype="float32")
    return out


@pytest.mark.parametrize("rate,buffer,layout,controls,options", CASES)
def test_output_equals_zvk_process(run_tool, soundfile, rate, buffer, layout, controls, options):
    primary, reference = signals(rate)
    ours = processor_output(rate, buffer, layout, controls, primary, reference)
    theirs = tool_output(run_tool, soundfile, rate, buffer, layout, options, primary, reference)
    assert ours.shape == theirs.shape
    assert np.array_equal(bits(ours), bits(theirs))


def test_reference_and_mode_change_the_output():
    # Guards the comparisons above against a binding that ignores the
    # reference or the mode: each gives other samples.
    rate = 48000
    primary, reference = signals(rate)
    mono = processor_output(rate, 480, "mono", {}, primary, reference)
    pair = processor_output(rate, 480, "pair", {}, primary, reference)
    linked = processor_output(rate, 480, "linked", {}, primary, reference)
    independent = processor_output(rate, 480, "linked", {"independent_channels": 1}, primary,
                                   reference)
    assert not np.array_equal(mono, pair)
    assert np.array_equal(bits(pair), bits(linked[:, 1]))
    assert np.array_equal(bits(linked[:, 0]), bits(linked[:, 1]))
    # Independent: channel 0 alone against silence is the mono path; channel 1
    # (the companion's) is not steered by channel 0.
    assert np.array_equal(bits(independent[:, 0]),
                          bits(processor_output(rate, 480, "mono", {}, reference, None)))
    assert not np.array_equal(independent[:, 1], linked[:, 1])
    # Lifted while the reference is loud.
    held = slice(len(primary) // 2, 3 * len(primary) // 4)
    assert np.sqrt(np.mean(pair[held] ** 2)) > 1.2 * np.sqrt(np.mean(mono[held] ** 2))


@pytest.mark.parametrize("suffix,extra,layout", [("wav", ["--float"], "linked"),
                                                ("wav", [], "linked"), ("flac", [], "linked"),
                                                ("wav", [], None), ("wav", ["--float"], "stereo")])
def test_process_file_writes_zvk_process_bytes(run_tool, soundfile, tmp_path, suffix, extra,
                                               layout):
    rate = 24000
    primary, reference = signals(rate)
    stereo = np.stack([reference, primary], axis=1)
    # 16-bit input, so that the PCM paths of reader and writer take part.
    soundfile.write(tmp_path / "in16.wav", stereo, rate, subtype="PCM_16")
    options = [] if layout is None else ["--layout", layout]
    run_tool([*extra, *options, "--buffer", "300", "--set", "sensitivity=90", "in16.wav",
              f"tool.{suffix}"], {})
    zvktech.process_file(tmp_path / "in16.wav", tmp_path / f"ours.{suffix}", buffer=300,
                         float_output=bool(extra), layout=layout, sensitivity_percent=90)
    assert (tmp_path / f"ours.{suffix}").read_bytes() == (tmp_path / f"tool.{suffix}").read_bytes()


def test_process_file_pair_and_trace_equal_zvk_process(run_tool, tmp_path):
    rate = 48000
    primary, reference = signals(rate)
    run_tool(["--float", "--trace", "tool.csv", "--primary", "p.wav", "--reference", "r.wav",
              "tool.wav"], {"p.wav": (primary, rate), "r.wav": (reference, rate)})
    trace = zvktech.process_file(tmp_path / "p.wav", tmp_path / "ours.wav",
                                 reference=tmp_path / "r.wav", float_output=True, trace=True)
    assert (tmp_path / "ours.wav").read_bytes() == (tmp_path / "tool.wav").read_bytes()

    csv = np.genfromtxt(tmp_path / "tool.csv", delimiter=",", names=True)
    assert trace.dtype.names == csv.dtype.names
    assert len(trace) == len(csv) == -(-len(primary) // 480)
    # The CSV rounds levels to 3 decimals and engine values to 9 digits.
    for name in csv.dtype.names:
        tolerance = 5e-4 if name.endswith(("_dbfs", "_db")) else 1e-6
        np.testing.assert_allclose(trace[name], csv[name], rtol=1e-7, atol=tolerance,
                                   err_msg=name)
    assert np.nanmax(trace.gain_db) > 3.0  # the rumble lifts the primary

    # The same rows from a Processor fed in odd chunks.
    p = zvktech.Processor(rate, trace=True)
    for chunk in np.array_split(np.arange(len(primary)), 7):
        p.process(primary[chunk], reference[chunk])
    p.flush()
    rows = p.trace(as_dict=True)
    assert list(rows) == list(csv.dtype.names)
    for name, column in rows.items():
        assert np.array_equal(column, trace[name], equal_nan=True), name


def test_stereo_pairs_and_traces_equal_zvk_process(run_tool, tmp_path):
    # process_file on a stereo primary with a stereo reference, and with a
    # mono primary over it, padded: the tool's bytes and trace rows.
    rate = 32000
    primary, reference = signals(rate)
    stereo, stereo_reference = stereo_of(primary, reference)
    for name, samples in (("stereo", stereo), ("mono", primary)):
        run_tool(["--float", "--pad", "--trace", "tool.csv", "--primary", "p.wav", "--reference",
                  "r.wav", "tool.wav"],
                 {"p.wav": (samples, rate), "r.wav": (stereo_reference[:-1000], rate)})
        trace = zvktech.process_file(tmp_path / "p.wav", tmp_path / "ours.wav",
                                     reference=tmp_path / "r.wav", pad=True, float_output=True,
                                     trace=True)
        assert (tmp_path / "ours.wav").read_bytes() == (tmp_path / "tool.wav").read_bytes(), name
        csv = np.genfromtxt(tmp_path / "tool.csv", delimiter=",", names=True)
        assert len(trace) == len(csv)
        for column in ("primary_dbfs", "reference_dbfs", "output_dbfs", "gain_curve_mean"):
            np.testing.assert_allclose(trace[column], csv[column], rtol=1e-7, atol=5e-4,
                                       err_msg=f"{name} {column}")


def test_equal_channels_are_the_mono_path_and_an_equal_stereo_reference_the_mono_one():
    rate = 44100
    primary, reference = signals(rate)
    both = np.stack([primary, primary], axis=1)
    reference_both = np.stack([reference, reference], axis=1)
    mono = processor_output(rate, 480, "mono", {}, primary, reference)
    pair = processor_output(rate, 480, "pair", {}, primary, reference)
    stereo = zvktech.Processor(rate).process(both, flush=True)
    steered = zvktech.Processor(rate).process(both, reference, flush=True)
    steered_by_both = zvktech.Processor(rate).process(both, reference_both, flush=True)
    mono_by_both = zvktech.Processor(rate).process(primary, reference_both, flush=True)
    for channel in (0, 1):
        assert np.array_equal(bits(stereo[:, channel]), bits(mono))
        assert np.array_equal(bits(steered[:, channel]), bits(pair))
        assert np.array_equal(bits(steered_by_both[:, channel]), bits(pair))
    assert np.array_equal(bits(mono_by_both), bits(pair))
    # A stereo reference steers as the mean of its channels: (r, 0) is r / 2.
    half = zvktech.Processor(rate).process(
        primary, np.stack([reference, np.zeros_like(reference)], axis=1), flush=True)
    halved = zvktech.Processor(rate).process(primary, reference * np.float32(0.5), flush=True)
    assert np.array_equal(bits(half), bits(halved))
    assert not np.array_equal(half, pair)
