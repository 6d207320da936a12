"""What is open until close(): a context manager, and closed when it is
collected unclosed."""

from typing import Any, TypeVar

_Self = TypeVar("_Self", bound="Closing")


class Closing:
    def close(self) -> None:
        raise NotImplementedError

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass
