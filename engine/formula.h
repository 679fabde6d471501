// R's model formulas: `y ~ a + b` read into terms as R's terms() reads it,
// and the model matrix R's model.matrix() builds from them with treatment
// contrasts (the same column names, in the same order, with the same
// values).
//
// The right-hand side takes
//   a + b      both terms            a - b     the terms of a without b's
//   a:b        the interaction       a * b     a + b + a:b
//   (a + b)^2  every interaction of up to two of the terms
//   .          every column of the data not in the response
//   1          the intercept (always fitted: 0, - 1 and + 0 are errors)
// and as variables a column's name (letters, digits, "." and "_", or any
// text in backquotes) or a call: I(EXPR), log, log2, log10, exp, sqrt,
// abs (of EXPR), poly(EXPR, K) (orthogonal polynomials of degree 1..K, as
// R's poly), scale(EXPR) (centred on the mean, divided by the standard
// deviation) and factor(EXPR).  EXPR is arithmetic on columns of numbers:
// + - * / ^, unary minus, numbers, parentheses and the same functions.  A
// column of text is a factor.
//
// Terms come in R's order: by their number of variables, then as written;
// a term's label names its variables in the order they first appear in
// the formula, joined by ":".  A factor in a term is coded by its
// contrasts (one indicator per level but the first) when the term without
// it lies within an earlier term (or is empty), else by one indicator per
// level, as R decides; the columns of a term vary its first variable
// fastest.
//
// Formulas nest at most MAX_DEPTH levels (parentheses and calls): deeper
// input is an error, so no formula exhausts the stack.
#ifndef REGFIT_ENGINE_FORMULA_H
#define REGFIT_ENGINE_FORMULA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace regfit_engine {

// A formula read and expanded into terms (R's terms()).
struct Terms {
  static constexpr int MAX_DEPTH = 100;
  static constexpr std::size_t MAX_TERMS = 4096;

  struct Expr;  // a parsed expression
  struct Variable {
    std::string label;                // as R deparses it: "log(a)", "poly(a, 2)", "`a b`"
    std::shared_ptr<const Expr> expr;
  };
  struct Term {
    std::string label;               // "a", "a:f"
    std::vector<int> variables;      // indexes into variables, ascending
    std::vector<bool> contrasts;     // per variable of the term: a factor coded by contrasts
  };

  std::string formula;               // as given
  std::vector<Variable> variables;   // the response first, then in order of appearance
  std::vector<Term> terms;           // R's order

  std::vector<std::string> labels() const;  // attr(terms(f), "term.labels")
};

// Reads formula; columns are the data's column names (for "." and to know
// a name).  Throws InputError for a malformed formula (naming the
// character), an unknown column, a removed intercept or an unsupported
// operator or function.
Terms read_terms(const std::string& formula, const std::vector<std::string>& columns);

// One column of data as a formula reads it: numbers (NaN where missing) or
// text coded as levels (-1 where missing).  The arrays hold one element per
// row and outlive the call.
struct FormulaColumn {
  std::string name;
  const float* numbers = nullptr;
  const int32_t* codes = nullptr;
  const std::string* levels = nullptr;
  std::size_t level_count = 0;
};

// The model matrix without its intercept column, for every row of the
// data: columns[j][row], NaN where a variable of the row is missing.
// Variables are evaluated over every row given, as R's model.frame
// evaluates them before the subset and the missing values are applied (so
// poly and scale take every row); a factor's levels are those of the rows
// used, sorted (text bytewise, numbers by value), as lm drops unused
// levels.
struct ModelMatrix {
  std::string response;                 // the response's label
  std::vector<double> y;                // per row; NaN where missing
  std::vector<std::string> names;       // colnames(model.matrix(f, d))[-1]
  std::vector<int> term;                // per column, its term (into Terms::terms)
  std::vector<std::vector<double>> columns;
  std::vector<int32_t> used;            // per row: kept and nothing missing
  int64_t cases_used = 0;
};

// The model matrix of terms over rows of data; keep (one flag per row, or
// empty for every row) is the subset.  Throws InputError for a factor with
// fewer than two levels over the rows used, a factor inside arithmetic, a
// response that is a factor, an infinite value, poly of a missing value or
// of too few distinct values, or more than max_columns columns (naming the
// terms and the columns each makes).
ModelMatrix model_matrix(const Terms& terms, const std::vector<FormulaColumn>& data,
                         std::size_t rows, const std::vector<int32_t>& keep = {},
                         std::size_t max_columns = 19);

}  // namespace regfit_engine

#endif
