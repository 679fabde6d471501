"""The one wheel on every other CPython 3.9 or later this machine has.

Usage: python other_pythons.py WHEEL HOST CSV

For each interpreter found (pyenv's versions, python3.N on PATH) other than
the one running this: the wheel installed from its file alone into a folder
of its own by pip, told the interpreter's version (pip --no-index
--python-version, so that pip judges the wheel's tags for it; --no-deps, as
those interpreters may lack numpy), and the analysis of CSV through
regfit/_regfit.py in that interpreter, which needs only the standard
library: its JSON must be the host's, byte for byte.  Exits 77 (CTest's
skip) when there is no other interpreter.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

PROBE = r"""
import importlib.util, os, sys
path = os.path.join(sys.argv[2], "regfit", "_regfit.py")
spec = importlib.util.spec_from_file_location("regfit_c", path)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
with open(sys.argv[1], "rb") as f:
    raw = module.analyse(f.read(), os.path.basename(sys.argv[1]), {}, ["json"])
sys.stdout.write(raw["json"])
"""


def interpreters():
    found = {}
    roots = [os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))]
    candidates = [p for r in roots for p in glob.glob(os.path.join(r, "versions", "*", "bin", "python3"))]
    candidates += [shutil.which(f"python3.{minor}") for minor in range(9, 20)]
    for path in filter(None, candidates):
        try:
            version = subprocess.run([path, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                     capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            continue
        major, minor = map(int, version.split("."))
        if (major, minor) >= (3, 9) and version != "%d.%d" % sys.version_info[:2]:
            found.setdefault(version, path)
    return found


def main():
    wheel, host, csv = sys.argv[1:4]
    found = interpreters()
    if not found:
        print("SKIP: no CPython 3.9 or later here but the one running the tests")
        return 77
    want = subprocess.run([host, os.path.basename(csv), "--json"], cwd=os.path.dirname(csv),
                          capture_output=True, check=True).stdout
    failures = 0
    for version, path in sorted(found.items(), key=lambda kv: tuple(map(int, kv[0].split(".")))):
        with tempfile.TemporaryDirectory() as tmp:
            step = [sys.executable, "-m", "pip", "install", "--no-index", "--no-deps",
                    "--no-cache-dir", "--disable-pip-version-check", "--quiet", "--only-binary=:all:",
                    "--python-version", version, "--target", tmp, wheel]
            r = subprocess.run(step, capture_output=True, text=True)
            if r.returncode != 0:
                print(f"CPython {version}: pip refuses the wheel:\n{r.stderr}")
                failures += 1
                continue
            r = subprocess.run([path, "-c", PROBE, csv, tmp], capture_output=True)
            ok = r.returncode == 0 and r.stdout == want
            print(f"CPython {version} ({path}): {'the host' + chr(39) + 's JSON' if ok else 'DIFFERS'}")
            if not ok:
                print(r.stderr.decode(errors="replace"))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
