# Which cases R's subset keeps, for the engine's subset tests.
#
#   Rscript engine/tests/reference/make_subset.R      (from the repository root)
#
# Reads engine/tests/fixtures/subset.csv with read.csv and writes
# engine/tests/reference/subset.csv: per expression as regfit takes it, the
# same in R's spelling and the data rows (1-based) that R keeps, as
# subset(d, EXPR) does: a case whose condition is NA is dropped.
d <- read.csv("engine/tests/fixtures/subset.csv")
cases <- list(
  # regfit                                   R
  c("not (z > 3)",                           "!(z > 3)"),
  c("!(z > 3)",                              "!(z > 3)"),
  c("not not z > 3",                         "!!(z > 3)"),
  c("z > 3 or w > 3",                        "z > 3 | w > 3"),
  c("z > 3 | w > 3",                         "z > 3 | w > 3"),
  c("z > 3 and w < 5",                       "z > 3 & w < 5"),
  c("!(z > 3 & w < 5)",                      "!(z > 3 & w < 5)"),
  c("not (z > 3 or w > 3)",                  "!(z > 3 | w > 3)"),
  c("z > 1 && w > 1",                        "z > 1 & w > 1"),
  c("z < 2 || w >= 7",                       "z < 2 | w >= 7"),
  c("NOT (z > 3) AND w > 1",                 "!(z > 3) & w > 1"),
  c("missing(z) or z < 2",                   "is.na(z) | z < 2"),
  c("is.na(z) | is.na(w)",                   "is.na(z) | is.na(w)"),
  c("!is.na(n) & n != 2",                    "!is.na(n) & n != 2"),
  c("z == 3",                                "z == 3"),
  c("z = 3",                                 "z == 3"),
  c("z != 3",                                "z != 3"),
  c("3 < z",                                 "3 < z"),
  c("-1 < w & w <= 2",                       "-1 < w & w <= 2"),
  c("z >= 2.25 and z <= 4.5",                "z >= 2.25 & z <= 4.5"),
  c("z %in% c(3, 4.5)",                      "z %in% c(3, 4.5)"),
  c("z %in% c(3, NA)",                       "z %in% c(3, NA)"),
  c("!(z %in% c(3, NA))",                    "!(z %in% c(3, NA))"),
  c("n %in% c()",                            "n %in% c()"),
  c("g == \"a\"",                            "g == \"a\""),
  c("g == 'a'",                              "g == 'a'"),
  c("g != \"a\"",                            "g != \"a\""),
  c("!(g == \"a\")",                         "!(g == \"a\")"),
  c("g == \"x y\" or g == \"zz\"",           "g == \"x y\" | g == \"zz\""),
  c("g %in% c(\"a\", \"c\")",                "g %in% c(\"a\", \"c\")"),
  c("g %in% c(\"a\", NA)",                   "g %in% c(\"a\", NA)"),
  c("not g %in% c(\"a\", \"c\")",            "!(g %in% c(\"a\", \"c\"))"),
  c("missing(g) or g == \"b\" and z > 1",    "is.na(g) | g == \"b\" & z > 1"),
  c("(z > 3 or g == \"a\") and not missing(w)", "(z > 3 | g == \"a\") & !is.na(w)"),
  c("z == 3 | g == \"c\"",                   "z == 3 | g == \"c\""),
  c("((((z > 1))))",                         "((((z > 1))))"))
out <- data.frame(expr = character(), r_expr = character(), kept = character())
for (k in cases) {
  keep <- eval(parse(text = k[2]), d)
  rows <- which(keep & !is.na(keep))  # subset()'s rule
  stopifnot(identical(rows, as.integer(rownames(subset(d, eval(parse(text = k[2])))))))
  out[nrow(out) + 1, ] <- c(k[1], k[2], paste(rows, collapse = " "))
}
write.csv(out, "engine/tests/reference/subset.csv", row.names = FALSE)
