"""zvktech: the zvktech audio module from Python, numpy arrays in and out.

The module levels a primary signal, steered by a second, reference signal
(a sidechain): while the reference is loud, the primary is lifted and its
bands are levelled. Without a reference the module's mono path runs.

Example: process a voice against a music bed and plot the lift::

    import numpy as np, soundfile as sf, zvktech
    voice, rate = sf.read("voice.wav", dtype="float32")
    music, _ = sf.read("music.wav", dtype="float32")
    p = zvktech.Processor(rate, sensitivity_percent=60, trace=True)
    out = np.concatenate([p.process(voice, music), p.flush()])
    sf.write("voice-levelled.wav", out, rate, subtype="FLOAT")
    t = p.trace()
    import matplotlib.pyplot as plt
    plt.plot(t.time_s, t.gain_db); plt.ylabel("lift (dB)"); plt.savefig("lift.png")

or, for files, as zvk-process does it:
``zvktech.process_file("voice.wav", "out.wav", reference="music.wav")``.

Stereo: a ``(frames, 2)`` primary is a stereo programme, left and right
levelled as one image (one set of gains for both), against a silent
reference or against ``reference``: 1-D, or ``(frames, 2)``, which steers
as the mean of its two channels. ``layout="linked"`` reads a ``(frames, 2)``
primary without a reference as the module's own two-channel layout
instead (channel 0 the reference, channel 1 processed and copied to
both), which is also what ``independent_channels=1`` processes, each
channel alone. The same choices as ``zvk-process`` and its ``--layout``.

Streams: ``Processor.process`` takes any chunk lengths. The module's
output depends on its host buffer size, so the processor hands it fixed
buffers (``buffer`` frames, 480 by default, as ``zvk-process --buffer``)
and holds back the frames that do not fill one; ``flush()`` returns them.
The outputs of all calls and the final flush are exactly as long as the
input and, bit for bit, what one call over the whole signal gives and what
``zvk-process --buffer N`` writes for the same samples.

Controls are the module's parameters by the names ``zvk-process
--list-params`` prints, with ``_`` for ``-`` (see ``CONTROLS`` and
``PARAMETERS``): keywords of ``Processor``, attributes
(``p.sensitivity_percent = 60``) and keys (``p["ceiling_percent"]``, also
``p["ceiling-percent"]``). They
read back what the module holds: a value it clamps reads back clamped.

Threads: processing releases the GIL. One processor may be shared by
threads (its calls are serialised by its lock); processors on separate
threads run in parallel.

Errors: ``TypeError`` for samples that are not real floating-point numbers
or controls that are not whole numbers, ``ValueError`` for bad shapes,
lengths, sample rates, buffer sizes and control values, ``KeyError`` /
``AttributeError`` / ``TypeError`` (keywords) for unknown control names,
``pickle.PicklingError`` for a processor that holds stream state.
"""

from __future__ import annotations

import difflib
import errno
import math
import numbers
import operator
import os
import pickle
import warnings
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple

import numpy as np

from . import _zvktech

#: The project's version, as the tools' --version prints it.
__version__: str = _zvktech.VERSION

__all__ = [
    "CONTROLS",
    "Calibration",
    "LAYOUTS",
    "LIMITER_CEILING_DBFS",
    "PRESETS",
    "Preset",
    "DEFAULT_BUFFER",
    "ENGINE_RATES",
    "EngineRateWarning",
    "MAX_BUFFER",
    "PARAMETERS",
    "Parameter",
    "Processor",
    "__version__",
    "calibrate",
    "calibrate_file",
    "engine_rate",
    "limit",
    "process_file",
]

#: The eight sample rates the engine runs at; any other rate is mapped onto
#: the nearest of them.
ENGINE_RATES: Tuple[int, ...] = tuple(_zvktech.ENGINE_RATES)
#: The host buffer in frames that zvk-process uses by default.
DEFAULT_BUFFER: int = _zvktech.DEFAULT_BUFFER
#: The largest buffer zvk-process accepts, in frames.
MAX_BUFFER: int = _zvktech.MAX_BUFFER

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1
_RATE_MAX = 2**32 - 1
_RATES_TEXT = ", ".join(str(r) for r in ENGINE_RATES[:-1]) + f" or {ENGINE_RATES[-1]} Hz"


