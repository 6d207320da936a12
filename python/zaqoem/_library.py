"""Finding and loading the C library, and the prototypes of the functions
the bindings call."""

import ctypes
import ctypes.util
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_int, c_int64, c_uint32, c_uint64, c_void_p
from pathlib import Path
from typing import List, Optional, Tuple

from . import _records as r

# The major version (and so the soname) these bindings are written for.
SUPPORTED_MAJOR = 4
SONAME = f"libzaqoem.so.{SUPPORTED_MAJOR}"

_PACKAGE = Path(__file__).resolve().parent


class LibraryError(ImportError):
    """The C library cannot be found or loaded, or is of another major
    version than the bindings."""


def _prefix_libraries(package: Path) -> List[str]:
    """The library of the prefix the package was installed into: a package
    in PREFIX/lib/pythonX.Y/site-packages (Debian: PREFIX/local/lib/...)
    looks in PREFIX/lib and PREFIX/lib/<multiarch>, where `cmake --install
    --prefix PREFIX` puts it."""
    site = package.parent
    if not site.parent.name.startswith("python"):
        return []
    prefixes = [site.parent.parent.parent]
    if prefixes[0].name == "local":
        prefixes.append(prefixes[0].parent)
    multiarch = getattr(sys.implementation, "_multiarch", "")
    found = []
    for prefix in prefixes:
        found.append(str(prefix / "lib" / SONAME))
        if multiarch:
            found.append(str(prefix / "lib" / multiarch / SONAME))
    return found


def candidates() -> List[str]:
    """Where the library is looked for, in order: the path in
    ZAQOEM_LIBRARY (and nothing else when it is set); beside the package
    (a build tree that puts the library there); the build directory of the
    source checkout the package lies in; the library directory of the prefix
    the package is installed in; the system's library search."""
    explicit = os.environ.get("ZAQOEM_LIBRARY")
    if explicit:
        return [explicit]
    found = [str(_PACKAGE / SONAME)]
    checkout = _PACKAGE.parent.parent
    if (checkout / "include" / "zaqoem.h").is_file():
        found.append(str(checkout / "build" / SONAME))
    found += _prefix_libraries(_PACKAGE)
    system = ctypes.util.find_library("zaqoem")
    if system:
        found.append(system)
    found.append(SONAME)
    return found


def _load() -> Tuple[ctypes.CDLL, str]:
    tried = []
    for candidate in candidates():
        is_path = os.sep in candidate
        if is_path and not os.path.exists(candidate):
            tried.append(f"{candidate} (no such file)")
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            tried.append(f"{candidate} ({error})")
    raise LibraryError("zaqoem: cannot load the C library; tried " + "; ".join(tried) +
                       ". Build it (cmake --build build) or set ZAQOEM_LIBRARY to its path.")


_handle: Optional[ctypes.CDLL] = None
_path: Optional[str] = None
_lock = threading.Lock()

_int = c_int
_handle_t = c_void_p
_pint = POINTER(c_int)
_pu32 = POINTER(c_uint32)

