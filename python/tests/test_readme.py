"""The Python snippet of the repository's README runs as it stands."""

import re
from pathlib import Path

import pytest

README = Path(__file__).resolve().parent.parent.parent / "README.md"


@pytest.mark.virtual("clock=fast")
def test_the_readme_snippet_runs(fresh_card, capsys):
    if not README.is_file():
        pytest.skip("not in a checkout")
    section = README.read_text(encoding="utf-8").split("\n## Python\n", 1)[1]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    exec(compile(code, str(README), "exec"), {})
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("Status(") and "xsize=720" in lines[0]
    assert "10:00:00:00 (576, 1440) 0" in lines
    assert lines[-1].startswith("FifoStatus(") and "dropped=0" in lines[-1] and "StreamStats(" in lines[-1]