class Parameter(NamedTuple):
    """One of the module's parameters, as ``zvk-process --list-params`` lists it."""

    id: int
    name: str  #: the control's name, with "_" for "-"
    label: str
    kind: str  #: "switch", "decibel", "percent", "divisor" or "instance-switch"
    unit: str
    default: int  #: what the module reads back after initialisation
    minimum: int  #: the range a control offers (the module accepts any integer)
    maximum: int
    accepts: str  #: what the module accepts and how it clamps
    readable: bool  #: False: the module cannot read it back; it reads back as set
    effect: str  #: what it does to the sound


#: The module's parameters, by id, from the module's one parameter table.
PARAMETERS: Tuple[Parameter, ...] = tuple(Parameter(**row) for row in _zvktech.PARAMETERS)
#: The control names, by id.
CONTROLS: Tuple[str, ...] = tuple(p.name for p in PARAMETERS)
_BY_NAME: Dict[str, Parameter] = {p.name: p for p in PARAMETERS}


class Preset(NamedTuple):
    """A factory preset: the DAW plugins' programs, ``zvk-process --preset``."""

    key: str  #: the short name: "default", "speech", "car", "levelling"
    name: str  #: the title a DAW shows
    description: str
    controls: Dict[str, int]  #: all fifteen controls, as the plugins set them


#: The factory presets, from the host layer's one table, in order.
PRESETS: Tuple[Preset, ...] = tuple(
    Preset(row["key"], row["name"], row["description"],
           {PARAMETERS[i].name: v for i, v in row["settings"]})
    for row in _zvktech.PRESETS)
#: The final limiter's default ceiling, dBFS.
LIMITER_CEILING_DBFS: float = _zvktech.LIMITER_CEILING_DBFS


def _fold(name: str) -> str:
    return name.lower().replace("_", " ").replace("-", " ")


def _preset_settings(preset: object) -> List[Tuple[int, int]]:
    """(id, value) of the preset named ``preset`` (key or title, any case)."""
    if not isinstance(preset, str):
        raise TypeError(f"preset must be a preset's name, not {type(preset).__name__}")
    for p in PRESETS:
        if _fold(preset) in (_fold(p.key), _fold(p.name)):
            return [(_BY_NAME[name].id, value) for name, value in p.controls.items()]
    raise ValueError(f"unknown preset {preset!r}; the presets are "
                     + ", ".join(p.key for p in PRESETS))


class Calibration(NamedTuple):
    """What calibration chose: the reference's quiet level, the onset and the gain."""

    quiet_dbfs: float  #: the RMS level a tenth of the reference's 100 ms windows stay below
    onset_dbfs: float  #: where the lift begins: ``onset_above_db`` above the quiet level
    reference_gain_db: int  #: the control value that puts the onset there


class EngineRateWarning(UserWarning):
    """The sample rate is not one of the engine's: its bands are scaled by the ratio."""


def _unknown_control(name: object) -> str:
    text = f"unknown control {name!r}"
    close = difflib.get_close_matches(str(name), CONTROLS, n=3)
    if close:
        text += f" (did you mean {' or '.join(close)}?)"
    return text + "; the controls are zvktech.CONTROLS"


def _parameter(name: str) -> Parameter:
    """A control by its name; as a key also as zvk-process writes it ("ceiling-percent")."""
    try:
        return _BY_NAME[name.replace("-", "_")]
    except (KeyError, AttributeError):
        raise KeyError(_unknown_control(name)) from None


def _whole_number(value: object, what: str, low: int, high: int) -> int:
    """``value`` as an int in [low, high]: integers, bools and whole floats."""
    if isinstance(value, numbers.Real) and not isinstance(value, numbers.Integral):
        number = float(value)
        if not math.isfinite(number) or number != math.floor(number):
            raise ValueError(f"{what} must be a whole number, got {value!r}")
        result = int(number)
    else:
        try:
            result = operator.index(value)  # type: ignore[arg-type]
        except TypeError:
            raise TypeError(f"{what} must be a whole number, not {type(value).__name__}") from None
    if not low <= result <= high:
        raise ValueError(f"{what} must lie in {low}..{high}, got {value!r}")
    return result


