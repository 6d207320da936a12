#!/bin/bash
# Installs the package with pip, as a user would from the checkout, into a
# fresh virtual environment that sees the system's numpy, and uses it from
# outside the checkout: the name tables must come from the installed package
# and the library from the system's search path.
# Usage: install_check.sh PYTHON SOURCE_DIR LIBRARY WORK_DIR
set -euo pipefail
python=$1 source=$2 library=$3 work=$4

if ! "$python" -c "import venv, ensurepip" 2>/dev/null; then
  echo "skipped: $python cannot make a virtual environment with pip (install python3-venv)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/checkout/include"
# A copy of the package and the headers it takes its tables from, so the
# build leaves nothing in the source tree.
cp -r "$source/python" "$work/checkout/python"
cp -r "$source/include/zaqoem" "$work/checkout/include/zaqoem"
rm -rf "$work/checkout/python/build" "$work/checkout/python/"*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$work/checkout/python"
rm -rf "$work/checkout"

mkdir -p "$work/lib"
ln -sf "$library" "$work/lib/libzaqoem.so.4"
cd "$work"
# ZAQOEM_PRELOAD: a sanitizer's runtime that a sanitized library needs first.
env -u ZAQOEM_LIBRARY LD_LIBRARY_PATH="$work/lib" LD_PRELOAD="${ZAQOEM_PRELOAD:-}" "$work/venv/bin/python" - "$work/venv" <<'PY'
import sys
from importlib import metadata
from pathlib import Path

import numpy as np
import zaqoem

venv = Path(sys.argv[1]).resolve()
assert Path(zaqoem.__file__).resolve().is_relative_to(venv), zaqoem.__file__
assert zaqoem.library_path() == "libzaqoem.so.4", zaqoem.library_path()
assert zaqoem.option_code("syncmode") == 64 and len(zaqoem.ErrorCode) > 200
# The licence travels in the metadata, the type hints with their marker.
meta = metadata.metadata("zaqoem")
assert meta["License"] == "MIT", meta["License"]
assert "License :: OSI Approved :: MIT License" in meta.get_all("Classifier")
assert (Path(zaqoem.__file__).parent / "py.typed").is_file()
with zaqoem.Board() as board:
    frame = np.arange(576 * 1440, dtype=np.uint32).astype(np.uint8).reshape(576, 1440)
    board.frame_put(0, frame)
    assert np.array_equal(board.frame_get(0), frame)
    assert board.version().version == zaqoem.library_version()
print("installed:", zaqoem.__file__)
PY
