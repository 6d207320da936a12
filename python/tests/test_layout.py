"""The ctypes records lie in memory as the C compiler lays out the public
headers' records: same size, every field at the same offset."""

import ctypes
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from zaqoem import _records

HERE = Path(__file__).resolve().parent
INCLUDE = HERE.parent.parent / "include"


@pytest.fixture(scope="module")
def c_layout(tmp_path_factory):
    """{record: (size, {field: offset})} from the probe CTest built
    (ZAQOEM_LAYOUT_PROBE), else from the probe compiled here."""
    probe = os.environ.get("ZAQOEM_LAYOUT_PROBE")
    if not probe:
        compiler = shutil.which(os.environ.get("CC", "cc"))
        if not compiler or not (INCLUDE / "zaqoem.h").is_file():
            pytest.skip("no C compiler and headers to lay the records out with (set ZAQOEM_LAYOUT_PROBE)")
        probe = str(tmp_path_factory.mktemp("probe") / "layout_probe")
        subprocess.run([compiler, "-std=c99", "-I", str(INCLUDE), str(HERE / "layout_probe.c"), "-o", probe],
                       check=True)
    layout = {}
    for line in subprocess.run([probe], check=True, capture_output=True, text=True).stdout.splitlines():
        name, number = line.split()
        record, _, field = name.partition(".")
        size, fields = layout.setdefault(record, [None, {}])
        if field:
            fields[field] = int(number)
        else:
            layout[record][0] = int(number)
    return layout


@pytest.mark.parametrize("name", sorted(_records.RECORDS))
def test_record_matches_the_c_layout(c_layout, name):
    record = _records.RECORDS[name]
    size, offsets = c_layout[name]
    assert ctypes.sizeof(record) == size
    mirrored = {field: getattr(record, field).offset for field, _ in record._fields_}
    assert mirrored == offsets
