"""setuptools' build backend, found where pip isolates the build.

pip builds in an environment without the installed packages and would
download setuptools and wheel into it; offline that fails. This backend
takes them from the interpreter's own packages (Debian's python3-setuptools
and python3-wheel) when the isolated environment has none, and asks pip
for nothing that is already importable."""

import importlib.util
import sys
import sysconfig


def _interpreter_packages():
    """The directories of the base interpreter's own packages (Debian's
    /usr/lib/python3/dist-packages), which pip's isolation leaves out."""
    schemes = ["deb_system"] if "deb_system" in sysconfig.get_scheme_names() else []
    schemes.append("posix_prefix")
    base = {"base": sys.base_prefix, "platbase": sys.base_exec_prefix}
    return [sysconfig.get_path(kind, scheme, vars=base) for scheme in schemes
            for kind in ("purelib", "platlib")]


if importlib.util.find_spec("setuptools") is None:
    sys.path.extend(p for p in _interpreter_packages() if p not in sys.path)

from setuptools import build_meta as _setuptools  # noqa: E402
from setuptools.build_meta import (  # noqa: E402,F401
    build_sdist,
    build_wheel,
    prepare_metadata_for_build_wheel,
)


def _missing(requirements):
    names = (r.split(";")[0].split("[")[0].split("<")[0].split(">")[0].split("=")[0].strip()
             for r in requirements)
    return [r for r, name in zip(requirements, names)
            if importlib.util.find_spec(name.replace("-", "_")) is None]


def get_requires_for_build_wheel(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_wheel(config_settings))


def get_requires_for_build_sdist(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_sdist(config_settings))
