# The installed wheel, the command-line host it must agree with and the data
# sets both read.  Run by CTest (python/CMakeLists.txt) from the virtual
# environment the wheel was installed into.
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("REGFIT_SOURCE", pathlib.Path(__file__).parents[2]))
STRD = SOURCE / "tests" / "data" / "strd"
FIXTURES = SOURCE / "engine" / "tests" / "fixtures"


class Host:
    """The command-line host, run on a file named as ols() is given it."""

    def __init__(self, path):
        self.path = path

    def run(self, *args):
        r = subprocess.run([self.path, *map(str, args)], capture_output=True)
        return r.returncode, r.stdout, r.stderr.decode()

    def json(self, *args):
        status, out, err = self.run(*args, "--json")
        assert status == 0, err
        return out

    def warnings(self, *args):
        """The warnings' texts, without the program's and the file's names."""
        status, _, err = self.run(*args, "--json")
        assert status == 0, err
        return [line.split(": ", 3)[3] for line in err.splitlines()]

    def error(self, *args):
        """The error's text, without the program's name."""
        status, out, err = self.run(*args)
        assert status == 2 and out == b"", err
        return err.strip().removeprefix("regfit: error: ")


@pytest.fixture(scope="session")
def host():
    path = os.environ.get("REGFIT_HOST")
    if not path or not os.path.exists(path):
        pytest.skip("no command-line host to compare with (REGFIT_HOST)")
    return Host(path)
