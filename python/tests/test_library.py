"""Finding the library: ZAQOEM_LIBRARY is taken as it is, and a library that
cannot be loaded says where it was looked for."""

import os
import subprocess
import sys
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parent.parent


def run(code, **environment):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT), **environment)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)


def test_a_library_path_that_does_not_load_is_not_replaced_by_another():
    result = run("import zaqoem; zaqoem.Board()", ZAQOEM_LIBRARY="/nonexistent/libzaqoem.so.4")
    assert result.returncode != 0
    assert "zaqoem.LibraryError" in result.stderr or "LibraryError" in result.stderr
    assert "/nonexistent/libzaqoem.so.4 (no such file)" in result.stderr
    assert "ZAQOEM_LIBRARY" in result.stderr


def test_importing_needs_no_library_until_it_is_used():
    result = run("import zaqoem; print(zaqoem.option_code('syncmode'))", ZAQOEM_LIBRARY="/nonexistent")
    assert result.returncode == 0 and result.stdout.strip() == "64"
