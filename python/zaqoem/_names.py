"""The option, query and error names and the integer constants of the C
interface.

They are read from the .def files that the C headers are made of and from
the headers' #define lines, so the bindings name exactly what the library
names. An installed package carries a copy of those files (made when the
package is built); in a source checkout they are read from include/zaqoem/
beside the package.
"""

import difflib
import enum
import functools
import re
from pathlib import Path
from typing import TYPE_CHECKING, Any, Dict, List, Tuple, Type, Union

_PACKAGE = Path(__file__).resolve().parent
_OPTION_ROW = re.compile(r"^KX_OPTION_ROW\((-?\d+),\s*(KX_OPTION_\w+)\)", re.M)
_QUERY_ROW = re.compile(r"^KX_QUERY_ROW\((-?\d+),\s*(KX_QUERY_\w+)\)", re.M)
_ERROR_ROW = re.compile(r"^KX_ERROR_ROW\((-?\d+),\s*(KX_\w+),", re.M)

# An integer constant: "#define KX_QUEUE_PORTS 4", "#define KX_TIMECODE_MARK 0x80000000u".
_DEFINE = re.compile(r"^#define\s+(KX_\w+)\s+(0[xX][0-9a-fA-F]+|\d+)[uU]?(?=\s|$)", re.M)

DEF_FILES = ("options.def", "queries.def", "errors.def")
# The headers whose constants the package uses.
HEADER_FILES = ("core.h", "direct.h", "fifo.h", "memory.h", "queue.h", "timecode.h", "version.h")


def _def_directory() -> Path:
    for directory in (_PACKAGE / "include", _PACKAGE.parent.parent / "include" / "zaqoem"):
        if all((directory / name).is_file() for name in DEF_FILES + HEADER_FILES):
            return directory
    raise ImportError(
        f"zaqoem: the name tables and headers ({', '.join(DEF_FILES + HEADER_FILES)}) are neither "
        f"in the package ({_PACKAGE / 'include'}) nor in a source checkout beside it; "
        "install the package with pip from the checkout's python/ directory")


def _rows(pattern: "re.Pattern[str]", name: str) -> List[Tuple[int, str]]:
    text = (_def_directory() / name).read_text(encoding="utf-8")
    rows = [(int(code), constant) for code, constant in pattern.findall(text)]
    if not rows:
        raise ImportError(f"zaqoem: no rows in {name}")
    return rows


@functools.lru_cache(maxsize=None)
def _defines() -> Dict[str, int]:
    values: Dict[str, int] = {}
    for name in HEADER_FILES:
        text = (_def_directory() / name).read_text(encoding="utf-8")
        values.update((define, int(value, 0)) for define, value in _DEFINE.findall(text))
    return values


def constant(name: str) -> int:
    """The value of an integer constant of the C headers, by its name
    (KX_QUEUE_PORTS); ImportError for a name they do not define, so a
    constant the package needs is never guessed."""
    try:
        return _defines()[name]
    except KeyError:
        raise ImportError(f"zaqoem: {name} is defined in none of {', '.join(HEADER_FILES)}") from None


def _short(constant: str, prefix: str) -> str:
    return constant[len(prefix):]


if TYPE_CHECKING:
    # The members are made from the headers when the module loads: to the
    # type checker every member name is one of the enumeration.
    class _MadeFromHeaders(enum.EnumMeta):
        def __getattr__(cls, name: str) -> Any: ...

    class Option(enum.IntEnum, metaclass=_MadeFromHeaders): ...

    class Query(enum.IntEnum, metaclass=_MadeFromHeaders): ...

    class ErrorCode(enum.IntEnum, metaclass=_MadeFromHeaders): ...
else:
    # Short names (KX_OPTION_SYNCMODE is Option.SYNCMODE) as enumerations.
    Option = enum.IntEnum("Option", [(_short(c, "KX_OPTION_"), code) for code, c in _rows(_OPTION_ROW, "options.def")],
                          module=__name__)
    Query = enum.IntEnum("Query", [(_short(c, "KX_QUERY_"), code) for code, c in _rows(_QUERY_ROW, "queries.def")],
                         module=__name__)
    # The error codes under their C names; the second row of a name given twice
    # (KX_ERROR_ROW_ALIAS) is left out: its text still comes from the library.
    ErrorCode = enum.IntEnum("ErrorCode", [(c, code) for code, c in _rows(_ERROR_ROW, "errors.def")], module=__name__)
Option.__doc__ = "Option codes, named as the KX_OPTION_ constants without their prefix."
Query.__doc__ = "Query codes, named as the KX_QUERY_ constants without their prefix."
ErrorCode.__doc__ = "Error codes under the names of their C constants."


class UnknownNameError(KeyError):
    """An option or query name that names none; the message lists the
    closest names there are."""

    def __str__(self) -> str:
        return str(self.args[0])


def _code(table: Type[enum.IntEnum], prefix: str, what: str, name: Union[str, int]) -> int:
    if isinstance(name, enum.Enum) and not isinstance(name, table):
        raise TypeError(f"{name!r} is not {what}")
    if isinstance(name, int):
        return int(name)
    if not isinstance(name, str):
        raise TypeError(f"{what} must be a name or a number, not {type(name).__name__}")
    key = name.strip().upper()
    if key.startswith(prefix):
        key = key[len(prefix):]
    try:
        return int(table[key])
    except KeyError:
        closest = difflib.get_close_matches(key, table.__members__, n=3)
        hint = f"; closest: {', '.join(prefix + c for c in closest)}" if closest else ""
        raise UnknownNameError(f"unknown {what} {name!r}{hint}") from None


def option_code(name: Union[str, int]) -> int:
    """The code of an option: its constant's name (KX_OPTION_SYNCMODE), the
    short name (syncmode), in any case, an Option or a number."""
    return _code(Option, "KX_OPTION_", "option", name)


def query_code(name: Union[str, int]) -> int:
    """The code of a query, named as option_code names options."""
    return _code(Query, "KX_QUERY_", "query", name)


def option_name(code: int) -> str:
    """The constant's name of an option code, or "?" as the library names
    a code it does not know."""
    try:
        return "KX_OPTION_" + Option(code).name
    except ValueError:
        return "?"


def query_name(code: int) -> str:
    """The constant's name of a query code, or "?"."""
    try:
        return "KX_QUERY_" + Query(code).name
    except ValueError:
        return "?"
