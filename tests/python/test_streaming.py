"""Chunking never changes the result: any sequence of chunk lengths, with
the final flush, gives bit for bit one call over the whole signal, in every
layout and buffer size. Also reset, and the forms of input the module
reads (float64, strided, Fortran order, non-finite samples)."""

import numpy as np
import pytest

import zvktech
from conftest import bits, rumble, speech_like

RATE = 32000
FRAMES = 3 * RATE + 11


@pytest.fixture(scope="module")
def primary():
    return speech_like(FRAMES, RATE)


@pytest.fixture(scope="module")
def reference():
    return rumble(FRAMES, RATE)


def inputs(layout, primary, reference):
    """The arrays of a call in `layout`; the stereo programmes' channels differ."""
    stereo = np.stack([primary, 0.5 * np.roll(primary, 999)], axis=1)
    stereo_reference = np.stack([reference, np.roll(reference, 3000)], axis=1)
    return {"mono": (primary,),
            "pair": (primary, reference),
            "linked": (np.stack([reference, primary], axis=1),),
            "stereo": (stereo,),
            "stereo-pair": (stereo, reference),
            "stereo-references": (stereo, stereo_reference),
            "mono-over-stereo": (primary, stereo_reference)}[layout]


def processor(layout, buffer):
    return zvktech.Processor(RATE, buffer, layout="linked" if layout == "linked" else None)


LAYOUTS = ["mono", "pair", "linked", "stereo", "stereo-pair", "stereo-references",
           "mono-over-stereo"]


def random_cuts(rng, frames):
    """Chunk boundaries with many 0- and 1-frame chunks among longer ones."""
    lengths = []
    while sum(lengths) < frames:
        kind = rng.integers(4)
        lengths.append([0, 1, int(rng.integers(2, 100)), int(rng.integers(100, 5000))][kind])
    return np.cumsum(lengths)[:-1]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("buffer", [480, 64, 1000, 7])
def test_random_chunks_equal_one_call(primary, reference, layout, buffer):
    whole = processor(layout, buffer).process(*inputs(layout, primary, reference), flush=True)
    assert len(whole) == FRAMES
    rng = np.random.default_rng(buffer)
    for _ in range(3):
        cuts = random_cuts(rng, FRAMES)
        p = processor(layout, buffer)
        parts = [p.process(*(np.split(a, cuts)[i] for a in inputs(layout, primary, reference)))
                 for i in range(len(cuts) + 1)]
        assert all(len(part) % buffer == 0 for part in parts)
        parts.append(p.flush())
        assert p.held_frames == 0
        assert np.array_equal(bits(np.concatenate(parts)), bits(whole))


def test_outputs_come_whole_buffers_at_a_time(primary):
    p = zvktech.Processor(RATE, 480)
    assert len(p.process(primary[:479])) == 0 and p.held_frames == 479
    assert len(p.process(primary[479:481])) == 480 and p.held_frames == 1
    assert len(p.flush()) == 1 and len(p.flush()) == 0


def test_buffer_size_matters_and_multiples_of_64_agree(primary, reference):
    # The module's output depends on its buffer; the binding must pass the
    # buffer size through, not a chunk size of its own.
    out = {b: zvktech.Processor(RATE, b).process(primary, reference, flush=True)
           for b in (128, 4096, 480)}
    assert np.array_equal(bits(out[128]), bits(out[4096]))
    assert not np.array_equal(out[128], out[480])


def test_reset_starts_a_fresh_stream_with_the_controls(primary, reference):
    p = zvktech.Processor(RATE, sensitivity_percent=95, trace=True)
    p.process(reference[:5000], primary[:5000], flush=True)
    p.process(primary[:300], reference[:300])  # held frames are dropped too
    p.reset()
    assert p.held_frames == 0 and len(p.trace()) == 0
    again = p.process(primary, reference, flush=True)
    fresh = zvktech.Processor(RATE, sensitivity_percent=95).process(primary, reference, flush=True)
    assert np.array_equal(bits(again), bits(fresh))
    # A new stream may have another layout.
    p.reset()
    assert p.process(primary, flush=True).shape == (FRAMES,)
    p.reset()
    assert p.process(np.stack([reference, primary], axis=1), flush=True).shape == (FRAMES, 2)


@pytest.mark.parametrize("form", ["float64", "strided", "list", "big-endian"])
def test_other_input_forms_give_the_float32_result(primary, reference, form):
    expected = zvktech.Processor(RATE).process(primary, reference, flush=True)
    if form == "float64":
        args = (primary.astype(np.float64), reference.astype(np.float64))
    elif form == "strided":
        args = (np.repeat(primary, 2)[::2], np.repeat(reference, 3)[::3])
        assert not args[0].flags.c_contiguous and not args[1].flags.c_contiguous
    elif form == "list":
        args = (primary.tolist(), reference.tolist())
    else:
        args = (primary.astype(">f4"), reference.astype(">f4"))
    got = zvktech.Processor(RATE).process(*args, flush=True)
    assert got.dtype == np.float32
    assert np.array_equal(bits(got), bits(expected))