def _control_value(name: str, value: object) -> int:
    return _whole_number(value, name, _INT32_MIN, _INT32_MAX)


def _control_settings(controls: Dict[str, object]) -> List[Tuple[int, int]]:
    """(id, value) of each keyword control, checked before anything runs."""
    settings = []
    for name, value in controls.items():
        if name not in _BY_NAME:
            raise TypeError(_unknown_control(name))
        settings.append((_BY_NAME[name].id, _control_value(name, value)))
    return settings


def _sample_rate(sample_rate: object) -> int:
    message = (f"sample_rate must be a whole number of Hz from 1 to {_RATE_MAX}, got "
               f"{sample_rate!r}; the engine runs at {_RATES_TEXT} and maps any other "
               "rate onto the nearest")
    if isinstance(sample_rate, bool) or not isinstance(sample_rate, numbers.Real):
        raise TypeError(message)
    try:
        return _whole_number(sample_rate, "sample_rate", 1, _RATE_MAX)
    except ValueError:
        raise ValueError(message) from None


def _buffer_frames(buffer: object) -> int:
    if isinstance(buffer, bool):
        raise TypeError("buffer must be a whole number of frames, not bool")
    return _whole_number(buffer, "buffer", 1, MAX_BUFFER)


def engine_rate(sample_rate: int) -> int:
    """The engine rate a stream at ``sample_rate`` Hz runs at: the nearest of ENGINE_RATES."""
    return _zvktech.engine_rate(_sample_rate(sample_rate))


def _warn_rate(rate: int, stacklevel: int) -> None:
    message = _zvktech.rate_warning(rate)
    if message is not None:
        warnings.warn(message, EngineRateWarning, stacklevel=stacklevel + 1)


def _samples(samples: object, what: str) -> np.ndarray:
    """A C-contiguous float32 view or copy of ``samples``, 1-D or 2-D."""
    array = samples if isinstance(samples, np.ndarray) else np.asarray(samples)
    if not np.issubdtype(array.dtype, np.floating):
        raise TypeError(f"{what} must hold float32 (or float64) samples, not {array.dtype}")
    if array.ndim not in (1, 2):
        raise ValueError(f"{what} must be 1-D (one channel) or 2-D (frames, 2), not "
                         f"{array.ndim}-D with shape {array.shape}")
    # No copy for native float32 in C order: the module reads the array itself.
    return np.ascontiguousarray(array, dtype=np.float32)


_LAYOUT_NAMES = {
    _zvktech.LAYOUT_MONO: "mono (a 1-D primary without a reference)",
    _zvktech.LAYOUT_TWO_CHANNEL: "the module's two-channel layout (a (frames, 2) primary, "
                                 "channel 0 the reference)",
    _zvktech.LAYOUT_PAIR: "a primary with a reference",
    _zvktech.LAYOUT_STEREO: "stereo (a (frames, 2) primary without a reference)",
    _zvktech.LAYOUT_STEREO_PAIR: "stereo with a reference (a (frames, 2) primary, a 1-D "
                                 "reference)",
    _zvktech.LAYOUT_STEREO_REFERENCES: "stereo with a stereo reference (both (frames, 2))",
    _zvktech.LAYOUT_MONO_OVER_STEREO: "a 1-D primary with a (frames, 2) reference",
}

#: What ``layout=`` takes: how a (frames, 2) primary without a reference is read.
LAYOUTS: Tuple[Optional[str], ...] = (None, "stereo", "linked")


def _layout_reading(layout: object) -> str:
    if layout is None:
        return "auto"
    if layout in ("stereo", "linked"):
        return str(layout)
    raise ValueError(f"layout must be None, 'stereo' or 'linked', got {layout!r}: it says how a "
                     "(frames, 2) primary without a reference is read (a stereo programme, or "
                     "the module's two-channel layout with channel 0 the reference)")


