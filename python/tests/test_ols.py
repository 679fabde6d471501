# regfit.ols: the host's analysis, byte for byte the host's JSON and report,
# and next to statsmodels' OLS on the same float32 values.
import json
import math
import os
import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

import regfit
from conftest import FIXTURES, STRD

# (file, dependent, independents or None for every other column)
DATA_SETS = [
    (STRD / "Norris.csv", "y", None),
    (STRD / "Pontius.csv", "y", None),
    (STRD / "Longley.csv", "y", None),
    (FIXTURES / "mtcars.csv", "mpg", ["wt", "hp", "qsec", "am"]),
    (FIXTURES / "airquality.csv", "Ozone", ["Solar.R", "Wind", "Temp"]),
]
IDS = [f"{p.name}" for p, _, _ in DATA_SETS]


def host_args(path, y, x):
    return [path, "--y", y] + (["--x", ",".join(x)] if x else [])


def analysed(path, y, x, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", regfit.RegfitWarning)
        return regfit.ols(str(path) if isinstance(path, os.PathLike) else path, y, x, **kw)


@pytest.mark.parametrize("path, y, x", DATA_SETS, ids=IDS)
def test_json_report_and_residuals_are_the_hosts(host, tmp_path, path, y, x):
    res = analysed(path, y, x)
    assert res.to_json() == host.json(*host_args(path, y, x))
    out = tmp_path / "residuals.csv"
    status, text, _ = host.run(*host_args(path, y, x), "--residuals", out)
    assert status == 0 and res.summary() == text.decode()
    assert res.residuals_csv() == out.read_bytes()


@pytest.mark.parametrize("options, args", [
    ({"center": True}, ["--center"]),
    ({"level": 0.9}, ["--level", "0.9"]),
    ({"sep": ",", "decimal": "."}, ["--sep", ",", "--decimal", "."]),
])
def test_options_are_the_hosts(host, options, args):
    path = FIXTURES / "offset.csv"
    res = analysed(path, "Volume", None, **options)
    assert res.to_json() == host.json(path, "--y", "Volume", *args)


def statsmodels_fit(path, y, x, res):
    """statsmodels' OLS on the values the library read: each rounded to
    float32, incomplete cases dropped."""
    df = pd.read_csv(path, index_col=0 if path.name == "mtcars.csv" else None)
    cols = [y] + (x or [c for c in df.columns if c != y])
    data = df[cols].astype(np.float32).astype(np.float64).dropna()
    assert list(res.exog_names[1:]) == cols[1:]
    return sm.OLS(data[y], sm.add_constant(data[cols[1:]])).fit()


# Both sides compute in double from the same float32 data, but regfit's
# coefficients are rounded to float32 (a relative 2^-24) before the rest is
# derived from them, and statsmodels solves by a pseudo-inverse: estimates
# agree to a relative 1e-6 times the variance inflation; fitted values and
# residuals to the coefficients' rounding, 2^-24 (|b0| + sum |b_j x_j|) per
# case (twice that here).
@pytest.mark.parametrize("path, y, x", DATA_SETS, ids=IDS)
def test_statsmodels_agrees(path, y, x):
    res = analysed(path, y, x)
    sm_res = statsmodels_fit(path, y, x, res)
    rtol = 1e-6 * max(1.0, float(np.max(res.vif)))
    for name in ["params", "bse", "tvalues"]:
        got, want = getattr(res, name), getattr(sm_res, name)
        assert list(got.index) == list(want.index)
        np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=rtol, err_msg=name)
    np.testing.assert_allclose(res.pvalues.to_numpy(), sm_res.pvalues.to_numpy(),
                               rtol=100 * rtol, atol=1e-12)
    np.testing.assert_allclose(res.conf_int().to_numpy(), sm_res.conf_int().to_numpy(), rtol=rtol)
    for name in ["rsquared", "rsquared_adj", "fvalue", "f_pvalue", "ssr", "ess", "centered_tss"]:
        assert math.isclose(getattr(res, name), getattr(sm_res, name), rel_tol=rtol), name
    assert res.nobs == sm_res.nobs and res.df_resid == sm_res.df_resid
    assert list(res.resid.index) == list(sm_res.resid.index)
    exog = sm_res.model.exog
    bound = 2.0**-23 * (np.abs(exog) @ np.abs(sm_res.params.to_numpy()))
    for got, want in [(res.resid, sm_res.resid), (res.fittedvalues, sm_res.fittedvalues)]:
        worst = np.max(np.abs(got.to_numpy() - want.to_numpy()) / bound)
        assert worst <= 1, f"differs by {worst:.3g} times the coefficients' rounding"


