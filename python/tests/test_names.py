"""Option, query and error names as the headers' tables give them."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import zaqoem
from zaqoem import ErrorCode, Option, Query, _names

INCLUDE = Path(__file__).resolve().parent.parent.parent / "include"


def test_tables_hold_the_rows_of_the_headers():
    assert len(Option) == 219 and len(Query) == 174
    assert (Option.NOP, Option.SYNCMODE, Option.VIDEOMODE, Option.LTCCOPY) == (0, 64, 68, 224)
    assert (Query.VERSION_ZAQOEM, Query.RASTER_XSIZE, Query.BATTERY_CHARGESTATUS) == (1, 154, 196)


def test_every_error_name_is_the_head_of_the_librarys_text():
    for code in ErrorCode:
        assert zaqoem.error_text(code).split(".")[0] == code.name


@pytest.mark.parametrize("name", ["KX_OPTION_SYNCMODE", "kx_option_syncmode", "syncmode", "SyncMode",
                                  " SYNCMODE ", Option.SYNCMODE, 64])
def test_an_option_is_named_by_its_constant_or_its_short_name_in_any_case(name):
    assert zaqoem.option_code(name) == 64


def test_queries_are_named_alike():
    assert zaqoem.query_code("serialnumber") == zaqoem.query_code("KX_QUERY_SERIALNUMBER") == 126
    assert zaqoem.query_name(126) == "KX_QUERY_SERIALNUMBER"
    assert zaqoem.option_name(64) == "KX_OPTION_SYNCMODE"


@pytest.mark.parametrize("name, error", [("nosuchoption", KeyError), ("KX_QUERY_TICK", KeyError),
                                         (Query.TICK, TypeError), (1.5, TypeError)])
def test_what_is_no_option_is_refused(name, error):
    with pytest.raises(error):
        zaqoem.option_code(name)


@pytest.mark.parametrize("name, closest", [("syncmod", "KX_OPTION_SYNCMODE"), ("KX_OPTION_AUDIOCHANEL",
                                                                                 "KX_OPTION_AUDIOCHANNELS")])
def test_an_unknown_name_says_which_names_are_closest(name, closest):
    with pytest.raises(KeyError) as caught:
        zaqoem.option_code(name)
    assert str(caught.value).startswith(f"unknown option {name!r}; closest: {closest}")
    with pytest.raises(KeyError, match=r"^unknown query 'nosuchquery'$"):
        zaqoem.query_code("nosuchquery")


def test_codes_without_a_name_are_named_as_the_library_names_them():
    assert zaqoem.option_name(300) == "?" and zaqoem.query_name(40) == "?"


def test_every_constant_read_from_the_headers_has_the_value_the_c_compiler_gives_it(tmp_path):
    compiler = shutil.which(os.environ.get("CC", "cc"))
    if not compiler:
        pytest.skip("no C compiler to read the headers' constants with")
    defines = _names._defines()
    assert {"KX_QUEUE_PORTS", "KX_TIMECODE_MARK", "KX_DATASIZE_12BIT_WORDS"} <= defines.keys()
    source = tmp_path / "constants.c"
    source.write_text("#include <zaqoem.h>\n#include <stdio.h>\nint main(void)\n{\n" + "".join(
        f'    printf("{name} %llu\\n", (unsigned long long)({name}));\n' for name in defines) + "    return 0;\n}\n")
    probe = tmp_path / "constants"
    subprocess.run([compiler, "-std=c99", "-I", str(INCLUDE), str(source), "-o", str(probe)], check=True)
    printed = dict(line.split() for line in subprocess.run([str(probe)], check=True, capture_output=True,
                                                           text=True).stdout.splitlines())
    assert {name: int(value) for name, value in printed.items()} == defines


def test_a_constant_the_headers_do_not_define_is_refused():
    with pytest.raises(ImportError, match="KX_NO_SUCH_CONSTANT is defined in none of"):
        _names.constant("KX_NO_SUCH_CONSTANT")