def _layout_of_shapes(stream: Any, samples: np.ndarray, ref: Optional[np.ndarray]) -> int:
    """The stream layout of a call with these arrays (checked 1-D or 2-D already)."""
    for array, what in ((samples, "primary"), (ref, "reference")):
        if array is not None and array.ndim == 2 and array.shape[1] != 2:
            raise ValueError(f"a 2-D {what} is a stereo signal's frames, shape (frames, 2), not "
                             f"{array.shape}; pass 1-D samples for one channel, and the "
                             "transpose of a channel-first array")
    if ref is None:
        return _zvktech.LAYOUT_MONO if samples.ndim == 1 else stream.two_channel_layout
    if ref.shape[0] != samples.shape[0]:
        raise ValueError(f"primary and reference differ in length: {samples.shape[0]} and "
                         f"{ref.shape[0]} frames")
    if samples.ndim == 1:
        return _zvktech.LAYOUT_PAIR if ref.ndim == 1 else _zvktech.LAYOUT_MONO_OVER_STEREO
    return _zvktech.LAYOUT_STEREO_PAIR if ref.ndim == 1 else _zvktech.LAYOUT_STEREO_REFERENCES


def _trace_result(columns: Dict[str, np.ndarray], as_dict: bool) -> Any:
    if as_dict:
        return columns
    return np.rec.fromarrays(list(columns.values()), names=list(columns.keys()))


def _onset_above(onset_above_db: object) -> float:
    if isinstance(onset_above_db, bool) or not isinstance(onset_above_db, numbers.Real):
        raise TypeError("onset_above_db must be a number of dB")
    value = float(onset_above_db)
    if not -60.0 <= value <= 60.0:
        raise ValueError(f"onset_above_db must lie in -60..60, got {onset_above_db!r}")
    return value


def calibrate(reference: Any, sample_rate: int, *,
              onset_above_db: float = _zvktech.ONSET_ABOVE_DB) -> Calibration:
    """The reference gain for a reference signal, by the rule of ``zvk-live --calibrate``.

    ``reference``: 1-D samples of the reference, or a stereo one as
    ``(frames, 2)``, heard as the mean of its channels, as ``Processor.process``
    takes it (for a file in the module's two-channel layout pass its
    channel 0, ``frames[:, 0]``). Its quiet level is the RMS level
    that a tenth of its 100 ms windows stay below; the lift is to begin
    ``onset_above_db`` (10) above it. Pass the result's
    ``reference_gain_db`` to a Processor or process_file, or use
    ``Processor(..., calibrate=reference)`` and ``process_file(...,
    calibrate=True)``, which do this.
    """
    samples = _samples(reference, "reference")
    if samples.ndim == 2:
        if samples.shape[1] != 2:
            raise ValueError(f"a 2-D reference is stereo, shape (frames, 2), not {samples.shape}")
        # As the module folds a stereo reference, in single precision.
        samples = np.ascontiguousarray((samples[:, 0] + samples[:, 1]) * np.float32(0.5))
    rate = _sample_rate(sample_rate)
    return Calibration(*_zvktech.calibration(_zvktech.quiet_level(samples, rate),
                                             _onset_above(onset_above_db)))


def calibrate_file(path: "os.PathLike[str] | str", *,
                   onset_above_db: float = _zvktech.ONSET_ABOVE_DB) -> Calibration:
    """``calibrate`` on a reference file, as ``zvk-process --calibrate --reference`` reads it.

    A mono file is the reference itself; a stereo file is heard as the mean
    of its two channels.
    """
    name = os.fspath(path)
    if not os.path.exists(name):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    return Calibration(*_zvktech.calibration(_zvktech.quiet_level_of_reference_file(name),
                                             _onset_above(onset_above_db)))


def _ceiling(limiter_ceiling: object) -> float:
    if isinstance(limiter_ceiling, bool) or not isinstance(limiter_ceiling, numbers.Real):
        raise TypeError("limiter_ceiling must be a level in dBFS")
    value = float(limiter_ceiling)
    if not -24.0 <= value <= 0.0:
        raise ValueError(f"limiter_ceiling must lie in -24..0 dBFS, got {limiter_ceiling!r}")
    return value


