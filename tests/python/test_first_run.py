"""Presets, calibration and the final limiter from Python: the same table,
rule and limiter as zvk-process, and the same bytes."""

import numpy as np
import pytest

import zvktech
from conftest import bits, speech_like

RATE = 48000


def room(seconds=6.0, quiet_dbfs=-60.0, loud_dbfs=-25.0):
    """A steady 50 and 100 Hz hum at `quiet_dbfs` RMS, at `loud_dbfs` in the middle third."""
    t = np.arange(int(seconds * RATE)) / RATE
    hum = np.sin(2 * np.pi * 50 * t) * 1.2649 + np.sin(2 * np.pi * 100 * t) * 0.6325
    level = np.full(t.shape, quiet_dbfs)
    level[len(t) // 3 : 2 * len(t) // 3] = loud_dbfs
    return (hum * 10 ** (level / 20)).astype(np.float32)


def test_the_presets_are_the_tools_table(run_tool, soundfile, tmp_path):
    assert [p.key for p in zvktech.PRESETS] == ["default", "speech", "car", "levelling"]
    speech = zvktech.PRESETS[1].controls
    assert len(speech) == 15 and speech["extra_band_enable"] == 1
    assert speech["sensitivity_percent"] == 100 and speech["ceiling_percent"] == 88
    primary = speech_like(2 * RATE, RATE)
    reference = room(2.0)
    for preset in zvktech.PRESETS:
        run_tool(["--float", "--preset", preset.key, "--primary", "p.wav", "--reference", "r.wav",
                  "tool.wav"], {"p.wav": (primary, RATE), "r.wav": (reference, RATE)})
        tool, _ = soundfile.read(tmp_path / "tool.wav", dtype="float32")
        p = zvktech.Processor(RATE, preset=preset.name)  # by title as well as by key
        assert np.array_equal(bits(p.process(primary, reference, flush=True)), bits(tool))
        assert p.controls().items() >= preset.controls.items()
    with pytest.raises(ValueError, match="unknown preset 'loud'; the presets are default, speech"):
        zvktech.Processor(RATE, preset="loud")


def test_calibration_is_zvk_lives_rule_and_lifts_in_the_noise(run_tool, tmp_path):
    reference = room()
    c = zvktech.calibrate(reference, RATE)
    assert c.quiet_dbfs == pytest.approx(-60.0, abs=0.1)
    assert c.onset_dbfs == pytest.approx(c.quiet_dbfs + 10.0)
    assert c.reference_gain_db == round(-17.0 - c.onset_dbfs)
    assert zvktech.calibrate(reference, RATE, onset_above_db=20).reference_gain_db == \
        c.reference_gain_db - 10
    # Processor(calibrate=...) is the gain set; it lifts while the room is loud.
    primary = speech_like(len(reference), RATE)
    lifted = zvktech.Processor(RATE, calibrate=reference).process(primary, reference, flush=True)
    same = zvktech.Processor(RATE, reference_gain_db=c.reference_gain_db)
    assert np.array_equal(bits(lifted), bits(same.process(primary, reference, flush=True)))
    loud = slice(len(primary) * 2 // 5, len(primary) * 3 // 5)
    lift = 20 * np.log10(np.sqrt(np.mean(lifted[loud] ** 2) / np.mean(primary[loud] ** 2)))
    assert lift >= 6.0
    # Files: the bytes of zvk-process --calibrate.
    run_tool(["--calibrate", "--primary", "p.wav", "--reference", "r.wav", "tool.wav"],
             {"p.wav": (primary, RATE), "r.wav": (reference, RATE)})
    zvktech.process_file(tmp_path / "p.wav", tmp_path / "ours.wav", reference=tmp_path / "r.wav",
                         calibrate=True)
    assert (tmp_path / "ours.wav").read_bytes() == (tmp_path / "tool.wav").read_bytes()
    assert zvktech.calibrate_file(tmp_path / "r.wav").reference_gain_db == c.reference_gain_db
    with pytest.raises(ValueError, match="needs a reference"):
        zvktech.process_file(tmp_path / "p.wav", tmp_path / "x.wav", calibrate=True)


def test_a_stereo_reference_calibrates_as_the_mean_of_its_channels(run_tool, tmp_path):
    # The left channel the room, the right silent: heard as the room 6 dB down.
    room_noise = room()
    stereo = np.stack([room_noise, np.zeros_like(room_noise)], axis=1)
    c = zvktech.calibrate(stereo, RATE)
    assert c == zvktech.calibrate(room_noise * np.float32(0.5), RATE)
    assert c.quiet_dbfs == pytest.approx(-66.0, abs=0.1)
    primary = speech_like(len(room_noise), RATE)
    programme = np.stack([primary, 0.5 * primary], axis=1)
    run_tool(["--calibrate", "--primary", "p.wav", "--reference", "r.wav", "tool.wav"],
             {"p.wav": (programme, RATE), "r.wav": (stereo, RATE)})
    zvktech.process_file(tmp_path / "p.wav", tmp_path / "ours.wav", reference=tmp_path / "r.wav",
                         calibrate=True)
    assert (tmp_path / "ours.wav").read_bytes() == (tmp_path / "tool.wav").read_bytes()
    assert zvktech.calibrate_file(tmp_path / "r.wav") == c
    # A two-channel file alone is calibrated from its channel 0 only in the
    # module's two-channel layout, as zvk-process --layout linked does.
    run_tool(["--calibrate", "--layout", "linked", "r.wav", "tool-linked.wav"], {})
    zvktech.process_file(tmp_path / "r.wav", tmp_path / "ours-linked.wav", calibrate=True,
                         layout="linked")
    assert (tmp_path / "ours-linked.wav").read_bytes() == \
        (tmp_path / "tool-linked.wav").read_bytes()
    with pytest.raises(ValueError, match="needs a reference"):
        zvktech.process_file(tmp_path / "r.wav", tmp_path / "x.wav", calibrate=True)


def test_the_limiter_holds_its_ceiling_and_is_zvk_process_limiter(run_tool, soundfile, tmp_path):
    loud = np.stack([speech_like(RATE, RATE) * 5, speech_like(RATE, RATE, seed=3)], axis=1)
    for ceiling in (-1.0, -6.0, 0.0):
        out = zvktech.limit(loud, RATE, ceiling_dbfs=ceiling)
        assert out.shape == loud.shape
        assert np.abs(out).max() <= np.float32(10 ** (ceiling / 20))
    quiet = loud * 0.1
    assert np.array_equal(bits(zvktech.limit(quiet, RATE)), bits(quiet))
    with pytest.raises(ValueError, match="-24..0"):
        zvktech.limit(quiet, RATE, ceiling_dbfs=1.0)
    # process_file's limiter is zvk-process --limiter-ceiling, byte for byte.
    reference = room(1.0, -20.0, -10.0)
    run_tool(["--float", "--limiter-ceiling", "-3", "--set", "reference-gain-db=30", "--primary",
              "p.wav", "--reference", "r.wav", "tool.wav"],
             {"p.wav": (loud[:, 0] * 0.7, RATE), "r.wav": (reference, RATE)})
    zvktech.process_file(tmp_path / "p.wav", tmp_path / "ours.wav", reference=tmp_path / "r.wav",
                         float_output=True, limiter_ceiling=-3, reference_gain_db=30)
    assert (tmp_path / "ours.wav").read_bytes() == (tmp_path / "tool.wav").read_bytes()
    out, _ = soundfile.read(tmp_path / "ours.wav", dtype="float32")
    assert 0.6 < np.abs(out).max() <= np.float32(10 ** (-3 / 20))


def test_compression_is_zvk_process_c(run_tool, tmp_path):
    primary = speech_like(2 * RATE, RATE)
    run_tool(["-C", "96", "in.wav", "tool.mp3"], {"in.wav": (primary, RATE)})
    zvktech.process_file(tmp_path / "in.wav", tmp_path / "ours.mp3", compression=96)
    assert (tmp_path / "ours.mp3").read_bytes() == (tmp_path / "tool.mp3").read_bytes()
    with pytest.raises(ValueError, match="compression applies to MP3"):
        zvktech.process_file(tmp_path / "in.wav", tmp_path / "x.wav", compression=5)