@pytest.mark.parametrize("path, y, x", DATA_SETS, ids=IDS)
def test_dataframe_and_dict_give_the_files_results(path, y, x):
    res = analysed(path, y, x)
    df = pd.read_csv(path, index_col=0 if path.name == "mtcars.csv" else None)
    from_df = analysed(df, y, x)
    from_dict = analysed({c: df[c].to_numpy() for c in df.columns}, y, x)
    for other in (from_df, from_dict):
        for name in ["params", "bse", "pvalues"]:
            assert getattr(other, name).tolist() == getattr(res, name).tolist(), name
        assert other.nobs == res.nobs
    assert list(from_df.resid.index) == list(res.resid.index)


def test_conf_int_at_another_level():
    path = STRD / "Longley.csv"
    res = analysed(path, "y", None)
    at_90 = analysed(path, "y", None, level=0.9)
    assert res.conf_int(alpha=0.1).to_numpy().tolist() == at_90.conf_int().to_numpy().tolist()
    assert res.conf_int(0.05).to_numpy().tolist() == res.conf_int().to_numpy().tolist()


def test_missing_values_leave_their_case_out():
    df = pd.DataFrame({"y": [2.5, 3.75, np.nan, 5.125, 7.0, 6.25, 9.5],
                       "x1": [1.25, 2.0, 3.5, None, 4.75, 5.0, 6.5],
                       "x2": [0.5, 0.25, 0.75, 1.0, 0.125, 0.625, 0.375]},
                      index=list("abcdefg"))
    res = regfit.ols(df, "y")
    assert res.nobs == 5
    assert list(res.resid.index) == list("abefg")
    full = regfit.ols(df.dropna(), "y")
    assert res.params.tolist() == full.params.tolist()
    # pandas' nullable columns: NA is missing too.
    df["x2"] = pd.array([5, 2, 7, 1, None, 6, 3], dtype="Int64")
    assert regfit.ols(df, "y").nobs == 4


def test_warnings_are_the_hosts(host):
    path = FIXTURES / "offset.csv"
    with pytest.warns(regfit.RegfitWarning) as caught:
        res = regfit.ols(str(path), "Volume")
    texts = [str(w.message) for w in caught]
    assert texts == host.warnings(path, "--y", "Volume") == res.warnings
    assert texts and "--center" in texts[0]


def test_without_pandas(monkeypatch):
    monkeypatch.setattr(regfit, "_pandas", lambda: None)
    res = regfit.ols({"y": [2.5, 3.75, 4.0, 5.125, 7.0], "x": [1.25, 2.0, 3.5, 4.5, 4.75]}, "y")
    assert isinstance(res.params, np.ndarray) and res.params.shape == (2,)
    assert isinstance(res.conf_int(), np.ndarray) and res.conf_int().shape == (2, 2)
    assert isinstance(res.resid, np.ndarray) and res.resid.shape == (5,)
    assert res.exog_names == ["const", "x"]


def test_bad_data_gives_the_hosts_message(host, tmp_path):
    # A text cell among numbers.
    path = tmp_path / "bad.csv"
    path.write_text("y,x\n1.5,2.25\nabc,3.5\n2.75,4.125\n3.5,7.25\n")
    with pytest.raises(ValueError) as e:
        regfit.ols(str(path), "y")
    assert str(e.value) == host.error(path)
    # More than 19 variables.
    wide = {f"v{i}": np.arange(30) * (1.5 + i) % 7.25 for i in range(21)}
    with pytest.raises(ValueError, match="19"):
        regfit.ols(wide, "v0")
    # Names that are not columns; a level outside (0, 1).
    with pytest.raises(ValueError, match='"nope"'):
        regfit.ols(str(STRD / "Norris.csv"), "y", ["nope"])
    with pytest.raises(ValueError, match="between 0 and 1"):
        regfit.ols(str(STRD / "Norris.csv"), "y", level=1.5)
    # A DataFrame's text cell: the host's message, naming the column.
    df = pd.DataFrame({"y": [1.5, "a", 3.0, 4.5], "x": [0.5, 1.25, 1.5, 2.0]})
    with pytest.raises(ValueError, match=r'column 1 \(y\): "a" is not a number'):
        regfit.ols(df, "y")
    with pytest.raises(ValueError, match="column 'x' has 3 values"):
        regfit.ols({"y": [1.5, 2.25, 3.0, 4.5], "x": [0.5, 1.5, 2.0]}, "y")
    with pytest.raises(FileNotFoundError):
        regfit.ols(str(FIXTURES / "no such file.csv"), "y")


