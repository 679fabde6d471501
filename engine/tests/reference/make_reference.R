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

reference <- function(set, d, y, x) {
  fit <- lm(reformulate(x, y), data = d, na.action = na.omit)
  s <- summary(fit)
  co <- coef(s)
  ci <- confint(fit, level = 0.95)
  for (term in rownames(co)) {
    name <- if (term == "(Intercept)") "(Intercept)" else term
    add(set, "estimate", name, co[term, 1])
    add(set, "std_error", name, co[term, 2])
    add(set, "t", name, co[term, 3])
    add(set, "p", name, co[term, 4])
    add(set, "ci_lower", name, ci[term, 1])
    add(set, "ci_upper", name, ci[term, 2])
  }
  for (term in names(which(is.na(coef(fit))))) add(set, "aliased", term, 1)
  used <- model.frame(fit)
  if (!any(is.na(coef(fit)))) {
    vif <- diag(solve(cor(used[, x, drop = FALSE])))
    for (term in x) add(set, "vif", term, vif[[term]])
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
}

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

write.csv(do.call(rbind, rows), out, row.names = FALSE, quote = FALSE)
