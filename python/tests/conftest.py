"""Every test runs against a private in-memory virtual board
(ZAQ_VIRTUAL=state=none plus what the test's `virtual` marker adds), on a
card reset to its power-on state."""

import os

import pytest

import zaqoem


def pytest_configure(config):
    config.addinivalue_line("markers", "virtual(config): extra ZAQ_VIRTUAL keys for the test's board")


@pytest.fixture
def virtual(request, monkeypatch):
    """The ZAQ_VIRTUAL of the test, set while it runs."""
    marker = request.node.get_closest_marker("virtual")
    config = "state=none" + ("," + marker.args[0] if marker else "")
    monkeypatch.setenv("ZAQ_VIRTUAL", config)
    return config


@pytest.fixture
def fresh_card(virtual):
    """Card 0 of the test's board, reset to its power-on state and closed."""
    with zaqoem.Board() as reset:
        reset.debugoption("reset")


@pytest.fixture
def board(fresh_card):
    with zaqoem.Board() as board:
        yield board


@pytest.fixture(scope="session", autouse=True)
def _library_of_this_build():
    # Fail at once, with the places tried, when the library is missing.
    zaqoem.library_path()
    if "ZAQOEM_LIBRARY" not in os.environ:
        print(f"zaqoem: testing {zaqoem.library_path()}")