@pytest.mark.parametrize("call, message", [
    (lambda: regfit.ols(42, "y"), "data must be"),
    (lambda: regfit.ols(str(STRD / "Norris.csv"), 0), "y must be"),
    (lambda: regfit.ols({"y": [1.0]}, "y", "x"), "x must be a list"),
    (lambda: regfit.ols(str(STRD / "Norris.csv"), "y", [1]), "x must name columns"),
    (lambda: regfit.ols({"y": [1.0]}, "y", center="yes"), "center"),
    (lambda: regfit.ols({"y": [1.0]}, "y", level="0.9"), "level"),
    (lambda: regfit.ols({"y": [1.0, 2.0], "d": np.array(["2024-01-01", "2024-02-01"],
                                                       dtype="datetime64[ns]")}, "y"),
     "holds dates or durations"),
    (lambda: regfit.ols(pd.DataFrame({"y": [1.0, 2.0], "d": pd.to_timedelta([1, 2], "D")}), "y"),
     "holds dates or durations"),
    (lambda: regfit.ols({"y": [1.0]}, "y", sep=","), "CSV files only"),
])
def test_wrong_argument_types(call, message):
    with pytest.raises(TypeError, match=message):
        call()


MTCARS = FIXTURES / "mtcars.csv"


@pytest.mark.parametrize("kw, args", [
    ({"robust": "HC3"}, ["--robust", "HC3"]),
    ({"robust": "HC0", "level": 0.9}, ["--robust", "HC0", "--level", "0.9"]),
    ({"subset": "cyl > 4 and am == 0"}, ["--subset", "cyl > 4 and am == 0"]),
])
def test_new_options_are_the_hosts(host, kw, args):
    res = analysed(MTCARS, "mpg", ["wt", "hp"], **kw)
    assert res.to_json() == host.json(MTCARS, "--y", "mpg", "--x", "wt,hp", *args)


def test_robust_standard_errors_agree_with_statsmodels():
    for cov in ["HC0", "HC1", "HC2", "HC3"]:
        res = analysed(MTCARS, "mpg", ["wt", "hp", "qsec"], robust=cov)
        df = pd.read_csv(MTCARS, index_col=0).astype(np.float32).astype(np.float64)
        sm_res = sm.OLS(df["mpg"], sm.add_constant(df[["wt", "hp", "qsec"]])).fit(cov_type=cov)
        np.testing.assert_allclose(res.bse.to_numpy(), sm_res.bse.to_numpy(), rtol=1e-5,
                                   err_msg=cov)


def test_predict_is_the_hosts_and_statsmodels(host, tmp_path):
    new = pd.DataFrame({"wt": [2.5, 3.25, 4.125], "hp": [110.0, 150.0, 95.5]},
                       index=["a", "b", "c"])
    res = analysed(MTCARS, "mpg", ["wt", "hp"])
    got = res.predict(new)
    assert list(got.index) == ["a", "b", "c"]
    path = tmp_path / "new.csv"
    new.to_csv(path, index=False)
    out = json.loads(host.json(MTCARS, "--y", "mpg", "--x", "wt,hp", "--predict", path))
    # The JSON prints 9 significant digits.
    np.testing.assert_allclose(got, [p["fit"] for p in out["predictions"]], rtol=1e-8)
    assert res.predict(str(path)).tolist() == got.tolist()
    df = pd.read_csv(MTCARS, index_col=0).astype(np.float32).astype(np.float64)
    sm_res = sm.OLS(df["mpg"], sm.add_constant(df[["wt", "hp"]])).fit()
    np.testing.assert_allclose(got, sm_res.predict(sm.add_constant(new)), rtol=1e-6)


