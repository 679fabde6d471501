# regfit.fit: the library's call on arrays, bit for bit what the host's call
# on the same floats returns, and the documented errors for bad arguments.
import json
import os
import warnings

import numpy as np
import pytest

import regfit
from conftest import FIXTURES, STRD


def test_installed_wheel_is_the_one_imported():
    venv = os.environ.get("REGFIT_VENV")
    if venv:
        assert os.path.realpath(regfit.__file__).startswith(os.path.realpath(venv))
    assert regfit.__version__ == regfit._regfit.VERSION
    if "REGFIT_VERSION" in os.environ:
        assert regfit.__version__ == os.environ["REGFIT_VERSION"]


def test_the_library_is_the_one_in_the_package():
    # Loaded through the module's $ORIGIN, not from the system.
    regfit.fit([1.5, 2.25, 4.0], [0.5, 1.75, 2.5])
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "libregfit.so" in line}
    package = os.path.dirname(os.path.realpath(regfit.__file__))
    assert loaded and all(os.path.dirname(p) == package for p in loaded), loaded


def test_small_exact_fit():
    r = regfit.fit([1, 3, 2, 5], [[1, 1], [2, 0], [3, 1], [4, 0]])
    assert r.coef.dtype == np.float32
    assert r.coef.tolist() == [0.75, -1.75]
    assert r.intercept == np.float32(1.75)
    assert r.r == np.float32(0.9856107831001282)
    assert r.partial_corr.shape == (3, 3)
    assert np.all(np.diag(r.partial_corr) == -1)
    assert r.result.shape == (regfit.RESULT_WORDS,)
    assert np.isnan(r.result[3])  # a word the call does not write


def _columns(path, names):
    """The file's columns rounded to float32 as the host reads them (these
    files' decimal texts round the same way through a double)."""
    import pandas as pd

    df = pd.read_csv(path, index_col=None)
    return [df[n].to_numpy(np.float64) for n in names]


@pytest.mark.parametrize("path, y", [(STRD / "Longley.csv", "y"), (STRD / "Norris.csv", "y"),
                                     (FIXTURES / "offset.csv", "Volume")])
def test_same_bits_as_the_host(host, path, y):
    out = json.loads(host.json(path))
    names = [out["dependent"]] + out["independent"]
    cols = _columns(path, names)
    r = regfit.fit(cols[0], np.column_stack(cols[1:]))

    def bits(values):
        return np.asarray([np.nan if v is None else v for v in values], np.float32).view(np.uint32)

    for got, want in [(r.coef, out["coefficients"]), (r.std_coef, out["standardized_coefficients"]),
                      ([r.intercept], [out["intercept"]]), ([r.r], [out["r"]]),
                      (r.partial_corr.ravel(), sum(out["partial_correlations"]["matrix"], []))]:
        g, w = np.asarray(got, np.float32).view(np.uint32), bits(want)
        assert (g == w).all(), f"{[hex(v) for v in g]} != {[hex(v) for v in w]}"


def test_case_flags_leave_cases_out():
    rng = np.random.default_rng(7)
    X = rng.normal(2.385, 1.5, size=(40, 3))
    y = X @ [1.25, -0.5, 3.0] + rng.normal(0, 0.3, 40)
    keep = np.arange(40) % 3 != 0
    y_nan = y.copy()
    y_nan[~keep] = np.nan  # never read: the flags leave these cases out
    whole = regfit.fit(y_nan, X, case_flags=keep)
    part = regfit.fit(y[keep], X[keep])
    assert whole.coef.view(np.uint32).tolist() == part.coef.view(np.uint32).tolist()
    assert whole.intercept == part.intercept and whole.r == part.r
    # Only a flag of exactly 1 selects a case.
    assert regfit.fit(y, X, case_flags=keep.astype(int) * 1).coef.tolist() == part.coef.tolist()
    assert regfit.fit(y, X, case_flags=np.where(keep, 1, 2)).coef.tolist() == part.coef.tolist()


