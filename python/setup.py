"""Builds the package with the name tables of the C headers (options.def,
queries.def, errors.def) and the headers whose constants it uses copied in
from the checkout's include/zaqoem/, so an installed package names what the
library it came with names."""

import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
HEADERS = HERE.parent / "include" / "zaqoem"
DEF_FILES = ("options.def", "queries.def", "errors.def")
HEADER_FILES = ("core.h", "direct.h", "fifo.h", "memory.h", "queue.h", "timecode.h", "version.h")


class build_py_with_tables(build_py):
    def run(self):
        super().run()
        missing = [name for name in DEF_FILES + HEADER_FILES if not (HEADERS / name).is_file()]
        if missing:
            raise SystemExit(f"zaqoem: {', '.join(missing)} not found in {HEADERS}; "
                             "build the package from the checkout's python/ directory")
        target = Path(self.build_lib) / "zaqoem" / "include"
        target.mkdir(parents=True, exist_ok=True)
        for name in DEF_FILES + HEADER_FILES:
            shutil.copyfile(HEADERS / name, target / name)


setup(cmdclass={"build_py": build_py_with_tables})