def limit(samples: Any, sample_rate: int, *,
          ceiling_dbfs: float = LIMITER_CEILING_DBFS) -> np.ndarray:
    """The final peak limiter of zvk-live and ``zvk-process --limiter`` over a whole signal.

    No sample of the result is above ``ceiling_dbfs`` (-1 dBFS). It looks
    2 ms ahead (its attack), releases with a 100 ms time constant and applies
    one gain to both channels of a ``(frames, 2)`` array; its delay is
    compensated, so the result has the input's shape, and where nothing
    passes the ceiling it is the input, bit for bit.
    """
    array = _samples(samples, "samples")
    channels = 1 if array.ndim == 1 else array.shape[1]
    out = _zvktech.limit(array.reshape(-1), channels, _sample_rate(sample_rate),
                         _ceiling(ceiling_dbfs))
    return out.reshape(array.shape)


def _restore(sample_rate: int, buffer: int, trace: bool,
             settings: Tuple[Tuple[int, int], ...], layout: Optional[str] = None) -> "Processor":
    processor = Processor(sample_rate, buffer, trace=trace, layout=layout)
    for parameter_id, value in settings:
        processor._stream.set(parameter_id, value)
    return processor


class Processor:
    """One stream through the module.

    ``Processor(sample_rate, buffer=480, *, layout=None, trace=False, preset=None,
    calibrate=None, **controls)``

    ``sample_rate`` is the stream's rate in Hz; the engine runs at the
    nearest of ENGINE_RATES (``engine_rate``), with an EngineRateWarning for
    any other rate. ``buffer`` is the host buffer the module is fed in, as
    ``zvk-process --buffer``. ``preset`` names one of PRESETS (``"speech"``,
    as ``zvk-process --preset``); ``calibrate`` is a reference signal whose
    quiet level chooses ``reference_gain_db`` (``calibrate()``, as
    ``zvk-process --calibrate``); then ``controls`` are set in the order
    given, as ``zvk-process --set`` sets them (``independent_channels=1``
    first for ``--independent``). ``trace=True`` records one row per buffer
    for ``trace()``. ``layout`` says how a ``(frames, 2)`` primary without a
    reference is read (``zvk-process --layout``): None (the default), a
    stereo programme, or with ``independent_channels=1`` each channel
    alone; ``"stereo"``, a stereo programme always; ``"linked"``, the
    module's two-channel layout, channel 0 the reference. See ``process``.

    Example::

        p = zvktech.Processor(48000, sensitivity_percent=60)
        out = np.concatenate([p.process(chunk, ref) for chunk, ref in pairs] + [p.flush()])
    """

    __slots__ = ("_stream", "_tracing", "__weakref__")

    def __init__(self, sample_rate: int, buffer: int = DEFAULT_BUFFER, *,
                 layout: Optional[str] = None, trace: bool = False,
                 preset: Optional[str] = None, calibrate: Any = None, **controls: int) -> None:
        rate = _sample_rate(sample_rate)
        frames = _buffer_frames(buffer)
        reading = _layout_reading(layout)
        settings = [] if preset is None else _preset_settings(preset)
        if calibrate is not None:
            settings.append((_BY_NAME["reference_gain_db"].id,
                             globals()["calibrate"](calibrate, rate).reference_gain_db))
        settings += _control_settings(controls)
        _warn_rate(rate, stacklevel=2)
        stream = _zvktech.Stream(rate, frames)
        stream.two_channel_reading = reading
        for parameter_id, value in settings:
            stream.set(parameter_id, value)
        stream.set_tracing(bool(trace))
        object.__setattr__(self, "_stream", stream)
        object.__setattr__(self, "_tracing", bool(trace))

    # -- the stream ------------------------------------------------------

    def process(self, primary: Any, reference: Any = None, *, flush: bool = False,
                out: Optional[np.ndarray] = None) -> np.ndarray:
        """Processes the next chunk of the stream and returns the output ready so far.

        ``primary``: 1-D samples of one channel, or a stereo programme as a
        2-D ``(frames, 2)`` array (left, right), levelled as one image: one
        set of band gains and one gain for both channels, from the louder
        of the two. ``reference``: samples as long as ``primary`` that
        steer it, 1-D, or a stereo reference as ``(frames, 2)``, heard as
        the mean of its channels; without one the reference is silent.

        A ``(frames, 2)`` primary without a reference is read as the
        processor's ``layout`` says: a stereo programme (the default); with
        ``layout="linked"`` the module's two-channel layout as zvk-process
        ``--layout linked`` reads a file, channel 0 the reference and channel
        1 processed and copied to both; with ``independent_channels=1`` (and
        no ``layout="stereo"``) each channel alone against silence.

        float32 arrays in C order are read in place; float64 and other
        floating types are converted.

        Returns float32 samples: ``(frames, 2)`` for a 2-D primary, else 1-D.
        Frames that do not fill a buffer are held back for the next call;
        ``flush=True`` (or ``flush()``) returns them too. The first call
        with samples fixes the stream's layout until ``reset()``.

        ``out``: a writable float32 array in C order of exactly the output's
        shape (with chunks of whole buffers, as many frames as the chunk),
        which receives the output and is returned; a ValueError, with
        nothing processed, when the call would give another length.
        """
        # float32 arrays in C order in the stream's layout never come here:
        # the compiled method that replaces this one (below the class) takes
        # them; this converts and checks the rest.
        samples = _samples(primary, "primary")
        ref = None if reference is None else _samples(reference, "reference")
        layout = _layout_of_shapes(self._stream, samples, ref)
        current = self._stream.layout
        if current and current != layout and samples.shape[0] > 0:
            raise ValueError(f"this stream is {_LAYOUT_NAMES[current]}, so this call cannot be "
                             f"{_LAYOUT_NAMES[layout]}; reset() starts a new stream")
        return self._stream.process(layout, samples, ref, bool(flush), out)

    def flush(self) -> np.ndarray:
        """Processes the frames held back as one shorter buffer and returns them.

        This is what zvk-process does with the last frames of a file. The
        stream goes on afterwards; a chunk after a flush starts a new buffer.
        """
        return self._stream.flush()

    def reset(self) -> None:
        """Starts a new stream: drops held frames, stream state and trace; keeps the controls."""
        self._stream.reset()

    def trace(self, *, clear: bool = False, as_dict: bool = False) -> Any:
        """The rows ``zvk-process --trace`` writes, one per buffer processed so far.

        A numpy record array (``as_dict=True``: a dict of arrays) with the
        CSV's columns: ``time_s``, ``frames``, ``primary_dbfs``,
        ``reference_dbfs``, ``output_dbfs``, ``gain_db`` (output over input
        level), ``gain_curve_mean``, ``mix_curve_mean``, ``gain_state``,
        ``reference_scale`` and ``band_gain_0`` to ``band_gain_5``, at full
        precision. ``clear=True`` drops the rows returned. Needs
        ``trace=True`` at construction.
        """
        if not self._tracing:
            raise RuntimeError("this processor records no trace; make it with trace=True")
        return _trace_result(self._stream.take_trace(bool(clear)), as_dict)

    # -- what it is ------------------------------------------------------

    @property
    def sample_rate(self) -> int:
        """The stream's sample rate in Hz."""
        return self._stream.sample_rate

    @property
    def engine_rate(self) -> int:
        """The engine rate the stream runs at (the nearest of ENGINE_RATES)."""
        return _zvktech.engine_rate(self._stream.sample_rate)

    @property
    def layout(self) -> Optional[str]:
        """How a (frames, 2) primary without a reference is read: None, "stereo" or "linked"."""
        reading = self._stream.two_channel_reading
        return None if reading == "auto" else reading

    @property
    def buffer(self) -> int:
        """The host buffer the module is fed in, in frames."""
        return self._stream.buffer

    @property
    def held_frames(self) -> int:
        """Frames taken in but not yet processed (returned by the next call or flush)."""
        return self._stream.held_frames

    @property
    def tracing(self) -> bool:
        """Whether the processor records a trace."""
        return self._tracing

    def controls(self) -> Dict[str, int]:
        """Every control with the value the module holds."""
        return {name: self._stream.get(p.id) for name, p in _BY_NAME.items()}

    def config(self) -> Dict[str, Any]:
        """The configuration: ``Processor(**p.config())`` makes a fresh processor like this one."""
        config: Dict[str, Any] = {"sample_rate": self.sample_rate, "buffer": self.buffer,
                                  "trace": self._tracing}
        if self.layout is not None:
            config["layout"] = self.layout
        for parameter_id, value in self._stream.settings():
            config[CONTROLS[parameter_id]] = value
        return config

    # -- controls as a mapping ------------------------------------------

    def __getitem__(self, name: str) -> int:
        return self._stream.get(_parameter(name).id)

    def __setitem__(self, name: str, value: int) -> None:
        parameter = _parameter(name)
        self._stream.set(parameter.id, _control_value(name, value))

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and name.replace("-", "_") in _BY_NAME

    def __iter__(self) -> Iterator[str]:
        return iter(CONTROLS)

    def __len__(self) -> int:
        return len(CONTROLS)

    def keys(self) -> List[str]:
        """The control names."""
        return list(CONTROLS)

    def values(self) -> List[int]:
        """The values the module holds, in the order of keys()."""
        return list(self.controls().values())

    def items(self) -> List[Tuple[str, int]]:
        """(name, value) pairs of every control."""
        return list(self.controls().items())

    # -- attributes, pickling, repr ---------------------------------------

    def __getattr__(self, name: str) -> Any:
        # Called only when normal lookup fails.
        if name.startswith("_"):
            raise AttributeError(name)
        raise AttributeError(_unknown_control(name))

    def __setattr__(self, name: str, value: Any) -> None:
        if not hasattr(type(self), name):
            raise AttributeError(_unknown_control(name))
        object.__setattr__(self, name, value)

    def __reduce__(self) -> Any:
        frames = self._stream.frames_in
        if frames:
            raise pickle.PicklingError(
                f"a Processor's stream state does not pickle, and this one has taken in {frames} "
                "frames; pickle it before processing or after reset(), or pass p.config()")
        return (_restore, (self.sample_rate, self.buffer, self._tracing,
                           tuple(self._stream.settings()), self.layout))

    def __repr__(self) -> str:
        settings = "".join(f", {CONTROLS[i]}={v}" for i, v in self._stream.settings())
        trace = ", trace=True" if self._tracing else ""
        layout = "" if self.layout is None else f", layout={self.layout!r}"
        return (f"zvktech.Processor({self.sample_rate}, buffer={self.buffer}{layout}{trace}"
                f"{settings})")


