# Reference values for the engine's tests, from R's lm().
#
#   Rscript engine/tests/reference/make_reference.R      (from the repository root)
#
# Writes the data sets to engine/tests/fixtures/ and R's figures for them to
# engine/tests/reference/lm.csv (set, quantity, term, value with 17 digits), so
# the tests need no R.  The data sets have different shapes:
#   mtcars      small and wide: 32 cars, mpg on 10 variables; written by
#               write.csv, so the first column holds row names (case labels)
#   airquality  153 days, Ozone on Solar.R, Wind, Temp; 42 cases miss a value
#   offset      R's trees, Volume on Girth and Height, with 10000 added to
#               Girth: its mean is about 3000 standard deviations from 0
#   filip       NIST's Filip data, y on x, x^2, ..., x^10: nearly singular;
#               R's lm() leaves a term out ("not defined because of
#               singularities")
#   airquality  also: influence.measures (hatvalues, rstudent, cooks.distance,
#               dffits) per case; predict.lm with both intervals at 0.9 for
#               the rows of airquality_new.csv
#   mtcars      also: sandwich::vcovHC HC0..HC3 standard errors and the
#               robust Wald F of all slopes
#   wampler2, wampler4, wampler5, norris, pontius, noint1
#               NIST data as floats (powers of x computed from the float x and
#               rounded again): a near-perfect fit, small intercepts, an exact
#               fit
#   subset      mtcars with cyl != 6 and not (hp > 200)
#   iris        Sepal.Length on Sepal.Width, Petal.Length and Species (text:
#               a factor, treatment-coded, reference setosa), with drop1's F
#               test per term; iris_ref the same with reference virginica;
#               mtcars_cyl: mpg on wt and cyl as codes of a factor
# For mtcars and airquality R fits the floats the library receives (each
# value rounded once to float), so the comparison measures the engine's
# figures, not the rounding of the input; for offset it fits the decimal
# values, which --center recovers.
fixtures <- "engine/tests/fixtures"
out <- "engine/tests/reference/lm.csv"

rows <- list()
add <- function(set, quantity, term, value) {
  rows[[length(rows) + 1]] <<- data.frame(set = set, quantity = quantity, term = term,
                                          value = sprintf("%.17g", value))
}

# Each value rounded to the nearest float, as the host passes it.
as_float <- function(d) {
  for (v in names(d)) {
    keep <- !is.na(d[[v]])
    d[[v]] <- as.double(d[[v]])
    d[[v]][keep] <- readBin(writeBin(d[[v]][keep], raw(), size = 4), "double", size = 4,
                            n = sum(keep))
  }
  d
}

# The host's name of a model term: a factor's indicator is name[level]
# where R writes namelevel.
host_name <- function(d, term) {
  for (v in names(d))
    if (is.factor(d[[v]]) && startsWith(term, v) && substring(term, nchar(v) + 1) %in% levels(d[[v]]))
      return(paste0(v, "[", substring(term, nchar(v) + 1), "]"))
  term
}

reference <- function(set, d, y, x) {
  fit <- lm(reformulate(x, y), data = d, na.action = na.omit)
  s <- summary(fit)
  co <- coef(s)
  ci <- confint(fit, level = 0.95)
  for (term in rownames(co)) {
    name <- if (term == "(Intercept)") "(Intercept)" else host_name(d, term)
    add(set, "estimate", name, co[term, 1])
    add(set, "std_error", name, co[term, 2])
    add(set, "t", name, co[term, 3])
    add(set, "p", name, co[term, 4])
    add(set, "ci_lower", name, ci[term, 1])
    add(set, "ci_upper", name, ci[term, 2])
  }
  for (term in names(which(is.na(coef(fit))))) add(set, "aliased", host_name(d, term), 1)
  used <- model.frame(fit)
  if (!any(is.na(coef(fit)))) {
    mm <- model.matrix(fit)[, -1, drop = FALSE]
    vif <- diag(solve(cor(mm)))
    for (term in colnames(mm)) add(set, "vif", host_name(d, term), vif[[term]])
    f <- s$fstatistic
    add(set, "f", "", f[["value"]])
    add(set, "f_p", "", pf(f[["value"]], f[["numdf"]], f[["dendf"]], lower.tail = FALSE))
    add(set, "adj_r_squared", "", s$adj.r.squared)
  }
  add(set, "r_squared", "", s$r.squared)
  add(set, "sigma", "", s$sigma)
  add(set, "df_residual", "", fit$df.residual)
  add(set, "ss_residual", "", sum(residuals(fit)^2))
  add(set, "ss_total", "", sum((used[[y]] - mean(used[[y]]))^2))
  fit
}

# Small and wide, with row names.
write.csv(mtcars, file.path(fixtures, "mtcars.csv"))
invisible(reference("mtcars", as_float(mtcars), "mpg",
          c("cyl", "disp", "hp", "drat", "wt", "qsec", "vs", "am", "gear", "carb")))

# Missing values, written as NA; residuals of every case.
aq <- airquality[, c("Ozone", "Solar.R", "Wind", "Temp")]
write.csv(aq, file.path(fixtures, "airquality.csv"), row.names = FALSE)
fit <- reference("airquality", as_float(aq), "Ozone", c("Solar.R", "Wind", "Temp"))
for (i in names(fitted(fit))) {
  add("airquality", "fitted", i, fitted(fit)[[i]])
  add("airquality", "residual", i, residuals(fit)[[i]])
  add("airquality", "standardized_residual", i, rstandard(fit)[[i]])
  add("airquality", "rstudent", i, rstudent(fit)[[i]])
  add("airquality", "hat", i, hatvalues(fit)[[i]])
  add("airquality", "cooks", i, cooks.distance(fit)[[i]])
  add("airquality", "dffits", i, dffits(fit)[[i]])
}
# Predictions at level 0.9 for new rows, one with a missing value.
new <- data.frame(Solar.R = c(190, 45.5, NA, 320), Wind = c(7.4, 20.1, 10, 3.25),
                  Temp = c(67, 81, 70, 96))
