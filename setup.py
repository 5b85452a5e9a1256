"""The zvktech wheel's build: the extension comes from the project's CMake
build (the same rules and flags as make build, so the same bits), the
Python files from python/zvktech, the version from debian/changelog."""

import os
import re
import shutil
import subprocess
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# setuptools' scratch and the CMake build, apart from make's build/.
SCRATCH = ROOT / "build-python"


def release_version():
    first = (ROOT / "debian" / "changelog").read_text().split("\n", 1)[0]
    match = re.match(r"zvktech \((\d+\.\d+\.\d+)\)", first)
    if not match:
        raise RuntimeError(f"debian/changelog does not start with 'zvktech (X.Y.Z)': {first}")
    return match.group(1)


class CMakeExtension(build_ext):
    def build_extension(self, ext):
        build = SCRATCH / "cmake"
        # pip isolates its build from installed packages through these; the
        # CMake build runs Debian's Python, which needs its own (numpy).
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE")}
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                     "-DZVK_BUILD_TESTS=OFF", "-DZVK_BUILD_PLUGINS=OFF",
                     "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]
        subprocess.run(configure, check=True, env=env)
        subprocess.run(["cmake", "--build", str(build), "--target", "zvktech_python_package"],
                       check=True, env=env)
        built = build / "python" / "zvktech"
        target = Path(self.get_ext_fullpath(ext.name))
        extension = built / target.name
        if not extension.is_file():
            found = ", ".join(p.name for p in built.glob("_zvktech*")) or "nothing"
            raise RuntimeError(
                f"the CMake build made {found}, not {target.name}: the package is built for "
                f"Debian's /usr/bin/python3 ({sysconfig.get_config_var('EXT_SUFFIX')} here); "
                "build it with that interpreter or a virtual environment made from it")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(extension, target)
        shutil.copy2(built / "__init__.pyi", target.parent / "__init__.pyi")


SCRATCH.mkdir(exist_ok=True)
setup(
    version=release_version(),
    ext_modules=[Extension("zvktech._zvktech", sources=[])],
    cmdclass={"build_ext": CMakeExtension},
    options={"build": {"build_base": str(SCRATCH)}, "egg_info": {"egg_base": str(SCRATCH)}},
)