def test_bad_new_options():
    with pytest.raises(ValueError, match="HC4"):
        analysed(MTCARS, "mpg", ["wt"], robust="HC4")
    with pytest.raises(TypeError):
        analysed(MTCARS, "mpg", ["wt"], robust=3)
    with pytest.raises(TypeError):
        analysed(MTCARS, "mpg", ["wt"], subset=["cyl > 4"])
    with pytest.raises(ValueError):
        analysed(MTCARS, "mpg", ["wt"], subset="cyl >")


def test_aliased_variable_is_nan_as_in_r(host, tmp_path):
    # b = 2a: the engine leaves b out (R: NA); the results name it with NaN.
    df = pd.DataFrame({"y": [1, 3, 2, 5, 4, 6], "a": [1, 2, 3, 4, 5, 6]})
    df["b"] = 2 * df.a
    with pytest.warns(regfit.RegfitWarning, match="exact collinearity"):
        res = regfit.ols(df, "y", ["a", "b"])
    assert res.aliased == ["b"]
    for name in ["params", "bse", "tvalues", "pvalues"]:
        got = getattr(res, name)
        assert list(got.index) == ["const", "a", "b"] and np.isnan(got["b"]), name
        assert np.isfinite(got[["const", "a"]]).all(), name
    alone = regfit.ols(df, "y", ["a"])
    assert res.params[["const", "a"]].tolist() == alone.params.tolist()
    assert res.partial_corr.shape == (3, 3)
    assert res.partial_corr.loc[["y", "a"], ["y", "a"]].to_numpy().tolist() == \
        alone.partial_corr.to_numpy().tolist()
    assert res.partial_corr["b"].isna().all() and res.partial_corr.loc["b"].isna().all()
    path = tmp_path / "aliased.csv"
    df.to_csv(path, index=False)
    assert analysed(path, "y", ["a", "b"]).to_json() == host.json(path, "--x", "a,b")


def test_subset_may_name_any_column():
    df = pd.read_csv(MTCARS, index_col=0)
    res = analysed(df, "mpg", ["wt", "hp"], subset="cyl > 4 and am == 0")
    on_file = analysed(MTCARS, "mpg", ["wt", "hp"], subset="cyl > 4 and am == 0")
    assert res.params.tolist() == on_file.params.tolist() and res.nobs == on_file.nobs
    assert list(res.resid.index) == list(on_file.resid.index)


def test_categorical_columns_are_factors_and_predict_takes_them():
    # cyl holds numbers; as a category it is a factor, as statsmodels makes it.
    df = pd.read_csv(MTCARS, index_col=0)
    df["cyl"] = df["cyl"].astype("category")
    res = analysed(df, "mpg", ["wt", "cyl"])
    assert res.exog_names == ["const", "wt", "cyl[6]", "cyl[8]"]
    coded = analysed(MTCARS, "mpg", ["wt", "cyl"], factor=["cyl"])
    assert res.params.tolist() == coded.params.tolist()
    data = df.astype({"wt": np.float32}).astype({"wt": np.float64})
    data["mpg"] = data["mpg"].astype(np.float32).astype(np.float64)
    sm_res = sm.formula.ols("mpg ~ wt + C(cyl)", data).fit()
    sm_names = ["Intercept", "wt", "C(cyl)[T.6]", "C(cyl)[T.8]"]
    np.testing.assert_allclose(res.params.to_numpy(), sm_res.params[sm_names].to_numpy(),
                               rtol=1e-6)
    # predict() with the factor's column, as the frame names it.
    new = df.iloc[[0, 5, 10]]
    got = res.predict(new)
    assert list(got.index) == list(new.index)
    np.testing.assert_allclose(got, sm_res.predict(new), rtol=1e-6)
    # ref= chooses the reference level.
    res8 = analysed(df, "mpg", ["wt", "cyl"], ref={"cyl": 8})
    assert res8.exog_names == ["const", "wt", "cyl[4]", "cyl[6]"]
    np.testing.assert_allclose(res8.fittedvalues, res.fittedvalues, rtol=1e-6)


