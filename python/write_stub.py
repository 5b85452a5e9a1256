#!/usr/bin/python3
"""Writes zvktech/__init__.pyi, the type stub for editors, from the built
package: the API below and one property per control of the parameter table."""

import sys

# The built package from PYTHONPATH, not the sources beside this script.
sys.path.pop(0)
import zvktech  # noqa: E402

HEAD = '''"""Type stub of zvktech (written by python/write_stub.py at build time)."""

import os
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

_Samples = npt.ArrayLike
_Path = str | os.PathLike[str]

__version__: str
ENGINE_RATES: Tuple[int, ...]
DEFAULT_BUFFER: int
MAX_BUFFER: int
CONTROLS: Tuple[str, ...]

class Parameter(NamedTuple):
    id: int
    name: str
    label: str
    kind: str
    unit: str
    default: int
    minimum: int
    maximum: int
    accepts: str
    readable: bool
    effect: str

PARAMETERS: Tuple[Parameter, ...]

class Preset(NamedTuple):
    key: str
    name: str
    description: str
    controls: Dict[str, int]

PRESETS: Tuple[Preset, ...]
LIMITER_CEILING_DBFS: float
LAYOUTS: Tuple[Optional[str], ...]

class Calibration(NamedTuple):
    quiet_dbfs: float
    onset_dbfs: float
    reference_gain_db: int

class EngineRateWarning(UserWarning): ...

def engine_rate(sample_rate: int) -> int: ...

def calibrate(reference: _Samples, sample_rate: int, *,
              onset_above_db: float = ...) -> Calibration: ...

def calibrate_file(path: _Path, *, onset_above_db: float = ...) -> Calibration: ...

def limit(samples: _Samples, sample_rate: int, *,
          ceiling_dbfs: float = ...) -> npt.NDArray[np.float32]: ...

def process_file(input: _Path, output: _Path, *, reference: Optional[_Path] = ...,
                 buffer: int = ..., trace: bool = ..., float_output: bool = ...,
                 format: Optional[str] = ..., pad: bool = ..., preset: Optional[str] = ...,
                 calibrate: bool = ..., limiter: bool = ...,
                 limiter_ceiling: Optional[float] = ..., compression: Optional[float] = ...,
                 layout: Optional[str] = ..., {controls}) -> Any: ...

class Processor:
    def __init__(self, sample_rate: int, buffer: int = ..., *, layout: Optional[str] = ...,
                 trace: bool = ..., preset: Optional[str] = ...,
                 calibrate: Optional[_Samples] = ..., {controls}) -> None: ...
    def process(self, primary: _Samples, reference: Optional[_Samples] = ..., *,
                flush: bool = ...,
                out: Optional[npt.NDArray[np.float32]] = ...) -> npt.NDArray[np.float32]: ...
    def flush(self) -> npt.NDArray[np.float32]: ...
    def reset(self) -> None: ...
    def trace(self, *, clear: bool = ..., as_dict: bool = ...) -> Any: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def engine_rate(self) -> int: ...
    @property
    def layout(self) -> Optional[str]: ...
    @property
    def buffer(self) -> int: ...
    @property
    def held_frames(self) -> int: ...
    @property
    def tracing(self) -> bool: ...
    def controls(self) -> Dict[str, int]: ...
    def config(self) -> Dict[str, Any]: ...
    def __getitem__(self, name: str) -> int: ...
    def __setitem__(self, name: str, value: int) -> None: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def keys(self) -> List[str]: ...
    def values(self) -> List[int]: ...
    def items(self) -> List[Tuple[str, int]]: ...
'''


def main() -> None:
    controls = ", ".join(f"{name}: int = ..." for name in zvktech.CONTROLS)
    lines = [HEAD.replace("{controls}", controls)]
    for p in zvktech.PARAMETERS:
        lines.append(f"    {p.name}: int  # {p.label} ({p.unit}, default {p.default})\n")
    with open(sys.argv[1], "w", encoding="utf-8") as stub:
        stub.write("".join(lines))


if __name__ == "__main__":
    main()
