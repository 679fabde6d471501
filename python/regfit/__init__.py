"""Multiple linear regression by the regfit library.

Two entry points:

``fit(y, X, case_flags=None)``
    The library's own call on arrays: coefficients, intercept, multiple R,
    standardized coefficients and partial correlations, as the float32 values
    the library returns, and the raw result block.

``ols(data, y, x=None, ...)``
    The command-line host's whole analysis of a CSV file, a pandas DataFrame
    or a dict of columns: estimates with standard errors, t and p-values,
    confidence intervals, the F test, residuals and fitted values, under the
    names statsmodels uses; ``summary()`` is the host's report and
    ``to_json()`` its JSON.

The library reads float32.  Numbers are rounded to float32 once before the
call; every figure derived from its results is computed in double.  See the
package's README (docs/python.md in the source tree).
"""

from __future__ import annotations

import math
import numbers
import os
import sys
import warnings as _warnings
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any, Optional, Sequence

import numpy as np

from . import _regfit
from ._version import __version__

__all__ = [
    "fit",
    "ols",
    "FitResult",
    "OLSResults",
    "OLSInfluence",
    "PredictionResults",
    "RegfitWarning",
    "MAX_VARS",
    "MAX_CASES",
    "__version__",
]

MAX_VARS = _regfit.MAX_VARS      # independent variables per call
MAX_CASES = _regfit.MAX_CASES    # the largest ncase before 1.1.0; no longer a limit
RESULT_WORDS = _regfit.RESULT_WORDS

# Where the library reads and writes (include/regfit.h).
_VAR_FLAG0 = 10    # the flag of variable k (1..nvar) is word 10 + k
_CASE_FLAG0 = 30   # the flag of case c (0..ncase-1) is word 30 + c
_STD_COEF0 = 20    # standardized coefficient of the k-th selected variable: 19 + k
_MULT_R = 39
_PCORR0 = 40


class RegfitWarning(UserWarning):
    """A warning of the analysis, in the command-line host's words."""


# ------------------------------------------------------------------ fit


@dataclass(frozen=True)
class FitResult:
    """What one library call returned, as float32.

    coef          coefficient of each column of X
    intercept     the intercept
    std_coef      standardized coefficient of each column of X
    r             multiple correlation coefficient R
    partial_corr  partial correlations among y (row and column 0) and the
                  columns of X, a (k+1, k+1) array; the diagonal is -1
    result        the whole result block (RESULT_WORDS float32 words; the
                  words the call does not write are NaN)
    """

    coef: np.ndarray
    intercept: np.float32
    std_coef: np.ndarray
    r: np.float32
    partial_corr: np.ndarray
    result: np.ndarray


def _numbers(a: Any, what: str) -> np.ndarray:
    """a as a numpy array of numbers; TypeError for anything else."""
    try:
        arr = np.asarray(a)
    except Exception as e:  # ragged lists and the like
        raise TypeError(f"{what} must be an array of numbers: {e}") from None
    if arr.dtype.kind not in "biuf":
        raise TypeError(f"{what} must hold numbers (it holds {arr.dtype})")
    return arr


def _float32(arr: np.ndarray) -> np.ndarray:
    # Values beyond the float32 range become infinities here and are
    # rejected by the caller; the cast itself is not an error.
    with np.errstate(over="ignore"):
        return arr.astype(np.float32)


def _degenerate(y: np.ndarray, X: np.ndarray) -> str:
    """Why the library returned NaN for these cases: the warning's text."""
    constant = [j for j in range(X.shape[1]) if np.all(X[:, j] == X[0, j])]
    if constant:
        cols = ", ".join(f"X[:, {j}]" for j in constant)
        what = f"{cols} {'is' if len(constant) == 1 else 'are'} constant over the cases used"
    elif np.all(y == y[0]):
        what = "y is constant over the cases used"
    else:
        what = ("the columns of X are collinear (one is a linear combination of the others "
                "and the intercept) over the cases used")
    return (f"{what}: the library returns NaN; leave such columns out, or use regfit.ols, "
            "which leaves aliased variables out")


