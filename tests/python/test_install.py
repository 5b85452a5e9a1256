"""make install puts the package where the interpreter looks for it under
the prefix given at install time (/usr/local and /usr alike, no PYTHONPATH),
and it works from there."""

import os
import subprocess
import sys

import pytest

SCRIPT = ("import numpy as np, zvktech\n"
          "out = zvktech.Processor(16000).process(np.zeros(1000, np.float32), flush=True)\n"
          "print(zvktech.__file__, len(out))\n")


def installed_package_dirs(stage):
    return [os.path.join(root, "zvktech") for root, dirs, _ in os.walk(stage) if "zvktech" in dirs
            and os.path.isfile(os.path.join(root, "zvktech", "__init__.py"))]


@pytest.fixture(scope="module")
def build():
    path = os.environ.get("ZVK_BUILD_DIR", "")
    if not os.path.isdir(path):
        pytest.skip("no build directory (ZVK_BUILD_DIR)")
    return path


@pytest.mark.parametrize("prefix", ["/usr/local", "/usr"])
def test_system_prefix_lands_on_the_interpreters_path(build, prefix, tmp_path):
    stage = tmp_path / "stage"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=str(stage)))
    [package] = installed_package_dirs(stage)
    site = os.path.dirname(package)
    assert os.path.isfile(os.path.join(package, "__init__.pyi"))
    assert os.path.isfile(os.path.join(package, "py.typed"))
    # Where it goes once DESTDIR is dropped, a site directory of the
    # interpreter the package is built for (on its path once it exists).
    installed = site[len(str(stage)):]
    searched = subprocess.run([sys.executable, "-c",
                               "import site; print('\\n'.join(site.getsitepackages()))"],
                              check=True, capture_output=True, text=True, cwd="/",
                              env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert installed in searched.stdout.split("\n"), (installed, searched.stdout)
    result = subprocess.run([sys.executable, "-c", SCRIPT], check=True, capture_output=True,
                            text=True, env=dict(os.environ, PYTHONPATH=site), cwd=tmp_path)
    where, frames = result.stdout.split()
    assert where.startswith(site) and frames == "1000"


def test_other_prefix_says_which_path_to_add(build, tmp_path):
    result = subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True,
                            capture_output=True, text=True)
    [package] = installed_package_dirs(tmp_path)
    assert f"PYTHONPATH={os.path.dirname(package)}" in result.stdout + result.stderr
