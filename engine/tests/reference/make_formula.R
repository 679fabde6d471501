# R's reading of model formulas, for the engine's formula tests.
#
#   Rscript engine/tests/reference/make_formula.R      (from the repository root)
#
# Reads engine/tests/fixtures/formula.csv (every value exact in float) and
# writes to engine/tests/reference/
#   formula_terms.csv   per formula: attr(terms(f, data = d), "term.labels")
#                       and colnames(model.matrix(f, d)), each joined by "|"
#   formula_values.csv  for some formulas, every value of model.matrix(f, d)
#                       (formula, row of the data, column, value to 17 digits)
# Levels sort bytewise, as the engine sorts them.
invisible(Sys.setlocale("LC_COLLATE", "C"))
d <- read.csv("engine/tests/fixtures/formula.csv", check.names = FALSE)
formulas <- c(
  "y ~ a + b",
  "y ~ .",
  "y ~ . - f",
  "y ~ .^2 - `a b`",
  "y ~ b:a + a",
  "y ~ a*b - a",
  "y ~ a:b:c",
  "y ~ (a + b + c)^2",
  "y ~ (a + b + c)^3 - a:b:c",
  "y ~ a + b + a + 1",
  "y ~ 1 + a",
  "y ~ a:f",
  "y ~ a + a:f",
  "y ~ a:f + a",
  "y ~ f:g",
  "y ~ f:g + f",
  "y ~ f*g",
  "y ~ (a + b + f)^2",
  "y ~ a:b:f + a",
  "y ~ f:a:g + g",
  "y ~ poly(a, 2)*f",
  "y ~ poly(b, 3) + g",
  "y ~ I(a^2) + log(b)",
  "y ~ `a b` + a",
  "y ~ I(1e5*a) + I(100000+b) + I(0.1*a) + I(-a) + I((a+b)^2) + I(a/b - 1)",
  "y ~ I(0.0001*a) + I(0.001*b) + I(123456*c) + I(2.50*a)",
  "y ~ scale(a) + factor(g)",
  "y ~ factor(n)*a",
  "y ~ log2(a) + log10(b) + exp(c/4) + sqrt(a) + abs(b - 3)",
  "log(y) ~ log(a + b) + I(a*b)",
  "y ~ sqrt(a):f + g:b")
valued <- c(
  "y ~ poly(a, 3) + scale(b) + log(c) + I(a^2):f",
  "y ~ f*g + sqrt(b)",
  "y ~ factor(n) + exp(a/4) + log2(b) + log10(c) + abs(a - 3)",
  "y ~ poly(b, 2):g + a:f")
terms_out <- data.frame(formula = character(), labels = character(), columns = character())
for (f in c(formulas, valued)) {
  fo <- as.formula(f)
  terms_out[nrow(terms_out) + 1, ] <- c(
    f, paste(attr(terms(fo, data = d), "term.labels"), collapse = "|"),
    paste(colnames(model.matrix(fo, d)), collapse = "|"))
}
write.csv(terms_out, "engine/tests/reference/formula_terms.csv", row.names = FALSE)
values <- data.frame(formula = character(), row = integer(), column = character(),
                     value = character())
for (f in valued) {
  mm <- model.matrix(as.formula(f), d)
  for (j in seq_len(ncol(mm))) for (i in seq_len(nrow(mm)))
    values[nrow(values) + 1, ] <- list(f, as.integer(rownames(mm)[i]), colnames(mm)[j],
                                       sprintf("%.17g", mm[i, j]))
}
write.csv(values, "engine/tests/reference/formula_values.csv", row.names = FALSE)
