# Reference values for the model tests and the report's R squared and digit
# warnings, from R, lmtest and car.
#
#   Rscript engine/tests/reference/make_model_tests.R      (from the repository root)
#
# Writes its data sets to engine/tests/fixtures/ and R's figures for them to
# engine/tests/reference/model_tests.csv (set, quantity, term, value with 17
# digits), so the tests need no R:
#   mtcars, iris, airquality (the fixtures of make_reference.R, fitted as the
#               engine fits them: each value rounded once to float)
#               logLik, AIC, BIC; anova(fit) (sequential, one row per term,
#               a factor one term); car::Anova (type II); lmtest::bptest
#               (studentized), dwtest (the statistic; the p-value of its
#               normal approximation, exact = FALSE), resettest (power 2:3,
#               fitted); shapiro.test of the residuals
#   nested      mtcars: anova(m1, m2) of mpg on wt and hp within mpg on every
#               variable
#   offset_y    y = 1e8 + 3 x + noise, 40 cases: R squared and adjusted R
#               squared of the floats
#   shapiro     shapiro.test of 3, 4, 5 and 11 values
#   collinear   y on x1, x2 = x1 + 0.001 noise, x3 (VIF about 1e6), written with
#               17 digits: the coefficients of the file's values, against
#               which the float input's loss of digits is measured
fixtures <- "engine/tests/fixtures"
out <- "engine/tests/reference/model_tests.csv"
suppressPackageStartupMessages({
  library(lmtest)
  library(car)
})

rows <- list()
add <- function(set, quantity, term, value) {
  rows[[length(rows) + 1]] <<- data.frame(set = set, quantity = quantity, term = term,
                                          value = sprintf("%.17g", value))
}

as_float <- function(d) {
  for (v in names(d)) {
    if (!is.numeric(d[[v]])) next
    keep <- !is.na(d[[v]])
    d[[v]] <- as.double(d[[v]])
    d[[v]][keep] <- readBin(writeBin(d[[v]][keep], raw(), size = 4), "double", size = 4,
                            n = sum(keep))
  }
  d
}

tests <- function(set, fit) {
  ll <- logLik(fit)
  add(set, "loglik", "", as.numeric(ll))
  add(set, "loglik_df", "", attr(ll, "df"))
  add(set, "aic", "", AIC(fit))
  add(set, "bic", "", BIC(fit))
  a <- anova(fit)
  for (term in rownames(a)) {
    add(set, "seq_df", term, a[term, "Df"])
    add(set, "seq_ss", term, a[term, "Sum Sq"])
    add(set, "seq_ms", term, a[term, "Mean Sq"])
    if (term != "Residuals") {
      add(set, "seq_f", term, a[term, "F value"])
      add(set, "seq_p", term, a[term, "Pr(>F)"])
    }
  }
  a2 <- car::Anova(fit, type = 2)
  for (term in rownames(a2)) {
    add(set, "type2_df", term, a2[term, "Df"])
    add(set, "type2_ss", term, a2[term, "Sum Sq"])
    if (term != "Residuals") {
      add(set, "type2_f", term, a2[term, "F value"])
      add(set, "type2_p", term, a2[term, "Pr(>F)"])
    }
  }
  bp <- bptest(fit)
  add(set, "bp", "", bp$statistic)
  add(set, "bp_df", "", bp$parameter)
  add(set, "bp_p", "", bp$p.value)
  dw <- dwtest(fit, exact = FALSE, alternative = "greater")
  add(set, "dw", "", dw$statistic)
  add(set, "dw_p", "", dw$p.value)
  re <- resettest(fit, power = 2:3, type = "fitted")
  add(set, "reset", "", re$statistic)
  add(set, "reset_df1", "", re$parameter[1])
  add(set, "reset_df2", "", re$parameter[2])
  add(set, "reset_p", "", re$p.value)
  sw <- shapiro.test(residuals(fit))
  add(set, "sw", "", sw$statistic)
  add(set, "sw_p", "", sw$p.value)
}

mc <- as_float(mtcars)
full <- lm(mpg ~ cyl + disp + hp + drat + wt + qsec + vs + am + gear + carb, data = mc)
tests("mtcars", full)

ir <- as_float(iris[, c("Sepal.Length", "Sepal.Width", "Petal.Length", "Species")])
tests("iris", lm(Sepal.Length ~ Sepal.Width + Petal.Length + Species, data = ir))

aq <- as_float(airquality[, c("Ozone", "Solar.R", "Wind", "Temp")])
tests("airquality", lm(Ozone ~ Solar.R + Wind + Temp, data = aq, na.action = na.omit))

small <- lm(mpg ~ wt + hp, data = mc)
a <- anova(small, full)
add("nested", "res_df", "small", a[1, "Res.Df"])
add("nested", "rss", "small", a[1, "RSS"])
add("nested", "res_df", "large", a[2, "Res.Df"])
add("nested", "rss", "large", a[2, "RSS"])
add("nested", "df", "", a[2, "Df"])
add("nested", "ss", "", a[2, "Sum of Sq"])
add("nested", "f", "", a[2, "F"])
add("nested", "p", "", a[2, "Pr(>F)"])

set.seed(20261215)
x <- 1:40
oy <- data.frame(y = 1e8 + 3 * x + rnorm(40, sd = 30), x = x)
write.csv(as.data.frame(lapply(oy, function(v) sprintf("%.10g", v))),
          file.path(fixtures, "offset_y.csv"), row.names = FALSE, quote = FALSE)
oy <- as_float(read.csv(file.path(fixtures, "offset_y.csv")))
s <- summary(lm(y ~ x, data = oy))
add("offset_y", "r_squared", "", s$r.squared)
add("offset_y", "adj_r_squared", "", s$adj.r.squared)

n <- 50
u <- rnorm(n)
cl <- data.frame(x1 = u, x2 = u + 0.001 * rnorm(n), x3 = rnorm(n))
cl$y <- 1 + 2 * cl$x1 - 1.5 * cl$x2 + 0.5 * cl$x3 + rnorm(n, sd = 0.5)
cl <- cl[, c("y", "x1", "x2", "x3")]
write.csv(as.data.frame(lapply(cl, function(v) sprintf("%.17g", v))),
          file.path(fixtures, "collinear.csv"), row.names = FALSE, quote = FALSE)
cl <- read.csv(file.path(fixtures, "collinear.csv"))
co <- coef(lm(y ~ x1 + x2 + x3, data = cl))
for (term in names(co)) add("collinear", "estimate", term, co[[term]])

# Shapiro-Wilk on 3, 4, 5 and 11 values: the exact p of three, the small
# samples' transformation.
small <- list(c(1, 2, 4), c(1, 2, 4, 8), c(3.5, 1, 2, 4, 8), c(1:10, 100))
for (x in small) {
  s <- shapiro.test(x)
  add("shapiro", "w", length(x), s$statistic)
  add("shapiro", "p", length(x), s$p.value)
}

write.csv(do.call(rbind, rows), out, row.names = FALSE, quote = FALSE)
