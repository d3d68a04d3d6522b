"""The Python session of the README, run as it is written (in a copy of the
examples), so that the text cannot drift from what the module gives."""
import doctest
import os
import re
import shutil
from pathlib import Path

from conftest import EXAMPLES

README = Path(__file__).resolve().parents[2] / "README.md"


def test_readme_python_session(tmp_path, monkeypatch):
    text = README.read_text(encoding="utf-8")
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    sessions = re.findall(r"```python\n(.*?)```", section, re.S)
    assert sessions, "no ```python block in the README's Python section"
    for name in os.listdir(EXAMPLES):
        if (EXAMPLES / name).is_file():
            shutil.copy(EXAMPLES / name, tmp_path / name)
    monkeypatch.chdir(tmp_path)
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for k, session in enumerate(sessions):
        runner.run(parser.get_doctest(session, {}, f"README session {k + 1}", str(README), 0))
    result = runner.summarize(verbose=False)
    assert result.attempted > 0
    assert result.failed == 0, f"{result.failed} of {result.attempted} README lines give other output"