# name: (result type, argument types)
_PROTOTYPES = {
    "kx_geterrortext": (c_char_p, [c_int]),
    "tq_dll_version": (_int, [_handle_t, c_char_p, c_char_p]),
    "kx_openex": (_int, [POINTER(_handle_t), c_char_p, c_int, c_int, c_int, c_int]),
    "kx_close": (_int, [_handle_t]),
    "kx_option_get": (_int, [_handle_t, c_int, _pint]),
    "kx_option_set": (_int, [_handle_t, c_int, c_int]),
    "kx_query": (_int, [_handle_t, c_int, c_int, _pint]),
    "kx_option_value2string": (c_char_p, [_handle_t, c_int, c_int]),
    "kx_query_value2string": (c_char_p, [_handle_t, c_int, c_int]),
    "kx_videomode": (_int, [_handle_t, c_int]),
    "kx_status": (_int, [_handle_t, POINTER(r.kx_status_info)]),
    "kx_jack_query": (_int, [_handle_t, c_int, c_int, c_int, _pint]),
    "kx_jack_status": (_int, [_handle_t, c_int, c_void_p]),
    "kx_debugoption": (_int, [_handle_t, c_char_p]),
    "kx_tc2asc": (_int, [_handle_t, c_uint32, c_char_p, c_int]),
    "kx_asc2tc": (_int, [_handle_t, c_char_p, _pu32]),
    "kx_frames2tc": (_int, [_handle_t, c_int64, c_int, c_int, _pu32]),
    "kx_version_status": (_int, [_handle_t, c_void_p, c_int, c_int, c_int, c_int]),
    "kx_version_check": (_int, [_handle_t, c_int, c_int, c_int, c_int]),
    "kx_version_check_firmware": (_int, [_handle_t, c_char_p, c_int, c_char_p, c_int]),
    "kx_version_verify": (_int, [_handle_t, c_int, c_char_p, c_int]),
    "kx_host2kx": (_int, [_handle_t, c_void_p, c_int, c_int, c_int, c_int, c_int, c_int]),
    "kx_kx2host": (_int, [_handle_t, c_void_p, c_int, c_int, c_int, c_int, c_int, c_int]),
    "kx_storage_status": (_int, [_handle_t, c_int, c_void_p, POINTER(r.kx_storage_info), c_int, c_int]),
    "kx_fifo_init": (_int, [_handle_t, POINTER(c_void_p), c_int, c_int, c_int, c_int, c_int]),
    "kx_fifo_free": (_int, [_handle_t, c_void_p]),
    "kx_fifo_configstatus": (_int, [_handle_t, c_void_p, POINTER(r.kx_fifo_configinfo)]),
    "kx_fifo_getbuffer": (_int, [_handle_t, c_void_p, POINTER(POINTER(r.kx_fifo_buffer)),
                                 POINTER(r.kx_fifo_bufferinfo), c_int]),
    "kx_fifo_putbuffer": (_int, [_handle_t, c_void_p, POINTER(r.kx_fifo_buffer),
                                 POINTER(r.kx_fifo_bufferinfo)]),
    "kx_fifo_startex": (_int, [_handle_t, c_void_p, _pint, _pint, _pint, _pint]),
    "kx_fifo_stopex": (_int, [_handle_t, c_void_p, c_int, _pint, _pint, _pint, _pint]),
    "kx_fifo_wait": (_int, [_handle_t, c_void_p]),
    "kx_fifo_status": (_int, [_handle_t, c_void_p, POINTER(r.kx_fifo_info)]),
    "kx_fifo_stats": (_int, [_handle_t, c_void_p, POINTER(r.kx_stream_stats)]),
    "kx_queue_open": (_int, [_handle_t, POINTER(c_void_p), c_int, c_int]),
    "kx_queue_close": (_int, [_handle_t, c_void_p]),
    "kx_queue_flush": (_int, [_handle_t, c_void_p]),
    "kx_queue_cancel": (_int, [_handle_t, c_void_p, c_uint32]),
    "kx_queue_malloc": (_int, [_handle_t, c_void_p, c_int, c_int, c_int, _pint, _pint, POINTER(c_uint64)]),
    "kx_queue_free": (_int, [_handle_t, c_void_p, c_uint64]),
    "kx_queue_available": (_int, [_handle_t, c_void_p, c_int, _pint, _pint]),
    "kx_queue_memoryinfo": (_int, [_handle_t, c_void_p, c_uint32, POINTER(c_void_p), _pint, _pint, _pint, _pint]),
    "kx_queue_videoformat": (_int, [_handle_t, c_void_p, c_int, POINTER(r.kx_queue_format)]),
    "kx_queue_videocropping": (_int, [_handle_t, c_void_p, c_int, c_int, c_int, c_int, c_int]),
    "kx_queue_video": (_int, [_handle_t, c_void_p, c_uint32, c_int, c_uint64, c_int, _pu32, _pu32, _pu32,
                              c_uint32, c_int, _pint, POINTER(c_uint64), POINTER(c_uint64), c_int, c_int,
                              c_uint64]),
    "kx_queue_audio": (_int, [_handle_t, c_void_p, c_uint32, c_uint32, c_uint64, c_int, c_int, c_int, c_int,
                              _pint, POINTER(c_uint64), POINTER(c_uint64)]),
    "kx_queue_ready": (_int, [_handle_t, c_void_p, POINTER(r.kx_queue_readyinfo)]),
    "kx_queue_vsyncwait": (_int, [_handle_t, c_void_p, c_int, POINTER(r.kx_queue_vsyncinfo)]),
    "kx_queue_stats": (_int, [_handle_t, c_void_p, POINTER(r.kx_stream_stats)]),
    "kx_direct_init": (_int, [_handle_t, POINTER(c_void_p), c_char_p, c_int, c_int, c_int]),
    "kx_direct_free": (_int, [_handle_t, c_void_p]),
    "kx_direct_bind_buffer": (_int, [_handle_t, c_void_p, c_int, c_void_p, c_int]),
    "kx_direct_bind_timecode": (_int, [_handle_t, c_void_p, c_int, POINTER(r.kx_direct_timecode)]),
    "kx_direct_unbind": (_int, [_handle_t, c_void_p, c_int]),
    "kx_direct_record": (_int, [_handle_t, c_void_p, c_int, c_int, POINTER(r.kx_direct_info)]),
    "kx_direct_display": (_int, [_handle_t, c_void_p, c_int, c_int, POINTER(r.kx_direct_info)]),
    "kx_direct_status": (_int, [_handle_t, c_void_p, POINTER(r.kx_direct_info)]),
    "kx_direct_stats": (_int, [_handle_t, c_void_p, POINTER(r.kx_stream_stats)]),
}


def _version_of(lib: ctypes.CDLL) -> Tuple[int, ...]:
    text = ctypes.create_string_buffer(16)
    lib.tq_dll_version(None, text, None)
    return tuple(int(part) for part in text.value.decode().split("."))


def library() -> ctypes.CDLL:
    """The loaded library (loaded on first use), its prototypes set."""
    global _handle, _path
    with _lock:
        if _handle is None:
            lib, path = _load()
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(lib, name)
                function.restype = restype
                function.argtypes = argtypes
            version = _version_of(lib)
            if version[0] != SUPPORTED_MAJOR:
                raise LibraryError(f"zaqoem: {path} is version {'.'.join(map(str, version))}; "
                                   f"these bindings need major version {SUPPORTED_MAJOR}")
            _handle, _path = lib, path
        return _handle


def library_path() -> str:
    """What the library was loaded from."""
    library()
    assert _path is not None
    return _path


def library_version() -> Tuple[int, ...]:
    """The library's version (a, b, c, d)."""
    return _version_of(library())