write.csv(new, file.path(fixtures, "airquality_new.csv"), row.names = FALSE)
pc <- predict(fit, as_float(new), interval = "confidence", level = 0.9, se.fit = TRUE)
pp <- predict(fit, as_float(new), interval = "prediction", level = 0.9)
for (i in seq_len(nrow(new))) {
  add("airquality", "pred_fit", i, pc$fit[i, "fit"])
  add("airquality", "pred_se", i, pc$se.fit[[i]])
  add("airquality", "conf_lower", i, pc$fit[i, "lwr"])
  add("airquality", "conf_upper", i, pc$fit[i, "upr"])
  add("airquality", "pred_lower", i, pp[i, "lwr"])
  add("airquality", "pred_upper", i, pp[i, "upr"])
}

# Heteroscedasticity-consistent standard errors and the robust Wald F.
fit <- lm(mpg ~ cyl + disp + hp + drat + wt + qsec + vs + am + gear + carb, data = as_float(mtcars))
for (type in c("HC0", "HC1", "HC2", "HC3")) {
  v <- sandwich::vcovHC(fit, type = type)
  for (term in names(coef(fit))) add("mtcars", paste0("se_", type), term, sqrt(v[term, term]))
  b <- coef(fit)[-1]
  add("mtcars", paste0("wald_f_", type), "",
      drop(t(b) %*% solve(v[-1, -1], b)) / length(b))
}

# NIST sets as the host reads them: y and x rounded to float, the powers of
# the float x rounded to float again.
nist <- function(set, file, degree) {
  d <- as_float(read.csv(file))
  p <- data.frame(y = d$y)
  for (k in seq_len(degree)) p[[paste0("x", k)]] <- d$x^k
  p <- as_float(p)
  write.csv(as.data.frame(lapply(p, function(v) sprintf("%.9g", v))),
            file.path(fixtures, paste0(set, ".csv")), row.names = FALSE, quote = FALSE)
  suppressWarnings(reference(set, p, "y", paste0("x", seq_len(degree))))
}
invisible(nist("wampler2", "tests/data/strd/Wampler2.csv", 5))
invisible(nist("norris", "tests/data/strd/Norris.csv", 1))
invisible(nist("pontius", "tests/data/strd/Pontius.csv", 2))
invisible(nist("wampler4", "tests/data/strd/Wampler4.csv", 5))
invisible(nist("wampler5", "tests/data/strd/Wampler5.csv", 5))
invisible(nist("noint1", "tests/data/strd/NoInt1.csv", 1))

# A subset: the cars with cyl != 6 and not hp > 200.
keep <- mtcars$cyl != 6 & !(mtcars$hp > 200)
invisible(reference("subset", as_float(mtcars[keep, ]), "mpg", c("disp", "hp", "wt")))

# A large offset.
tr <- data.frame(Volume = trees$Volume, Girth = trees$Girth + 10000, Height = trees$Height)
write.csv(tr, file.path(fixtures, "offset.csv"), row.names = FALSE)
invisible(reference("offset", tr, "Volume", c("Girth", "Height")))

# Nearly collinear: the powers of x, written with 17 digits.
filip <- read.csv("tests/data/strd/Filip.csv")
fp <- data.frame(y = filip$y)
for (k in 1:10) fp[[paste0("x", k)]] <- filip$x^k
write.csv(as.data.frame(lapply(fp, function(v) sprintf("%.17g", v))),
          file.path(fixtures, "filip.csv"), row.names = FALSE, quote = FALSE)
invisible(reference("filip", fp, "y", paste0("x", 1:10)))

# Factors: R names the indicators SpeciesVersicolor; the host name[level].
factor_reference <- function(set, d, y, x, rename) {
  fit <- reference(set, d, y, x)
  tests <- drop1(fit, test = "F")
  for (term in rownames(tests)[-1]) {
    add(set, "term_df", term, tests[term, "Df"])
    add(set, "term_ss", term, tests[term, "Sum of Sq"])
    add(set, "term_f", term, tests[term, "F value"])
    add(set, "term_p", term, tests[term, "Pr(>F)"])
  }
  fit
}
write.csv(iris[, c("Sepal.Length", "Sepal.Width", "Petal.Length", "Species")],
          file.path(fixtures, "iris.csv"), row.names = FALSE)
ir <- as_float(iris[, c("Sepal.Length", "Sepal.Width", "Petal.Length")])
ir$Species <- iris$Species
invisible(factor_reference("iris", ir, "Sepal.Length", c("Sepal.Width", "Petal.Length", "Species")))
ir$Species <- relevel(iris$Species, ref = "virginica")
invisible(factor_reference("iris_ref", ir, "Sepal.Length", c("Sepal.Width", "Petal.Length", "Species")))
mc <- as_float(mtcars)
mc$cyl <- factor(mtcars$cyl)
invisible(factor_reference("mtcars_cyl", mc, "mpg", c("wt", "cyl")))

write.csv(do.call(rbind, rows), out, row.names = FALSE, quote = FALSE)
