"""Errors of the library as exceptions."""

from typing import Tuple, Type, Union

from ._library import library
from ._names import ErrorCode


def error_text(code: int) -> str:
    """The library's text of an error code ("KX_ERROR_PARAMETER. Parameter
    error.")."""
    return library().kx_geterrortext(int(code)).decode("utf-8", "replace")


class ZaqoemError(Exception):
    """A call of the library failed.

    `code` is the error code (an ErrorCode where the code has a name of its
    own), `name` its constant's name, `text` the library's text for it,
    `function` the C function that returned it and `reason` any further
    text the library gave (kx_version_verify)."""

    def __init__(self, code: int, function: str, reason: str = "") -> None:
        self.code: Union[ErrorCode, int] = code
        try:
            self.code = ErrorCode(code)
        except ValueError:
            pass
        self.function = function
        self.text = error_text(code)
        self.name = self.text.split(".", 1)[0]
        self.reason = reason
        message = f"{function}: {self.text}"
        if reason:
            message += f" ({reason})"
        super().__init__(message)

    def __reduce__(self) -> Tuple[Type["ZaqoemError"], Tuple[int, str, str]]:
        # Rebuilt from its arguments, so it crosses process boundaries.
        return type(self), (int(self.code), self.function, self.reason)


def check(result: int, function: str, reason: str = "") -> int:
    """Raises ZaqoemError unless `result` is KX_OK."""
    if result != 0:
        raise ZaqoemError(result, function, reason)
    return result