def fit(y: Any, X: Any, case_flags: Any = None) -> FitResult:
    """One call of the regfit library: y regressed on the columns of X.

    y           the dependent variable, n numbers
    X           the independent variables, an (n, k) array (one column per
                variable, k <= 19; a 1-D array is one variable)
    case_flags  optional, n flags: a case enters the regression where its
                flag is 1 (or True); by default every case does

    Anything ``numpy.asarray`` turns into numbers is accepted.  The values
    are converted to float32, the library's input type, by rounding each to
    the nearest float32 (numpy's ``astype(numpy.float32)``).  Note that a
    decimal number read into a double first and then rounded to float32 can,
    in rare halfway cases, differ in the last bit from the same number read
    directly as float32 (as the command-line host and ``ols`` on a CSV file
    read it).

    Returns a FitResult with the library's float32 results.  Raises
    TypeError when an argument does not hold numbers and ValueError for
    wrong shapes, more than 19 variables, no cases, fewer cases entering
    than coefficients (k + 1), and for a NaN or a value beyond the float32
    range in a case that enters the regression (leave such cases out with
    case_flags, or use ``ols``, which leaves incomplete cases out).  Where
    the library returns NaN (a constant column, collinear columns, a
    constant y), a RegfitWarning says why.
    """
    y = _numbers(y, "y")
    X = _numbers(X, "X")
    if y.ndim != 1:
        raise ValueError(f"y must be one-dimensional (it has shape {y.shape})")
    n = y.shape[0]
    if X.ndim == 1:
        X = X.reshape(-1, 1)
    if X.ndim != 2:
        raise ValueError(f"X must be an (n, k) array (it has shape {X.shape})")
    if X.shape[0] != n:
        raise ValueError(f"X has {X.shape[0]} rows; y has {n} values")
    k = X.shape[1]
    if k > MAX_VARS:
        raise ValueError(f"X has {k} columns; the library takes at most {MAX_VARS} variables")
    if n < 1:
        raise ValueError(f"{n} cases; the library takes 1 or more")

    if case_flags is None:
        flags = np.ones(n, dtype=np.int32)
    else:
        cf = _numbers(case_flags, "case_flags")
        if cf.dtype.kind == "f":
            raise TypeError("case_flags must hold booleans or integers")
        if cf.shape != (n,):
            raise ValueError(f"case_flags has shape {cf.shape}; y has {n} values")
        flags = (cf == 1).astype(np.int32)

    y32 = _float32(y)
    X32 = _float32(X)
    used = flags == 1
    for name, col in [("y", y32)] + [(f"X[:, {j}]", X32[:, j]) for j in range(k)]:
        bad = used & ~np.isfinite(col)
        if bad.any():
            c = int(np.flatnonzero(bad)[0])
            raise ValueError(
                f"{name}: case {c} is NaN, infinite or beyond the float32 range; leave it "
                "out with case_flags, or use regfit.ols, which leaves incomplete cases out")

    nused = int(np.count_nonzero(used))
    if nused == 0:
        raise ValueError("no case enters the regression (no case flag is 1)")
    if nused < k + 1:
        raise ValueError(
            f"{nused} case{'s' if nused > 1 else ''} enter the regression; its {k + 1} "
            f"coefficients (the intercept and {k} slope{'s' if k != 1 else ''}) need at least "
            f"{k + 1}")

    param = np.zeros(_CASE_FLAG0 + n, dtype=np.int32)
    param[0] = k
    param[1] = n
    param[_VAR_FLAG0 + 1:_VAR_FLAG0 + 1 + k] = 1
    param[_CASE_FLAG0:] = flags
    # Runs of n values: y, then each variable.
    data = np.empty((k + 1) * n, dtype=np.float32)
    data[:n] = y32
    data[n:] = X32.T.reshape(-1)
    result = np.full(RESULT_WORDS, np.nan, dtype=np.float32)
    _regfit.call(param, data, result)

    if not np.all(np.isfinite(result[:k + 1])):
        _warnings.warn(_degenerate(y32[used], X32[used]), RegfitWarning, stacklevel=2)

    ncol = k + 1
    return FitResult(
        coef=result[:k].copy(),
        intercept=result[k],
        std_coef=result[_STD_COEF0:_STD_COEF0 + k].copy(),
        r=result[_MULT_R],
        partial_corr=result[_PCORR0:_PCORR0 + ncol * ncol].reshape(ncol, ncol).copy(),
        result=result,
    )


# ------------------------------------------------------------------ ols


def _pandas():
    """pandas when the caller has it, else None (it is never required)."""
    if "pandas" in sys.modules:
        return sys.modules["pandas"]
    try:
        import pandas
    except ImportError:
        return None
    return pandas


