"""A host program in Python: the typical call through ctypes, then a
degenerate one (an exact fit).

    python3 regfit_host.py [LIBRARY]

On Windows the library is regfit.dll, loaded with ctypes.WinDLL (stdcall;
on 64-bit Windows WinDLL and CDLL are the same).  Python 3.8 and later do not
search the current folder or PATH for it: give a full path, or add its folder
with os.add_dll_directory.  Without an argument this program loads the
regfit.dll next to itself.  Elsewhere the library is libregfit.so.1, loaded
with ctypes.CDLL through the usual search (LD_LIBRARY_PATH, the linker's
cache).  Python runs with floating-point exceptions masked, so degenerate
calls need nothing more.  The output matches examples/hosts/regfit_host.c.
"""
import ctypes
import os
import struct
import sys

RESULT_WORDS = 440


def load(path=None):
    if sys.platform == "win32":
        if path is None:
            here = os.path.dirname(os.path.abspath(__file__))
            os.add_dll_directory(here)  # or: path = os.path.join(here, "regfit.dll")
        lib = ctypes.WinDLL(path or "regfit.dll")
    else:
        lib = ctypes.CDLL(path or "libregfit.so.1")
    fit = lib.regfit
    fit.argtypes = [ctypes.POINTER(ctypes.c_int32),   # param
                    ctypes.POINTER(ctypes.c_float),   # result
                    ctypes.POINTER(ctypes.c_float)]   # data
    fit.restype = None
    return fit


def call(fit, nvar, ncase, values):
    """One call selecting every variable and case; returns the result block.
    values: nvar + 1 runs of ncase floats, y first."""
    param = (ctypes.c_int32 * (30 + ncase))()
    param[0], param[1] = nvar, ncase
    for k in range(1, nvar + 1):
        param[10 + k] = 1                     # variable k
    for c in range(ncase):
        param[30 + c] = 1                     # case c
    data = (ctypes.c_float * ((nvar + 1) * ncase))(*values)
    result = (ctypes.c_float * RESULT_WORDS)()
    fit(param, result, data)
    return result


def main():
    fit = load(sys.argv[1] if len(sys.argv) > 1 else None)
    r = call(fit, 2, 4, [1, 3, 2, 5,     # y
                         1, 2, 3, 4,     # x1
                         1, 0, 1, 0])    # x2
    print("coefficients      %.9g %.9g" % (r[0], r[1]))
    print("intercept         %.9g" % r[2])
    print("std coefficients  %.9g %.9g" % (r[20], r[21]))
    print("multiple R        %.9g" % r[39])
    print("partial correlations")
    for i in range(3):
        print("  %12.9g %12.9g %12.9g" % (r[40 + 3 * i], r[41 + 3 * i], r[42 + 3 * i]))

    r = call(fit, 1, 3, [3, 5, 7,        # y = 1 + 2 x
                         1, 2, 3])       # x
    bits = struct.unpack("<I", struct.pack("<f", r[41]))[0]
    print("exact fit         %.9g %.9g R %.9g, partial correlation bits %08X"
          % (r[0], r[1], r[39], bits))


if __name__ == "__main__":
    main()
