# Every Python snippet of the package's README (docs/python.md), as written,
# one after the other in one fresh interpreter (as a reader types them into
# one session), beside the files they read.
import re
import shutil
import subprocess
import sys

from conftest import FIXTURES, SOURCE


def test_readme_snippets_run(tmp_path):
    text = (SOURCE / "docs" / "python.md").read_text()
    snippets = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(snippets) >= 3
    for name in ["mtcars.csv", "airquality.csv"]:
        shutil.copy(FIXTURES / name, tmp_path / name)
    for i, code in enumerate(snippets):
        (tmp_path / f"snippet{i}.py").write_text(code)
    program = "".join(f"exec(open('snippet{i}.py').read())\n" for i in range(len(snippets)))
    run = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-c", program],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
