"""From the directory above a checkout named zvktech, `import zvktech`
fails at once and says what to do, rather than importing the source tree
as an empty namespace package."""

import os
import pathlib
import subprocess
import sys

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


def test_checkout_is_not_imported_as_the_package(tmp_path):
    (tmp_path / "zvktech").symlink_to(SOURCE_DIR, target_is_directory=True)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = subprocess.run([sys.executable, "-c", "import zvktech; print(zvktech.__path__)"],
                            cwd=tmp_path, env=env, capture_output=True, text=True)
    assert result.returncode != 0, result.stdout
    assert "ImportError: this is the zvktech source tree" in result.stderr
    assert "pip install ." in result.stderr
