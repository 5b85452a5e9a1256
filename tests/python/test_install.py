"""make install puts the package where Debian's Python finds it under the
prefix (PREFIX/lib/python3/dist-packages), and it works from there."""

import os
import subprocess
import sys

import pytest


def test_installed_package_imports_and_processes(tmp_path):
    build = os.environ.get("ZVK_BUILD_DIR", "")
    if not os.path.isdir(build):
        pytest.skip("no build directory (ZVK_BUILD_DIR)")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True,
                   stdout=subprocess.DEVNULL)
    site = tmp_path / "lib" / "python3" / "dist-packages"
    assert (site / "zvktech" / "__init__.pyi").is_file()
    assert (site / "zvktech" / "py.typed").is_file()
    script = ("import numpy as np, zvktech\n"
              "out = zvktech.Processor(16000).process(np.zeros(1000, np.float32), flush=True)\n"
              "print(zvktech.__file__, len(out))\n")
    env = dict(os.environ, PYTHONPATH=str(site))
    result = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                            text=True, env=env, cwd=tmp_path)
    where, frames = result.stdout.split()
    assert where.startswith(str(site)) and frames == "1000"
