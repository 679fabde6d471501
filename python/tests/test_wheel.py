# The wheel as pip sees it: one wheel for every CPython 3 (py3-none), a
# manylinux tag that promises no more of glibc than its compiled files ask
# for, and nothing of the system beyond what that tag allows.
import os
import pathlib
import re
import shutil
import subprocess

import pytest

import regfit

# What a manylinux wheel may need of the system (PEP 600's libraries).
ALLOWED = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libgcc_s.so.1", "libdl.so.2",
           "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "librt.so.1"}


def wheel_glibc():
    wheel = os.environ.get("REGFIT_WHEEL")
    if not wheel:
        pytest.skip("no wheel named (REGFIT_WHEEL)")
    m = re.fullmatch(r"regfit-[\d.]+-py3-none-manylinux_(\d+)_(\d+)_\w+\.whl",
                     os.path.basename(wheel))
    assert m, os.path.basename(wheel)
    return int(m[1]), int(m[2])


def compiled_files():
    package = pathlib.Path(regfit.__file__).parent
    files = sorted(p for p in package.iterdir() if ".so" in p.name)
    assert {p.name.split(".so")[0] for p in files} == {"_regfit_engine", "libregfit"}
    return files


def test_compiled_files_need_no_newer_glibc_than_the_tag_says():
    glibc = wheel_glibc()
    if not shutil.which("objdump"):
        pytest.skip("no objdump (Debian package binutils)")
    for path in compiled_files():
        symbols = subprocess.run(["objdump", "-T", str(path)], capture_output=True, text=True,
                                 check=True).stdout
        needed = {tuple(map(int, v.split("."))) for v in re.findall(r"GLIBC_(\d+\.\d+)", symbols)}
        newer = sorted(v for v in needed if v[:2] > glibc)
        assert not newer, f"{path.name} needs glibc {newer}"
        libraries = set(re.findall(r"NEEDED\s+(\S+)",
                                   subprocess.run(["objdump", "-p", str(path)], capture_output=True,
                                                  text=True, check=True).stdout))
        assert libraries <= ALLOWED | {"libregfit.so.1"}, libraries - ALLOWED
        # C++'s runtime is inside, its symbols hidden: only the C interface
        # (and, for the library, its one function) is exported.
        exported = {line.split()[-1] for line in symbols.splitlines()
                    if " g " in line and "*UND*" not in line and " DF " in line}
        assert exported in ({"regfit"}, {"rfp_info", "rfp_call", "rfp_analyse", "rfp_meta",
                                         "rfp_doubles", "rfp_free", "rfp_free_text"}), exported


def test_the_c_layer_needs_only_the_standard_library():
    source = (pathlib.Path(regfit.__file__).parent / "_regfit.py").read_text()
    imports = set(re.findall(r"^\s*(?:import|from)\s+(\w+)", source, re.M))
    assert imports <= {"__future__", "ctypes", "json", "os", "numpy"}, imports