def _control_property(parameter: Parameter) -> property:
    def get(self: Processor) -> int:
        return self._stream.get(parameter.id)

    def set(self: Processor, value: int) -> None:
        self._stream.set(parameter.id, _control_value(parameter.name, value))

    note = "" if parameter.readable else "; reads back as set"
    doc = (f"{parameter.label}: {parameter.effect}. Unit {parameter.unit}, default "
           f"{parameter.default}, range {parameter.minimum}..{parameter.maximum}; the module "
           f"accepts {parameter.accepts}{note}.")
    return property(get, set, doc=doc)


for _p in PARAMETERS:
    setattr(Processor, _p.name, _control_property(_p))
del _p

# process() of float32 arrays in C order, compiled: the method above is what
# it calls for everything else.
_zvktech.install_fast_process(Processor, Processor.process)


def _compression_text(compression: object) -> str:
    if isinstance(compression, bool) or not isinstance(compression, numbers.Real) or \
            not math.isfinite(float(compression)):
        raise TypeError("compression must be a number: kb/s, a quality or a level")
    number = float(compression)
    return str(int(number)) if number.is_integer() else repr(number)


# zvk-process's options in its reader's and writer's messages, as
# process_file names them.
_OPTION_WORDS = [("--compression", "compression"),
                 ("--primary", "the primary"), ("--reference", "the reference"),
                 ("--pad", "pad=True"), ("--type", "format"), ("--float", "float_output=True")]


