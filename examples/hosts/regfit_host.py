"""A host program in Python: the typical call through ctypes.

    python3 regfit_host.py [LIBRARY]

On Windows the library is regfit.dll, loaded with ctypes.WinDLL (stdcall;
on 64-bit Windows WinDLL and CDLL are the same); elsewhere libregfit.so,
loaded with ctypes.CDLL.  The output matches examples/hosts/regfit_host.c.
"""
import ctypes
import sys

NVAR, NCASE = 2, 4
RESULT_WORDS = 440


def load(path=None):
    if sys.platform == "win32":
        lib = ctypes.WinDLL(path or "regfit.dll")
    else:
        lib = ctypes.CDLL(path or "libregfit.so.1")
    fit = lib.regfit
    fit.argtypes = [ctypes.POINTER(ctypes.c_int32),   # param
                    ctypes.POINTER(ctypes.c_float),   # result
                    ctypes.POINTER(ctypes.c_float)]   # data
    fit.restype = None
    return fit


def main():
    fit = load(sys.argv[1] if len(sys.argv) > 1 else None)
    param = (ctypes.c_int32 * (30 + NCASE))()
    param[0], param[1] = NVAR, NCASE
    param[11] = param[12] = 1                 # both variables
    for c in range(NCASE):
        param[30 + c] = 1                     # every case
    data = (ctypes.c_float * ((NVAR + 1) * NCASE))(
        1, 3, 2, 5,     # y
        1, 2, 3, 4,     # x1
        1, 0, 1, 0)     # x2
    result = (ctypes.c_float * RESULT_WORDS)()

    fit(param, result, data)

    r = result
    print("coefficients      %.9g %.9g" % (r[0], r[1]))
    print("intercept         %.9g" % r[2])
    print("std coefficients  %.9g %.9g" % (r[20], r[21]))
    print("multiple R        %.9g" % r[39])
    print("partial correlations")
    for i in range(3):
        print("  %12.9g %12.9g %12.9g" % (r[40 + 3 * i], r[41 + 3 * i], r[42 + 3 * i]))


if __name__ == "__main__":
    main()
