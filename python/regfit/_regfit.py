"""The library's call and the engine's analysis, from _regfit_engine.so.

A thin ctypes layer over the C interface of python/capi.cpp: one shared
object for every CPython, so the wheel is tagged py3-none-<platform>.  Calls
hold the GIL (ctypes.PyDLL), as the library serves one call at a time: Python
threads take turns.  This module needs nothing but the standard library
(numpy, when it is there, holds the per-case arrays).
"""

from __future__ import annotations

import ctypes
import json
import os

_here = os.path.dirname(os.path.abspath(__file__))
# The library first, by its path: the engine's object finds it through its
# $ORIGIN run path as well, but loading it here makes sure the package's
# own copy is the one in the process.
_library = ctypes.PyDLL(os.path.join(_here, "libregfit.so.1"))
_lib = ctypes.PyDLL(os.path.join(_here, "_regfit_engine.so"))

_i64 = ctypes.c_int64
_lib.rfp_info.restype = ctypes.c_char_p
_lib.rfp_info.argtypes = []
_lib.rfp_call.restype = ctypes.c_int
_lib.rfp_call.argtypes = [ctypes.c_void_p, _i64, ctypes.c_void_p, _i64, ctypes.c_void_p, _i64]
_lib.rfp_analyse.restype = ctypes.c_void_p
_lib.rfp_analyse.argtypes = [ctypes.c_char_p, _i64, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.c_char_p, _i64, ctypes.POINTER(ctypes.c_void_p)]
_lib.rfp_meta.restype = ctypes.POINTER(ctypes.c_char)
_lib.rfp_meta.argtypes = [ctypes.c_void_p, ctypes.POINTER(_i64)]
_lib.rfp_doubles.restype = ctypes.POINTER(ctypes.c_double)
_lib.rfp_doubles.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(_i64)]
_lib.rfp_free.restype = None
_lib.rfp_free.argtypes = [ctypes.c_void_p]
_lib.rfp_free_text.restype = None
_lib.rfp_free_text.argtypes = [ctypes.c_void_p]

_info = json.loads(_lib.rfp_info().decode())
VERSION: str = _info["version"]
MAX_VARS: int = _info["max_vars"]
MAX_CASES: int = _info["max_cases"]
RESULT_WORDS: int = _info["result_words"]
OPTIONS: list = _info["options"]

# The per-case arrays the analysis returns (rfp_doubles).
_ARRAYS = ["use_case", "line", "fitted", "resid", "std_resid", "hat", "stud_resid", "cooks",
           "dffits"]


class InputError(ValueError):
    """Bad input, in the command-line host's words."""


def call(param, data, result) -> None:
    """One library call on numpy blocks (param int32, data and result
    float32, C-contiguous, one-dimensional); result is updated in place.
    ValueError when a block is shorter than the call needs."""
    import numpy as np

    for name, block, dtype in [("param", param, np.int32), ("data", data, np.float32),
                               ("result", result, np.float32)]:
        if not isinstance(block, np.ndarray) or block.dtype != dtype or block.ndim != 1 \
                or not block.flags.c_contiguous:
            raise ValueError(f"{name} must be a one-dimensional contiguous {np.dtype(dtype)} array")
    if not result.flags.writeable:
        raise ValueError("result must be writeable")
    if _lib.rfp_call(param.ctypes.data, param.size, data.ctypes.data, data.size,
                     result.ctypes.data, result.size):
        raise ValueError("a block is shorter than the call needs")


def _doubles(handle, name: str):
    """A per-case array of the analysis, copied out of the handle: a numpy
    array, or a list where numpy is not installed."""
    n = _i64()
    ptr = _lib.rfp_doubles(handle, name.encode(), ctypes.byref(n))
    try:
        import numpy as np
    except ImportError:
        return ptr[:n.value] if n.value else []
    if n.value == 0:
        return np.empty(0)
    return np.ctypeslib.as_array(ptr, shape=(n.value,)).copy()


def analyse(data: bytes, file: str, options: dict, outputs=("text", "json", "residuals"),
            predict: bytes | None = None) -> dict:
    """The engine's analysis of CSV bytes, as the command-line host runs it
    on a file of that name: a dict of the results (see capi.cpp), NaN where
    a figure is not defined.  options: by the host's long names; outputs:
    which of the host's outputs to build (the others are empty).  Raises
    InputError (a ValueError) with the host's message for bad input."""
    opts = dict(options, outputs=list(outputs))
    text = json.dumps(opts, allow_nan=False).encode()
    error = ctypes.c_void_p()
    handle = _lib.rfp_analyse(data, len(data), file.encode(), text, predict,
                              len(predict) if predict is not None else 0, ctypes.byref(error))
    if not handle:
        message = ctypes.string_at(error.value).decode("utf-8", "replace")
        _lib.rfp_free_text(error)
        kind, _, message = message.partition(": ")
        if kind == "input":
            raise InputError(message)
        if kind == "memory":
            raise MemoryError(message)
        raise RuntimeError(message)
    try:
        n = _i64()
        meta = _lib.rfp_meta(handle, ctypes.byref(n))
        raw = json.loads(ctypes.string_at(meta, n.value).decode("utf-8"))
        for name in _ARRAYS:
            raw[name] = _doubles(handle, name)
    finally:
        _lib.rfp_free(handle)
    return raw