def _python_words(message: str) -> str:
    for option, words in _OPTION_WORDS:
        message = message.replace(option, words)
    return message


def process_file(input: "os.PathLike[str] | str", output: "os.PathLike[str] | str", *,
                 reference: "os.PathLike[str] | str | None" = None,
                 buffer: int = DEFAULT_BUFFER, trace: bool = False, float_output: bool = False,
                 format: Optional[str] = None, pad: bool = False, preset: Optional[str] = None,
                 calibrate: bool = False, limiter: bool = False,
                 limiter_ceiling: Optional[float] = None, compression: Optional[float] = None,
                 layout: Optional[str] = None, **controls: int) -> Any:
    """Processes an audio file into another, as zvk-process does, and gives the same output.

    ``process_file(IN, OUT, **controls)`` is ``zvk-process IN OUT``: a one-
    or two-channel file; two channels are a stereo programme levelled as
    one image against silence, or with ``layout="linked"`` (``--layout
    linked``) the module's two-channel layout, channel 0 the reference
    (``layout`` as for Processor). With ``reference=R``, ``input`` is the
    primary and OUT holds the processed primary with its channels
    (``zvk-process --primary IN --reference R OUT``): each file mono or
    stereo, a stereo reference steering as the mean of its channels;
    ``pad=True`` pads the shorter file with silence. OUT's format follows
    its extension or ``format`` (``--type``); ``float_output`` asks for
    32-bit float (``--float``). Files are read and written with libsndfile
    through zvk-process's own reader and writer, so the bytes are its bytes.

    ``preset`` (``--preset``) and ``calibrate=True`` (``--calibrate``: the
    reference gain from the reference's quiet level, ``calibrate_file``) come
    before ``controls``. ``limiter=True`` (``--limiter``) runs the final peak
    limiter over OUT (``limit``): no sample above -1 dBFS, or
    ``limiter_ceiling`` dBFS (which implies it). ``compression`` is
    ``zvk-process -C``: an MP3's constant bitrate in kb/s, an Opus file's
    target kb/s, a Vorbis quality (-1 to 10) or a FLAC level (0 to 8);
    without it libsndfile's defaults (variable bitrates, FLAC level 5).

    Returns the trace (as ``Processor.trace``) when ``trace=True``, else None.
    Raises FileNotFoundError for a missing input, ValueError for bad input
    (nothing written) and RuntimeError when the run fails. A failed or
    interrupted run (KeyboardInterrupt between chunks) leaves OUT as it was.
    """
    frames = _buffer_frames(buffer)
    reading = _layout_reading(layout)
    settings = [] if preset is None else _preset_settings(preset)
    controls_given = _control_settings(controls)
    ceiling = None if limiter_ceiling is None else _ceiling(limiter_ceiling)
    out = os.fspath(output)
    if not out:
        raise ValueError("output needs a file name, or - for standard output")
    if limiter and ceiling is None:
        ceiling = LIMITER_CEILING_DBFS
    paths = [os.fspath(input)] + ([] if reference is None else [os.fspath(reference)])
    for path in paths:
        if path != "-" and not os.path.exists(path):
            raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)
    if calibrate:
        if paths[-1] == "-":
            raise ValueError("calibrate=True reads the reference before processing it; give it "
                             "as a file, not standard input")
        independent = [v for i, v in settings + controls_given
                       if i == _BY_NAME["independent_channels"].id]
        if reference is None and (layout != "linked" or _zvktech.file_channels(paths[0]) != 2 or
                                  (independent and independent[-1] != 0)):
            raise ValueError("calibrate=True needs a reference: reference=, or a two-channel "
                             "input with layout='linked' (channel 0 steers), without "
                             "independent_channels")
        quiet = (_zvktech.quiet_level_of_reference_file(paths[1]) if reference is not None
                 else _zvktech.quiet_level_of_file(paths[0], 0))
        settings.append((_BY_NAME["reference_gain_db"].id,
                         Calibration(*_zvktech.calibration(quiet, _zvktech.ONSET_ABOVE_DB))
                         .reference_gain_db))
    settings += controls_given
    for path in paths:
        if out != "-" and path != "-" and os.path.exists(out) and os.path.samefile(path, out):
            raise ValueError(f"{out} names the same file as the input {path}")
    job = None
    try:
        job = _zvktech.FileJob(paths[0], paths[1] if reference is not None else "", out,
                               format or "", bool(float_output), bool(pad), frames, settings,
                               bool(trace), ceiling,
                               "" if compression is None else _compression_text(compression),
                               reading)
        _warn_rate(job.rate, stacklevel=2)
        job.run()
    except ValueError as error:
        if job is not None:
            job.abandon()
        raise ValueError(_python_words(str(error))) from None
    except BaseException:
        if job is not None:
            job.abandon()  # now, not when the traceback lets go: no partial OUT is left
        raise
    return _trace_result(job.take_trace(), False) if trace else None