def test_fortran_order_two_channel_input(primary, reference):
    frames = np.stack([reference, primary], axis=1)
    expected = zvktech.Processor(RATE).process(frames, flush=True)
    got = zvktech.Processor(RATE).process(np.asfortranarray(frames), flush=True)
    assert got.shape == (FRAMES, 2)
    assert np.array_equal(bits(got), bits(expected))


def test_input_is_left_untouched_and_read_without_a_copy(primary, reference):
    tracemalloc = pytest.importorskip("tracemalloc")
    frames = np.stack([reference, primary], axis=1)
    samples = frames.copy()
    # Planar input makes the module work in its input buffer; the caller's
    # array must not be that buffer, and the layout must not change the sound.
    expected = zvktech.Processor(RATE).process(frames, flush=True)
    p = zvktech.Processor(RATE, planar_input=1)
    tracemalloc.start()
    try:
        out = p.process(samples)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    out = np.concatenate([out, p.flush()])
    assert np.array_equal(bits(samples), bits(frames))
    assert np.array_equal(bits(out), bits(expected))
    # Contiguous float32 goes to the module as it is: the one array numpy
    # made is the result, the module's output; a copy of the input would
    # add as much again.
    assert peak < samples.nbytes * 5 // 4


def test_planar_input_changes_nothing_with_a_reference(primary, reference):
    expected = zvktech.Processor(RATE, 100).process(primary, reference, flush=True)
    got = zvktech.Processor(RATE, 100, planar_input=1).process(primary, reference, flush=True)
    assert np.array_equal(bits(got), bits(expected))


def test_non_finite_samples_act_as_silence(primary, reference):
    clean = primary.copy()
    dirty = primary.copy()
    at = [10, 5000, 5001, FRAMES - 1]
    clean[at] = 0.0
    dirty[at] = [np.nan, np.inf, -np.inf, np.nan]
    expected = zvktech.Processor(RATE).process(clean, reference, flush=True)
    got = zvktech.Processor(RATE).process(dirty, reference, flush=True)
    assert np.isfinite(got).all()
    assert np.array_equal(bits(got), bits(expected))


@pytest.mark.parametrize("layout", ["mono", "pair", "linked", "stereo", "stereo-references",
                                    "mono-over-stereo"])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_out_receives_the_output_and_a_wrong_out_changes_nothing(primary, reference, layout,
                                                                 dtype):
    whole = processor(layout, 480).process(*inputs(layout, primary, reference), flush=True)
    p = processor(layout, 480)
    chunk = 960
    parts = []
    for at in range(0, FRAMES - chunk, chunk):
        args = [a[at:at + chunk].astype(dtype) for a in inputs(layout, primary, reference)]
        target = np.empty((chunk,) + whole.shape[1:], np.float32)
        if at == chunk:
            # Refused before anything is processed: the stream goes on as if
            # the call had not been made.
            for wrong, message in [(np.empty((chunk - 1,) + whole.shape[1:], np.float32), "holds"),
                                   (np.empty((chunk,) + whole.shape[1:]), "float32"),
                                   (np.empty((chunk, 3), np.float32), "for this stream"),
                                   (np.empty(whole.shape[1:] + (chunk,), np.float32)[..., ::2],
                                    "float32")]:
                with pytest.raises(ValueError, match=message):
                    p.process(*args, out=wrong)
            frozen = np.empty_like(target)
            frozen.flags.writeable = False
            with pytest.raises(ValueError, match="writable"):
                p.process(*args, out=frozen)
        assert p.process(*args, out=target) is target
        parts.append(target)
    rest = [a[len(parts) * chunk:] for a in inputs(layout, primary, reference)]
    parts.append(p.process(*rest, flush=True))
    assert np.array_equal(bits(np.concatenate(parts)), bits(whole))


def test_every_call_form_gives_the_same_output(primary, reference):
    expected = zvktech.Processor(RATE).process(primary, reference, flush=True)
    for call in [lambda p: p.process(primary, reference, flush=True),
                 lambda p: p.process(primary, reference=reference, flush=1),
                 lambda p: p.process(primary=primary, reference=reference, flush=True),
                 lambda p: zvktech.Processor.process(p, primary, reference, flush=True)]:
        assert np.array_equal(bits(call(zvktech.Processor(RATE))), bits(expected))
    p = zvktech.Processor(RATE)
    for wrong in [lambda: p.process(), lambda: p.process(primary, reference, True),
                  lambda: p.process(primary, flsuh=True),
                  lambda: p.process(primary, primary=primary)]:
        with pytest.raises(TypeError):
            wrong()
    assert p.held_frames == 0