def _csv_name(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def _csv_cell(v: Any) -> str:
    """One cell as the host reads it: numbers in the shortest text that reads
    back as the same double, missing values (None, NaN, pandas' NA) empty."""
    pd = _pandas()
    if v is None or (pd is not None and v is pd.NA):
        return ""
    if isinstance(v, (bool, np.bool_)):
        return "1" if v else "0"
    if isinstance(v, numbers.Integral):
        return str(int(v))
    if isinstance(v, numbers.Real):
        f = float(v)
        return "" if math.isnan(f) else repr(f)
    text = str(v)
    if any(c in text for c in ',"\r\n'):
        return _csv_name(text)
    return text


def _engine_name(label: Any) -> str:
    """The name the engine gives a column: a string label as it is, a
    MultiIndex's tuple joined by '_', any other label as str() writes it."""
    if isinstance(label, str):
        return label
    if isinstance(label, tuple):
        return "_".join(str(part) for part in label)
    return str(label)


def _kind(values: Any, name: str) -> tuple[np.ndarray, bool]:
    """A column's values as the CSV writer takes them, and whether they are a
    factor's (a pandas categorical).  Dates and durations are refused: the
    engine reads numbers, booleans and text."""
    pd = _pandas()
    dtype = getattr(values, "dtype", None)
    if pd is not None and isinstance(dtype, pd.CategoricalDtype):
        return np.asarray(values.astype(object)), True
    arr = np.asarray(values)
    if arr.dtype.kind in "mM" or (dtype is not None and getattr(dtype, "kind", "") in "mM") or (
            pd is not None and dtype is not None
            and isinstance(dtype, (pd.DatetimeTZDtype, pd.PeriodDtype))):
        raise TypeError(
            f"column {name!r} holds dates or durations ({dtype or arr.dtype}); regfit reads "
            "numbers, booleans, categories and text: convert it first (for instance to days "
            "since a date, as numbers)")
    return arr, False


def _csv_bytes(columns: Sequence[tuple[str, Any]]) -> tuple[bytes, list[str]]:
    """The columns as the CSV file the host would read: a header of quoted
    names, one row per case, comma separated, '.' as the decimal mark; and
    the names of the categorical columns (factors, whatever their levels)."""
    cells = []
    factors = []
    n = None
    for name, values in columns:
        arr, is_factor = _kind(values, name)
        if arr.ndim != 1:
            raise ValueError(f"column {name!r} must be one-dimensional (it has shape {arr.shape})")
        if n is not None and arr.shape[0] != n:
            raise ValueError(f"column {name!r} has {arr.shape[0]} values; the first column has {n}")
        n = arr.shape[0]
        if is_factor:
            factors.append(name)
        cells.append([_csv_cell(v) for v in arr.tolist()])
    lines = [",".join(_csv_name(name) for name, _ in columns)]
    lines.extend(",".join(row) for row in zip(*cells))
    return ("\n".join(lines) + "\n").encode("utf-8"), factors


class _Data:
    """What the engine reads for data: the CSV bytes, the name it reports,
    the rows' index (a DataFrame's; None for a file or a dict) and the
    categorical columns written (factors)."""

    def __init__(self, bytes_: bytes, file: str, index: Any, factors: Sequence[str] = ()):
        self.bytes = bytes_
        self.file = file
        self.index = index
        self.factors = list(factors)


def _table(data: Any):
    """A DataFrame's or dict's columns as (label, engine name, values), the
    name the outputs report and the rows' index; None for a path."""
    pd = _pandas()
    if isinstance(data, (str, os.PathLike)):
        return None
    if pd is not None and isinstance(data, pd.DataFrame):
        cols = [(label, data.iloc[:, j]) for j, label in enumerate(data.columns)]
        what, index = "<DataFrame>", data.index
    elif isinstance(data, Mapping):
        cols = list(data.items())
        what, index = "<dict>", None
    else:
        raise TypeError("data must be a pandas DataFrame, a dict of columns or a CSV file's path")
    table = []
    seen: dict[str, Any] = {}
    for label, values in cols:
        name = _engine_name(label)
        if name in seen:
            raise ValueError(f"columns {seen[name]!r} and {label!r} are both named {name!r}")
        seen[name] = label
        table.append((label, name, values))
    return table, what, index


def _resolve(table, label: Any, what: str) -> str:
    """The engine's name of the column a caller names by its label (or by
    the engine's name for it)."""
    for lab, name, _ in table:
        if type(lab) is type(label) and lab == label:
            return name
    for _, name, _ in table:
        if isinstance(label, str) and name == label:
            return name
    raise ValueError(f"{what}: {label!r} is not a column of the data")


def _data_bytes(data: Any, wanted: Optional[list[str]]) -> _Data:
    """The data as the engine reads it.  Of a DataFrame or a dict only the
    wanted columns (engine names) are written, all when None."""
    t = _table(data)
    if t is None:
        with open(data, "rb") as f:
            return _Data(f.read(), os.fsdecode(data), None)
    table, what, index = t
    columns = [(name, values) for _, name, values in table if wanted is None or name in wanted]
    if columns and all(_numberish(name) for name, _ in columns):
        # A header row of numbers alone reads as data: one more column, of
        # missing values, whose name does not.
        columns.append(("(unused)", [None] * len(columns[0][1])))
    bytes_, factors = _csv_bytes(columns)
    return _Data(bytes_, what, index, factors)


def _numberish(name: str) -> bool:
    """Whether the engine may read a column name as a number or a missing
    value (and so the header row as a data row)."""
    text = name.strip()
    if text == "" or text.startswith("#") or text.upper() in ("NA", "N/A", "NAN", "NULL"):
        return True
    try:
        float(text.replace(",", "."))
    except ValueError:
        return False
    return True


def _names(x: Any) -> Optional[list[Any]]:
    if x is None:
        return None
    if isinstance(x, (str, bytes)) or not isinstance(x, Sequence):
        raise TypeError("x must be a list of column names")
    return list(x)


class _Summary(str):
    """The host's report: prints as it is, in a console as well.  ``tables``
    holds its figures as tables (pandas DataFrames when pandas is there):
    the model's figures, then one row per estimate."""

    tables: list

    def __repr__(self) -> str:
        return str(self)

    def as_text(self) -> str:
        return str(self)


class OLSResults:
    """The results of ``ols``, named as statsmodels names them.

    Estimates (params, bse, tvalues, pvalues, conf_int()) list the intercept
    first, as ``const``, then the independent variables in order; they are
    pandas Series and DataFrames when pandas is installed, else numpy arrays
    in that order (see ``exog_names``).  ``resid`` and ``fittedvalues`` hold
    the cases that entered the regression (incomplete cases are left out, as
    statsmodels' missing="drop" does), indexed like the DataFrame's rows.
    """

    def __init__(self, raw: dict, call: dict, index: Any):
        self._raw = raw
        self._call = call
        names = raw["names"]
        self.endog_name: str = names[0]
        self.exog_names: list[str] = ["const"] + names[1:]
        self.warnings: list[str] = list(raw["warnings"])
        self.level: float = raw["level"]
        self.nobs: int = raw["n"]
        self.df_model: int = raw["df_model"]
        self.df_resid: int = raw["df_resid"]
        # R squared in double, 1 - ssr / centered_tss, as statsmodels has it;
        # the library's own is its R times R, rounded to float.
        self.rsquared: float = (1.0 - raw["rss"] / raw["tss"]
                                if raw["tss"] > 0 and math.isfinite(raw["rss"]) else math.nan)
        self.rsquared_library: float = raw["r2"]
        self.rsquared_adj: float = raw["adj_r2"]
        self.fvalue: float = raw["f"]
        self.f_pvalue: float = raw["f_p"]
        self.ssr: float = raw["rss"]            # residual sum of squares
        self.ess: float = raw["ssr"]            # explained sum of squares
        self.centered_tss: float = raw["tss"]
        self.mse_resid: float = raw["rss"] / raw["df_resid"] if raw["df_resid"] > 0 else math.nan
        self.scale: float = raw["sigma"] ** 2
        # The host's: the condition number of the regressors' correlation
        # matrix (largest over smallest eigenvalue), which the constant
        # and the variables' scales do not change.
        self.corr_condition_number: float = raw["cond"]
        self.aliased: list[str] = list(raw["aliased"])
        # The library's own results.
        self.r: float = raw["r"]
        self.centered: bool = raw["centered"]
        # The library's partial correlations are among the columns it was
        # given; an aliased variable, left out of the call, has NaN.
        ncol = len(names)
        cols = list(raw["columns"])
        pcorr = np.full((ncol, ncol), np.nan)
        pcorr[np.ix_(cols, cols)] = np.asarray(raw["pcorr"], dtype=np.float64).reshape(
            len(cols), len(cols))
        self.partial_corr = self._frame(pcorr, names, names)
        self.std_coef = self._series(raw["std_coef"], names[1:])
        self.vif = self._series(raw["vif"], names[1:])

        used = np.asarray(raw["use_case"], dtype=bool)
        rows = index[used] if index is not None else None
        self.resid = self._series(np.asarray(raw["resid"])[used], rows)
        self.fittedvalues = self._series(np.asarray(raw["fitted"])[used], rows)
        self.resid_std = self._series(np.asarray(raw["std_resid"])[used], rows)

        self.params = self._estimates("value")
        self.bse = self._estimates("se")
        self.tvalues = self._estimates("t")
        self.pvalues = self._estimates("p")

    # The engine lists the independent variables, then the intercept.
    def _estimates(self, key: str):
        v = self._raw[key]
        return self._series([v[-1]] + list(v[:-1]), self.exog_names)

    @staticmethod
    def _series(values, index):
        pd = _pandas()
        arr = np.asarray(values, dtype=np.float64)
        if pd is None:
            return arr
        return pd.Series(arr, index=index)

    @staticmethod
    def _frame(values, index, columns):
        pd = _pandas()
        if pd is None:
            return values
        return pd.DataFrame(values, index=index, columns=columns)

    def conf_int(self, alpha: Optional[float] = None):
        """Confidence intervals, one row per estimate (const first): lower
        and upper bound, at the level ols was given, or at 1 - alpha (the
        engine computes them again at that level)."""
        raw = self._raw
        if alpha is not None:
            level = 1.0 - _alpha(alpha)
            if level != self.level:
                raw = _analyse(**dict(self._call, level=level), outputs=())
        lo = [raw["lo"][-1]] + list(raw["lo"][:-1])
        hi = [raw["hi"][-1]] + list(raw["hi"][:-1])
        return self._frame(np.column_stack([lo, hi]), self.exog_names, [0, 1])

    def predict(self, new: Any):
        """The fitted model's predictions for new cases: a DataFrame, a dict
        of columns or a CSV file's path naming every independent variable
        (the host's --predict); NaN where a value is missing."""
        d = _data_bytes(new, self._variables())
        raw = _analyse(**dict(self._call, predict=d.bytes, predict_file=d.file), outputs=())
        return self._series([p["fit"] for p in raw["predictions"]], d.index)

    def _variables(self) -> list[str]:
        """The independent variables as the data names them: a factor's
        name in place of its indicator columns."""
        names = self._raw["names"]
        term_of = {c: t[0] for t in self._raw["terms"] for c in t[2]}
        return list(dict.fromkeys(term_of.get(k, names[k]) for k in range(1, len(names))))

    def _centered_inverse(self):
        """(X'X)^-1 of the regressors (1, x - mean), the kept variables in
        order, and the kept variables' places among exog_names; None when
        the engine has none (a rank-deficient fit after leaving out)."""
        raw = self._raw
        kept = list(raw["kept"])
        p = len(kept) + 1
        xi = np.asarray(raw["xtx_inv"], dtype=np.float64)
        if xi.size != p * p:
            return None
        return xi.reshape(p, p), kept

    def _to_exog(self, centered: np.ndarray, kept: list) -> np.ndarray:
        """A p x p matrix of (intercept of the centered regressors, kept
        slopes) as one of (const, every variable), NaN for aliased ones:
        b0 = a - sum_j mean_j b_j."""
        mean = np.asarray(self._raw["mean"], dtype=np.float64)
        p = len(kept) + 1
        j = np.eye(p)
        j[0, 1:] = -mean[kept]
        m = j @ centered @ j.T
        k = len(self.exog_names)
        full = np.full((k, k), np.nan)
        at = [0] + kept  # the data set's variable k is exog column k
        full[np.ix_(at, at)] = m
        return full

    def cov_params(self):
        """The estimates' covariance matrix, const first, as statsmodels
        gives it: scale * (X'X)^-1, or with ``robust=`` the sandwich of that
        type (the one ``bse`` comes from); NaN rows and columns for aliased
        variables."""
        inv = self._centered_inverse()
        k = len(self.exog_names)
        centered = np.asarray(self._raw["cov_centered"], dtype=np.float64)
        if inv is None or centered.size != inv[0].size:
            cov = np.full((k, k), np.nan)
        else:
            cov = self._to_exog(centered.reshape(inv[0].shape), inv[1])
        return self._frame(cov, self.exog_names, self.exog_names)

    @property
    def condition_number(self) -> float:
        """statsmodels' condition_number: the square root of the largest over
        the smallest eigenvalue of X'X, X the regressors with the constant
        (the kept ones).  ``corr_condition_number`` is the host's."""
        inv = self._centered_inverse()
        if inv is None:
            return math.nan
        xi, kept = inv
        mean = np.asarray(self._raw["mean"], dtype=np.float64)
        k = np.eye(len(kept) + 1)
        k[0, 1:] = mean[kept]
        xtx = k.T @ np.linalg.inv(xi) @ k
        ev = np.linalg.eigvalsh((xtx + xtx.T) / 2)
        return float(math.sqrt(ev[-1] / ev[0])) if ev[0] > 0 else math.inf

    def get_influence(self) -> "OLSInfluence":
        """Each case's influence on the fit, as the host's --residuals
        writes it: leverage, standardized and studentized residuals, Cook's
        distance and DFFITS, by the cases that entered."""
        return OLSInfluence(self)

    def get_prediction(self, new: Any, alpha: Optional[float] = None) -> "PredictionResults":
        """Predictions for new cases with the confidence interval of the
        mean and the prediction interval of a new observation (R's
        predict.lm intervals; statsmodels' get_prediction), at ols's
        level or at 1 - alpha."""
        d = _data_bytes(new, self._variables())
        call = dict(self._call, predict=d.bytes, predict_file=d.file)
        if alpha is not None:
            call["level"] = 1.0 - _alpha(alpha)
        raw = _analyse(**call, outputs=())
        return PredictionResults(raw["predictions"], d.index, call["level"])

    def summary(self) -> str:
        """The command-line host's text report (print it); its figures as
        tables in ``summary().tables``."""
        text = _Summary(self._raw["text"])
        model = {"Dep. Variable": self.endog_name, "No. Observations": self.nobs,
                 "Df Model": self.df_model, "Df Residuals": self.df_resid,
                 "R-squared": self.rsquared, "Adj. R-squared": self.rsquared_adj,
                 "F-statistic": self.fvalue, "Prob (F-statistic)": self.f_pvalue,
                 "Covariance Type": self._raw["robust"] or "nonrobust"}
        ci = np.asarray(self.conf_int(), dtype=np.float64)
        lo, hi = (1 - self.level) / 2, 1 - (1 - self.level) / 2
        columns = {"coef": self.params, "std err": self.bse, "t": self.tvalues,
                   "P>|t|": self.pvalues, f"[{lo:g}": ci[:, 0], f"{hi:g}]": ci[:, 1]}
        pd = _pandas()
        if pd is not None:
            text.tables = [pd.DataFrame({"value": list(model.values())}, index=list(model)),
                           pd.DataFrame({k: np.asarray(v) for k, v in columns.items()},
                                        index=self.exog_names)]
        else:
            text.tables = [model, {k: np.asarray(v) for k, v in columns.items()}]
        return text

    def to_json(self) -> bytes:
        """The command-line host's JSON (its --json output), as bytes."""
        return self._raw["json"].encode("utf-8")

    def residuals_csv(self) -> bytes:
        """The command-line host's residuals file (its --residuals output)."""
        return self._raw["residuals_csv"].encode("utf-8")

    def __repr__(self) -> str:
        return (f"<regfit.OLSResults {self.endog_name} ~ {' + '.join(self.exog_names[1:])}, "
                f"nobs={self.nobs}, rsquared={self.rsquared:.6g}>")


def _alpha(alpha: Any) -> float:
    if isinstance(alpha, bool) or not isinstance(alpha, numbers.Real):
        raise TypeError("alpha must be a number")
    return float(alpha)


class OLSInfluence:
    """The cases' influence on an ``ols`` fit, by the cases that entered
    (statsmodels' names where the meaning is the same)."""

    def __init__(self, res: OLSResults):
        raw = res._raw
        used = np.asarray(raw["use_case"], dtype=bool)
        index = res.resid.index if hasattr(res.resid, "index") else None

        def column(key):
            return res._series(np.asarray(raw[key], dtype=np.float64)[used], index)

        self.hat_matrix_diag = column("hat")
        self.resid_studentized_internal = column("std_resid")
        self.resid_studentized_external = column("stud_resid")
        self.cooks_d = column("cooks")
        self.dffits_values = column("dffits")
        self._res = res

    def summary_frame(self):
        """One row per case: cooks_d, standard_resid, hat_diag,
        student_resid, dffits (the columns of statsmodels' summary_frame
        that do not depend on the variables); a dict without pandas."""
        columns = {"cooks_d": self.cooks_d, "standard_resid": self.resid_studentized_internal,
                   "hat_diag": self.hat_matrix_diag, "student_resid": self.resid_studentized_external,
                   "dffits": self.dffits_values}
        pd = _pandas()
        return pd.DataFrame(columns) if pd is not None else columns


class PredictionResults:
    """Predictions with their intervals (``get_prediction``)."""

    def __init__(self, rows: list, index: Any, level: float):
        self.level = level
        self._rows = rows
        self._index = index
        self.predicted_mean = self._column("fit")
        self.se_mean = self._column("se_fit")

    def _column(self, key):
        return OLSResults._series([r[key] for r in self._rows], self._index)

    def summary_frame(self):
        """mean, mean_se, mean_ci_lower/upper (the mean's confidence
        interval), obs_ci_lower/upper (a new observation's prediction
        interval), as statsmodels names them; a dict without pandas."""
        columns = {"mean": "fit", "mean_se": "se_fit", "mean_ci_lower": "conf_lo",
                   "mean_ci_upper": "conf_hi", "obs_ci_lower": "pred_lo",
                   "obs_ci_upper": "pred_hi"}
        data = {k: self._column(v) for k, v in columns.items()}
        pd = _pandas()
        return pd.DataFrame(data) if pd is not None else data


def _nan(v: Any) -> Any:
    """The analysis' figures with NaN where the engine has none (null)."""
    if v is None:
        return math.nan
    if isinstance(v, list):
        return [_nan(x) for x in v]
    if isinstance(v, dict):
        return {k: _nan(x) for k, x in v.items()}
    return v


def _analyse(data: bytes, file: str, outputs=("text", "json", "residuals"), **options) -> dict:
    """The engine's analysis; options by the host's long names, None for the
    default; outputs: which of the host's outputs to build (the others are
    empty)."""
    opts = {k: v for k, v in options.items() if v is not None}
    for name in opts:
        if name not in _regfit.OPTIONS:
            raise NotImplementedError(
                f"{name} needs the engine's --{name}, which this build of regfit does not have")
    predict = opts.pop("predict", None)
    try:
        raw = _regfit.analyse(data, file, opts, list(outputs), predict=predict)
    except _regfit.InputError as e:
        raise ValueError(str(e)) from None
    return {k: v if isinstance(v, (str, np.ndarray)) else _nan(v) for k, v in raw.items()}


def _option_char(value: Any, what: str, spelled: dict) -> str:
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string")
    if value not in spelled:
        raise ValueError(f"{what}: {value!r} is none of {', '.join(map(repr, spelled))}")
    return spelled[value]


def _subset_columns(table, subset: Optional[str]) -> list[str]:
    """The columns a subset expression may name: those whose name occurs
    in it (writing one more column than it uses is harmless)."""
    if not subset:
        return []
    return [name for _, name, _ in table if name in subset]


def ols(data: Any, y: Any, x: Optional[Sequence[Any]] = None, center: bool = False,
        level: float = 0.95, robust: Any = None, subset: Any = None, *,
        factor: Optional[Sequence[Any]] = None, ref: Optional[Mapping[Any, Any]] = None,
        sep: Optional[str] = None, decimal: Optional[str] = None) -> OLSResults:
    """The command-line host's analysis: y regressed on x.

    data     a pandas DataFrame, a dict of columns (name -> 1-D array-like)
             or the path of a CSV file (str or os.PathLike), read exactly as
             the host reads it (header row of names; an empty cell, NA or
             NaN is missing)
    y        the dependent variable's name (a DataFrame's or dict's column
             label: a string, an integer, a MultiIndex tuple...)
    x        the independent variables' names, in order (default: every
             other column)
    center   subtract each column's mean before the call (the host's
             --center); the intercept is then recovered in double
    level    confidence level of the intervals (the host's --level)
    robust   'HC0' .. 'HC3': heteroscedasticity-consistent standard errors
             (the host's --robust)
    subset   an expression choosing the cases (the host's --subset); it may
             name any column of the data
    factor   independent variables holding numeric codes of a factor (the
             host's --factor); text and pandas categorical columns are
             factors anyway
    ref      {factor: level}: the reference level of a factor (the host's
             --ref); by default the first level in sorted order
    sep, decimal   for a CSV file: the separator (',', ';' or 'tab') and
             the decimal mark ('.' or ','); by default as the host detects
             them

    DataFrames and dicts are written as CSV text with each number in the
    shortest form that reads back as the same double, and then read as the
    host reads a file: each value is rounded to float32, missing values
    (NaN, None) leave their case out.  Column labels that are not strings
    are named as str() writes them (a MultiIndex's tuples joined by '_').

    Returns an OLSResults.  Raises ValueError with the host's message for
    bad data (a text cell among numbers, unknown names, more than 19
    variables, no usable case...; a column of text is a factor, as the host
    reads it), TypeError for arguments of the wrong type and for columns of
    dates or durations, OSError when the file cannot be read.  Warnings (the
    data cost digits, aliased variables...) are issued as RegfitWarning, in
    the host's words, and kept in the results' ``warnings``.  An option this
    build's engine lacks raises NotImplementedError.
    """
    if robust is not None and not isinstance(robust, str):
        raise TypeError("robust must be one of 'HC0', 'HC1', 'HC2', 'HC3'")
    if subset is not None and not isinstance(subset, str):
        raise TypeError("subset must be an expression (str), as the host's --subset takes")
    xs = _names(x)
    factors = _names(factor)
    if ref is not None and not isinstance(ref, Mapping):
        raise TypeError("ref must be a dict {factor: reference level}")
    if not isinstance(center, (bool, np.bool_)):
        raise TypeError("center must be True or False")
    if isinstance(level, (bool, np.bool_)) or not isinstance(level, numbers.Real):
        raise TypeError("level must be a number")
    sep_char = _option_char(sep, "sep", {",": ",", ";": ";", "tab": "\t", "\t": "\t"})
    decimal_char = _option_char(decimal, "decimal", {".": ".", ",": ","})

    t = _table(data)
    if t is None:
        # A file: the names are the header's.
        for what, names in [("y", [y]), ("x", xs or []), ("factor", factors or []),
                            ("ref", list(ref or {}))]:
            if not all(isinstance(n, str) for n in names):
                raise TypeError(f"{what} must name columns of the file by strings"
                                if what != "y" else "y must be a column name (str)")
        ey, exs, efactors = y, xs, factors
        eref = None if ref is None else dict(ref)
        d = _data_bytes(data, None)
    else:
        if sep_char or decimal_char:
            raise TypeError("sep and decimal apply to CSV files only")
        table = t[0]
        ey = _resolve(table, y, "y")
        exs = ([name for _, name, _ in table if name != ey] if xs is None
               else [_resolve(table, n, "x") for n in xs])
        efactors = None if factors is None else [_resolve(table, n, "factor") for n in factors]
        eref = None if ref is None else {_resolve(table, k, "ref"): v for k, v in ref.items()}
        wanted = [ey] + exs + _subset_columns(table, subset)
        d = _data_bytes(data, wanted)
        # Categorical columns are factors, whatever their levels.
        chosen = [c for c in d.factors if c in exs]
        if chosen:
            efactors = list(dict.fromkeys((efactors or []) + chosen))
    if eref is not None:
        for k, v in eref.items():
            if not isinstance(v, str):
                eref[k] = _csv_cell(v)

    call = dict(data=d.bytes, file=d.file, y=ey, x=exs, center=bool(center), level=float(level),
                sep=sep_char or None, decimal=decimal_char or None, robust=robust,
                subset=subset, factor=efactors, ref=eref)
    raw = _analyse(**call)
    pd = _pandas()
    index = d.index
    if index is None and pd is not None:
        # A file's case labels (a header whose first cell is empty), else
        # the case numbers from 0.
        labels = raw["labels"]
        index = pd.Index(labels) if labels else pd.RangeIndex(len(raw["use_case"]))
    for w in raw["warnings"]:
        _warnings.warn(w, RegfitWarning, stacklevel=2)
    return OLSResults(raw, call, index)