def test_more_cases_than_releases_before_1_1_0_took():
    # 70,000 cases; selecting only the last cases gives the same sums, and so
    # the same bits, as a call with those cases alone.
    rng = np.random.default_rng(5)
    n = 70_000
    X = rng.normal(1.5, 2.0, size=(n, 2)).astype(np.float32)
    y = (X @ np.float32([0.75, -1.75]) + rng.normal(0, 0.25, n)).astype(np.float32)
    whole = regfit.fit(y, X)
    assert np.allclose(whole.coef, [0.75, -1.75], atol=0.01)
    last = np.arange(n) >= n - 9
    part = regfit.fit(y, X, case_flags=last)
    alone = regfit.fit(y[last], X[last])
    assert part.coef.view(np.uint32).tolist() == alone.coef.view(np.uint32).tolist()
    assert part.intercept == alone.intercept and part.r == alone.r


ok_y = np.linspace(1.5, 9.25, 6)
ok_X = np.column_stack([np.arange(6) * 1.125, np.arange(6) ** 2 * 0.375])


@pytest.mark.parametrize("args, error, message", [
    ((ok_y.reshape(2, 3), ok_X), ValueError, "y must be one-dimensional"),
    ((ok_y, ok_X[:5]), ValueError, "X has 5 rows; y has 6"),
    ((ok_y, np.zeros((6, 2, 1))), ValueError, "X must be an (n, k) array"),
    ((np.ones(30), np.random.default_rng(1).normal(size=(30, 20))), ValueError, "at most 19"),
    (([], np.zeros((0, 1))), ValueError, "0 cases"),
    ((["1.5", "2", "3", "4", "5", "6"], ok_X), TypeError, "y must hold numbers"),
    ((ok_y, [[1, "a"]] * 6), TypeError, "X must hold numbers"),
    ((ok_y, [[1, None]] * 6), TypeError, "X must hold numbers"),
    ((np.where(np.arange(6) == 2, np.nan, ok_y), ok_X), ValueError, "y: case 2 is NaN"),
    ((ok_y, np.where(np.arange(6)[:, None] == 4, np.inf, ok_X)), ValueError, "X[:, 0]: case 4"),
    ((ok_y * 1e38, ok_X), ValueError, "beyond the float32 range"),
    ((ok_y, ok_X, [0] * 6), ValueError, "no case enters"),
    ((ok_y, ok_X, [1, 0, 0, 1, 0, 0]), ValueError, "2 cases enter the regression; its 3 coeff"),
    ((ok_y[:2], ok_X[:2]), ValueError, "need at least 3"),
])
def test_bad_arguments(args, error, message):
    with pytest.raises(error) as e:
        regfit.fit(*args)
    assert message in str(e.value)


def test_bad_case_flags():
    with pytest.raises(TypeError, match="booleans or integers"):
        regfit.fit(ok_y, ok_X, case_flags=np.ones(6))
    with pytest.raises(ValueError, match=r"case_flags has shape \(5,\)"):
        regfit.fit(ok_y, ok_X, case_flags=[1] * 5)


def test_float32_columns_make_the_same_call_as_ols():
    # float32 values pass through ols's CSV text unchanged, so both make
    # the same library call.
    rng = np.random.default_rng(11)
    X = rng.normal(2.385, 1.5, size=(25, 3)).astype(np.float32)
    y = (X @ np.float32([1.25, -0.5, 3.0]) + rng.normal(0, 0.3, 25)).astype(np.float32)
    r = regfit.fit(y, X)
    res = regfit.ols({"y": y, "a": X[:, 0], "b": X[:, 1], "c": X[:, 2]}, "y")
    params = res.params.to_numpy().astype(np.float32)
    assert params[1:].view(np.uint32).tolist() == r.coef.view(np.uint32).tolist()
    assert params[0] == r.intercept
    assert np.float32(res.r) == r.r


@pytest.mark.parametrize("X, message", [
    (np.column_stack([ok_X[:, 0], 2.5 * ok_X[:, 0]]), "the columns of X are collinear"),
    (np.column_stack([ok_X[:, 0], np.full(6, 3.5)]), r"X\[:, 1\] is constant"),
])
def test_degenerate_columns_warn(X, message):
    # The library returns NaN for these; fit says why.
    with pytest.warns(regfit.RegfitWarning, match=message):
        r = regfit.fit(ok_y, X)
    assert np.isnan(r.coef).all()


def test_a_sound_fit_does_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        regfit.fit(ok_y, ok_X)