@pytest.mark.parametrize("columns, y, x, names", [
    ([0, 1, 2], 0, [1, 2], ["const", "1", "2"]),
    ([0, 1, 2], 0, None, ["const", "1", "2"]),
    (pd.MultiIndex.from_tuples([("a", "y"), ("a", "x"), ("b", "x")]), ("a", "y"), None,
     ["const", "a_x", "b_x"]),
    (["y", 1, 2.5], "y", [1, 2.5], ["const", "1", "2.5"]),
])
def test_column_labels_that_are_not_strings(columns, y, x, names):
    values = np.random.default_rng(3).normal(size=(20, 3))
    df = pd.DataFrame(values, columns=columns)
    res = analysed(df, y, x)
    assert res.exog_names == names
    plain = analysed(pd.DataFrame(values, columns=["y", "p", "q"]), "y", ["p", "q"])
    assert res.params.tolist() == plain.params.tolist()


def test_labels_naming_the_same_column_are_refused():
    with pytest.raises(ValueError, match="both named '1'"):
        regfit.ols(pd.DataFrame([[1.0, 2.0], [2.0, 3.5]], columns=[1, "1"]), 1)


def test_statsmodels_surface_agrees_with_statsmodels():
    # cov_params, condition_number, rsquared, the influence measures and
    # the prediction intervals: statsmodels' figures on the same float32
    # data, to the float32 coefficients' rounding (relative 2^-24 times
    # the variance inflation; the predictions absolutely, as for fitted).
    df = pd.read_csv(MTCARS, index_col=0)
    x = ["wt", "hp", "qsec"]
    res = analysed(df, "mpg", x)
    data = df.astype(np.float32).astype(np.float64)
    sm_res = sm.OLS(data["mpg"], sm.add_constant(data[x])).fit()
    rtol = 1e-6 * max(1.0, float(np.max(res.vif)))
    np.testing.assert_allclose(res.cov_params().to_numpy(), sm_res.cov_params().to_numpy(),
                               rtol=rtol)
    assert list(res.cov_params().index) == list(sm_res.cov_params().index)
    np.testing.assert_allclose(np.sqrt(np.diag(res.cov_params())), res.bse, rtol=1e-12)
    assert math.isclose(res.condition_number, sm_res.condition_number, rel_tol=1e-9)
    assert math.isclose(res.rsquared, sm_res.rsquared, rel_tol=1e-9)
    assert np.float32(res.rsquared_library) == np.float32(res.r) * np.float32(res.r)
    got = res.get_influence().summary_frame()
    want = sm_res.get_influence().summary_frame()[list(got.columns)]
    assert list(got.index) == list(want.index)
    np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=rtol, atol=1e-9)
    new = df.iloc[[0, 7, 20]][x]
    for alpha in [None, 0.1]:
        frame = res.get_prediction(new, alpha=alpha).summary_frame()
        sm_frame = sm_res.get_prediction(sm.add_constant(new, has_constant="add")).summary_frame(
            alpha=alpha or 0.05)
        assert list(frame.columns) == list(sm_frame.columns) and list(frame.index) == list(new.index)
        np.testing.assert_allclose(frame.to_numpy(), sm_frame.to_numpy(), rtol=0, atol=1e-5)
    tables = res.summary().tables
    assert tables[1].loc["wt", "coef"] == res.params["wt"]
    assert tables[0].loc["R-squared", "value"] == res.rsquared


def test_cov_params_of_aliased_and_robust_fits():
    df = pd.DataFrame({"y": [1, 3, 2, 5, 4, 6], "a": [1, 2, 3, 4, 5, 6]})
    df["b"] = 2 * df.a
    res = analysed(df, "y", ["a", "b"])
    cov = res.cov_params()
    assert cov["b"].isna().all() and cov.loc["b"].isna().all()
    np.testing.assert_allclose(cov.loc[["const", "a"], ["const", "a"]],
                               analysed(df, "y", ["a"]).cov_params(), rtol=1e-12)
    # With robust=, the sandwich: statsmodels' cov_type of the same name.
    df = pd.read_csv(MTCARS, index_col=0)
    data = df.astype(np.float32).astype(np.float64)
    for cov_type in ["HC0", "HC1", "HC2", "HC3"]:
        res = analysed(MTCARS, "mpg", ["wt", "hp"], robust=cov_type)
        sm_res = sm.OLS(data["mpg"], sm.add_constant(data[["wt", "hp"]])).fit(cov_type=cov_type)
        np.testing.assert_allclose(res.cov_params().to_numpy(), sm_res.cov_params().to_numpy(),
                                   rtol=1e-5, err_msg=cov_type)
        np.testing.assert_allclose(np.sqrt(np.diag(res.cov_params())), res.bse, rtol=1e-12)
