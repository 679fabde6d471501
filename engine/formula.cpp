/*
 * Parses an R-style model formula and builds its model matrix. read_terms runs Reader, a
 * recursive-descent parser. Outside function calls, the formula operators (+, -, *, :, ^, '.', 0
 * and 1) combine lists of terms, each term a sorted set of variable indexes; inside calls, a
 * separate arithmetic grammar builds Expr trees. Each variable is an Expr keyed by its R deparse,
 * so equal spellings share one index, and the response is variable 0. model_matrix then has
 * Evaluator compute each variable over all rows, picks the rows used, orders factor levels over
 * those rows and multiplies out each term's columns.
 */
#include "formula.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include <fast_float/fast_float.h>

#include "csv.h"

namespace regfit_engine {

// An arithmetic expression, as a call's arguments hold it.
struct Terms::Expr {
  // kind says which fields hold meaning: number uses value, name uses text, call uses text and
  // args, negate and paren one operand in args[0], and binary uses op with args[0] and args[1].
  enum Kind { number, name, call, negate, binary, paren } kind = number;
  char op = 0;          // binary: + - * / ^
  double value = 0;     // number
  std::string text;     // name, or the function called
  std::vector<std::shared_ptr<const Expr>> args;  // call: its arguments; else the operands
};

namespace {

using Expr = Terms::Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// The only names operand accepts as functions; its error message lists the same set.
const char* const FUNCTIONS[] = {"I",   "log", "log2",  "log10", "exp",
                                 "sqrt", "abs", "poly", "scale", "factor"};

bool is_function(const std::string& f) {
  for (const char* g : FUNCTIONS)
    if (f == g) return true;
  return false;
}

// A number as R deparses it: up to 15 significant digits, in fixed
// notation unless the scientific one is shorter.
std::string r_number(double v) {
  char buf[64];
  // %.14e gives 15 significant digits. Number nodes are made only from number(), which reads no
  // sign, so buf starts with a digit and the exponent's sign sits at buf + 17.
  std::snprintf(buf, sizeof buf, "%.14e", v);
  // buf: d.dddddddddddddde[+-]XX
  std::string mant(buf, buf + 16);
  const int e = std::atoi(buf + 17);
  // The point is dropped and trailing zeros go, so sig counts the significant digits.
  std::string digits = mant.substr(0, 1) + mant.substr(2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int sig = static_cast<int>(digits.size());
  std::string sci = digits.substr(0, 1);
  if (sig > 1) sci += "." + digits.substr(1);
  char ex[16];
  std::snprintf(ex, sizeof ex, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
  sci += ex;
  // Fixed notation needs sig − 1 − e decimals. For 0.0001, e is −4 and "1e-04" (5 characters)
  // beats "0.0001" (6); for 100, "100" beats "1e+02"; 2.5 gives "2.5".
  const int decimals = std::max(0, sig - 1 - e);
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  const std::string fixed = buf;
  return fixed.size() <= sci.size() ? fixed : sci;
}

// Whether a name may be written bare: not reserved, starting with a letter or with a '.' not
// followed by a digit, and then only letters, digits, '.' and '_'. deparse backquotes every other
// name.
bool syntactic(const std::string& n) {
  static const std::set<std::string> reserved = {
      "if",    "else", "repeat", "while", "function", "for", "next", "break", "TRUE",
      "FALSE", "NULL", "Inf",    "NaN",   "NA",       "in"};
  if (n.empty() || reserved.count(n)) return false;
  const unsigned char c0 = static_cast<unsigned char>(n[0]);
  if (!(std::isalpha(c0) || c0 == '.')) return false;
  if (c0 == '.' && n.size() > 1 && std::isdigit(static_cast<unsigned char>(n[1]))) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  return true;
}

// R's deparse of an expression (its spacing: " + ", " - ", " * ", but
// "/" and "^" tight).
std::string deparse(const Expr& e) {
  // The deparse is a variable's label and its identity: variable() compares labels, so "log( x )"
  // and "log(x)" are one variable, and model-matrix column names begin with it.
  switch (e.kind) {
    case Expr::number: return r_number(e.value);
    case Expr::name: return syntactic(e.text) ? e.text : "`" + e.text + "`";
    case Expr::negate: return "-" + deparse(*e.args[0]);
    case Expr::paren: return "(" + deparse(*e.args[0]) + ")";
    case Expr::binary: {
      const std::string op = e.op == '/' || e.op == '^' ? std::string(1, e.op)
                                                        : std::string(" ") + e.op + " ";
      return deparse(*e.args[0]) + op + deparse(*e.args[1]);
    }
    case Expr::call: {
      std::string s = e.text + "(";
      for (std::size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + deparse(*e.args[i]);
      return s + ")";
    }
  }
  return "";
}

// Collects every column name in e at any depth; read uses it to keep the response's columns out of
// '.'.
void names_in(const Expr& e, std::set<std::string>& out) {
  if (e.kind == Expr::name) out.insert(e.text);
  for (const auto& a : e.args) names_in(*a, out);
}

// Terms while the formula is read: sets of variables (sorted indexes).
using Term = std::vector<int>;
// literal tells a bare 0 or 1 (the intercept markers) apart from a list of variables, since both
// can hold no terms.
struct TermList {
  std::vector<Term> terms;
  int literal = -1;  // 0 or 1 when the list is that number alone
};

// Terms are sorted sets, so set_union is the interaction of two terms, sorted and without repeats:
// {0,2} and {1,2} join to {0,1,2}.
Term join(const Term& a, const Term& b) {
  Term t;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(t));
  return t;
}

// Parses one formula into out_, keeping the formula and the column names by reference while it
// runs; i_ is the cursor, and errors report i_ + 1 as the character position.
class Reader {
 public:
  Reader(const std::string& s, const std::vector<std::string>& columns, Terms& out)
      : s_(s), columns_(columns), out_(out) {}

  void read() {
    skip();
    if (peek('~')) fail("a response before \"~\" expected");
    // in_call_ is still false, so the response is a single operand: a column, a backquoted name or
    // a function call, never a sum.
    const ExprPtr lhs = arith(0);
    names_in(*lhs, lhs_names_);
    // The response becomes variable 0, which model_matrix takes as y.
    variable(lhs);
    if (!symbol('~')) fail("\"~\" expected");
    TermList rhs = sum(0);
    skip();
    if (i_ != s_.size()) fail("unexpected " + quoted(s_.substr(i_, 10)));
    // A right side of only "0" would remove the intercept, which is always fitted.
    if (rhs.literal == 0) fail_intercept();
    std::vector<Term> terms;
    for (const Term& t : rhs.terms)
      if (!t.empty()) terms.push_back(t);
    // A stable sort by order: main effects first, then two-way interactions and so on, each group
    // in the order written.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const Term& a, const Term& b) { return a.size() < b.size(); });
    if (terms.empty()) fail("no term after \"~\"");
    for (std::size_t k = 0; k < terms.size(); ++k) {
      Terms::Term t;
      t.variables = terms[k];
      // The label joins variable labels with ':' in index order. A variable is coded by contrasts
      // (reference level dropped) when the term without it is empty or is held by an earlier term;
      // otherwise it gets every level. In y ~ a + a:b, the term a:b codes a with all levels (no
      // earlier term holds b) and b by contrasts (term a holds a).
      for (int v : terms[k]) {
        t.label += (t.label.empty() ? "" : ":") + out_.variables[v].label;
        Term rest;
        for (int w : terms[k])
          if (w != v) rest.push_back(w);
        bool contrasts = rest.empty();
        for (std::size_t j = 0; j < k && !contrasts; ++j)
          contrasts = std::includes(terms[j].begin(), terms[j].end(), rest.begin(), rest.end());
        t.contrasts.push_back(contrasts);
      }
      out_.terms.push_back(std::move(t));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError("formula " + quoted(s_, 200) + ": " + what + " at character " +
                     std::to_string(std::min(i_, s_.size()) + 1));
  }
  [[noreturn]] void fail_intercept() const {
    throw InputError("formula " + quoted(s_, 200) +
                     ": the intercept is always fitted, so the formula cannot remove it (no "
                     "\"0\", \"+ 0\" or \"- 1\")");
  }
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool peek(char c) {
    skip();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool symbol(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  // Bounds nesting at Terms::MAX_DEPTH; past it, parsing fails with InputError.
  void deeper(int depth) {
    if (depth >= Terms::MAX_DEPTH)
      fail("nested deeper than " + std::to_string(Terms::MAX_DEPTH) + " levels");
  }
  // Adds t unless to holds it; a list grows to MAX_TERMS at most.
  void add_term(std::vector<Term>& to, const Term& t) {
    // A repeated term is ignored, so "a + a" gives one term; only distinct terms count toward the
    // cap.
    if (std::find(to.begin(), to.end(), t) != to.end()) return;
    if (to.size() == Terms::MAX_TERMS)
      fail("more than " + std::to_string(Terms::MAX_TERMS) + " terms");
    to.push_back(t);
  }

  // ---- the formula's operators, on lists of terms

  TermList sum(int depth) {
    // '+' unites lists and '-' removes the right side's terms from the left. Both reject any form
    // that would drop the intercept ("+ 0", "0 + a", "- 1"); "+ 1" adds no term.
    TermList r = product(depth);
    for (;;) {
      if (symbol('+')) {
        TermList b = product(depth);
        if (b.literal == 0 || r.literal == 0) fail_intercept();
        for (const Term& t : b.terms) add_term(r.terms, t);
        r.literal = -1;
      } else if (peek('-') && (++i_, true)) {
        TermList b = product(depth);
        if (b.literal == 1) fail_intercept();
        if (r.literal == 0) fail_intercept();
        std::vector<Term> kept;
        for (const Term& t : r.terms)
          if (std::find(b.terms.begin(), b.terms.end(), t) == b.terms.end()) kept.push_back(t);
        r.terms = std::move(kept);
        r.literal = -1;
      } else {
        return r;
      }
    }
  }

  TermList product(int depth) {
    TermList r = interaction(depth);
    for (;;) {
      // a * b expands to a + b + a:b: the left terms, then the right ones, then every pairwise
      // join.
      if (symbol('*')) {
        TermList b = interaction(depth);
        if (r.literal >= 0 || b.literal >= 0) fail("a number in an interaction");
        TermList all = r;
        for (const Term& t : b.terms) add_term(all.terms, t);
        for (const Term& x : r.terms)
          for (const Term& y : b.terms) add_term(all.terms, join(x, y));
        r = std::move(all);
      } else if (peek('/')) {
        fail("\"/\" (nesting) is not supported; write a + a:b");
      } else if (peek('%')) {
        fail("%in% is not supported in a formula");
      } else {
        return r;
      }
    }
  }

  TermList interaction(int depth) {
    TermList r = unary(depth);
    // ':' keeps only the pairwise joins: (a + b):c gives a:c and b:c.
    while (symbol(':')) {
      TermList b = unary(depth);
      if (r.literal >= 0 || b.literal >= 0) fail("a number in an interaction");
      TermList all;
      for (const Term& x : r.terms)
        for (const Term& y : b.terms) add_term(all.terms, join(x, y));
      r = std::move(all);
    }
    return r;
  }

  TermList unary(int depth) {
    // A leading minus: "-1" would drop the intercept, "-0" yields an empty list, and any other
    // term has nothing to be removed from.
    if (symbol('-')) {
      TermList b = power(depth);
      if (b.literal == 1) fail_intercept();
      if (b.literal == 0) return TermList{};
      fail("a term removed from nothing");
    }
    // Leading '+' signs are skipped.
    while (symbol('+')) {
    }
    return power(depth);
  }

  // (a + b + c)^2 gives every main effect and two-way interaction. Each round joins the current
  // list with the base: with base {a} and {b}, round 2 adds {a,b}, round 3 adds nothing, and the
  // loop stops. The exponent is one to three digits, 1 to 999.
  TermList power(int depth) {
    TermList r = primary(depth);
    if (!symbol('^')) return r;
    skip();
    const std::size_t at = i_;
    std::size_t end = i_;
    while (end < s_.size() && std::isdigit(static_cast<unsigned char>(s_[end]))) ++end;
    if (end == at || end - at > 3) fail("a whole power from 1 to 999 expected");
    const int n = std::stoi(s_.substr(at, end - at));
    i_ = end;
    if (n < 1) fail("a whole power from 1 to 999 expected");
    if (r.literal >= 0) fail("a number raised to a power");
    const std::vector<Term> base = r.terms;
    for (int k = 2; k <= n; ++k) {
      std::vector<Term> next = r.terms;
      for (const Term& x : r.terms)
        for (const Term& y : base) add_term(next, join(x, y));
      if (next.size() == r.terms.size()) break;
      r.terms = std::move(next);
    }
    return r;
  }

  TermList primary(int depth) {
    skip();
    if (symbol('(')) {
      deeper(depth + 1);
      TermList r = sum(depth + 1);
      if (!symbol(')')) fail("a \")\" expected");
      return r;
    }
    // A lone '.' (not the start of a name such as .x) stands for every column not named in the
    // response, each one a main effect.
    if (i_ < s_.size() && s_[i_] == '.' &&
        (i_ + 1 == s_.size() || !(std::isalnum(static_cast<unsigned char>(s_[i_ + 1])) ||
                                  s_[i_ + 1] == '.' || s_[i_ + 1] == '_'))) {
      ++i_;
      TermList r;
      for (const std::string& c : columns_) {
        if (lhs_names_.count(c)) continue;
        auto e = std::make_shared<Expr>();
        e->kind = Expr::name;
        e->text = c;
        add_term(r.terms, {variable(e)});
      }
      return r;
    }
    // A number as a term may only be 0 or 1; any other value fails with the cursor moved back to
    // its first character.
    if (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                           (s_[i_] == '.' && i_ + 1 < s_.size() &&
                            std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))) {
      const std::size_t at = i_;
      const double v = number();
      if (v == 0 || v == 1) {
        TermList r;
        r.literal = static_cast<int>(v);
        return r;
      }
      i_ = at;
      fail("a number other than 0 or 1 as a term (write I(...) for arithmetic)");
    }
    // Any other operand, a column or a call, becomes a term of one variable.
    const ExprPtr e = operand(depth);
    TermList r;
    r.terms.push_back({variable(e)});
    return r;
  }

  // The variable of e: its index, added when new.
  int variable(const ExprPtr& e) {
    // Equal labels give the same index, so a variable is stored once however often it is written.
    const std::string label = deparse(*e);
    for (std::size_t v = 0; v < out_.variables.size(); ++v)
      if (out_.variables[v].label == label) return static_cast<int>(v);
    out_.variables.push_back({label, e});
    return static_cast<int>(out_.variables.size() - 1);
  }

  // ---- arithmetic inside calls

  double number() {
    // Scans digits and points, then an exponent only when a digit follows 'e' and an optional
    // sign. from_chars must consume the whole text, so "1.2.3" fails, and so does a value that is
    // not finite, such as 1e999.
    skip();
    std::size_t end = i_;
    auto digit = [&](std::size_t k) {
      return k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]));
    };
    while (digit(end) || (end < s_.size() && s_[end] == '.')) ++end;
    if (end < s_.size() && (s_[end] == 'e' || s_[end] == 'E')) {
      std::size_t k = end + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (digit(k)) {
        end = k;
        while (digit(end)) ++end;
      }
    }
    const std::string text = s_.substr(i_, end - i_);
    double d = 0;
    const auto got = fast_float::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || got.ec != std::errc() || got.ptr != text.data() + text.size() ||
        !std::isfinite(d))
      fail("a number expected");
    i_ = end;
    return d;
  }

  ExprPtr node(Expr::Kind kind, char op, std::vector<ExprPtr> args) {
    auto e = std::make_shared<Expr>();
    e->kind = kind;
    e->op = op;
    e->args = std::move(args);
    return e;
  }

  // + and - ; * and / ; unary minus ; ^ (right to left) ; operands.  A
  // chain deepens the tree, so every level counts toward the depth.
  ExprPtr arith(int depth) {
    deeper(depth);
    ExprPtr r = arith_product(depth + 1);
    for (;;) {
      skip();
      // Operators act only inside a call; outside one, '+' and '-' end the expression and are left
      // for the formula grammar.
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-') && in_call_) {
        const char op = s_[i_++];
        // Each link of a chain adds a level, so a long a + b + c + ... inside a call fails past
        // MAX_DEPTH even without parentheses.
        deeper(++depth);
        r = node(Expr::binary, op, {r, arith_product(depth + 1)});
      } else {
        return r;
      }
    }
  }
  ExprPtr arith_product(int depth) {
    deeper(depth);
    ExprPtr r = arith_unary(depth + 1);
    for (;;) {
      skip();
      if (i_ < s_.size() && (s_[i_] == '*' || s_[i_] == '/') && in_call_) {
        const char op = s_[i_++];
        deeper(++depth);
        r = node(Expr::binary, op, {r, arith_unary(depth + 1)});
      } else {
        return r;
      }
    }
  }
  ExprPtr arith_unary(int depth) {
    deeper(depth);
    if (in_call_ && symbol('-')) return node(Expr::negate, 0, {arith_unary(depth + 1)});
    if (in_call_ && symbol('+')) return arith_unary(depth + 1);
    ExprPtr base = operand(depth + 1);
    // The right side recurses into arith_unary, so 2^3^2 is 2^(3^2), and -x^2 is -(x^2) since
    // negation wraps the whole power.
    if (in_call_ && symbol('^')) return node(Expr::binary, '^', {base, arith_unary(depth + 1)});
    return base;
  }

  // A number, a name, a call or (in a call) a parenthesized expression.
  ExprPtr operand(int depth) {
    deeper(depth);
    skip();
    if (i_ >= s_.size()) fail("a variable expected");
    const char c = s_[i_];
    if (in_call_ && c == '(') {
      ++i_;
      ExprPtr inner = arith(depth + 1);
      if (!symbol(')')) fail("a \")\" expected");
      return node(Expr::paren, 0, {inner});
    }
    if (in_call_ && (std::isdigit(static_cast<unsigned char>(c)) ||
                     (c == '.' && i_ + 1 < s_.size() &&
                      std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))) {
      auto e = std::make_shared<Expr>();
      e->kind = Expr::number;
      e->value = number();
      return e;
    }
    const std::size_t at = i_;
    std::string n;
    bool quoted_name = false;
    // A backquoted name runs to the next backquote with no escapes, and is never taken as a
    // function even when '(' follows.
    if (c == '`') {
      const std::size_t close = s_.find('`', i_ + 1);
      if (close == std::string::npos) fail("a closing backquote expected");
      n = to_utf8(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      quoted_name = true;
    } else {
      if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '.')) fail("a variable expected");
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) ||
                                s_[i_] == '.' || s_[i_] == '_'))
        ++i_;
      n = s_.substr(at, i_ - at);
    }
    if (!quoted_name && peek('(')) {
      if (!is_function(n)) {
        // The cursor goes back to the name, so the error's position points at it.
        i_ = at;
        fail("unknown function " + quoted(n) +
             " (known: I, log, log2, log10, exp, sqrt, abs, poly, scale, factor)");
      }
      ++i_;
      auto e = std::make_shared<Expr>();
      e->kind = Expr::call;
      e->text = n;
      // in_call_ is saved and restored, so arithmetic operators stay on up to this call's ')' and
      // nested calls leave the flag as they found it.
      const bool was = in_call_;
      in_call_ = true;
      if (!peek(')')) {
        do {
          e->args.push_back(arith(depth + 1));
        } while (symbol(','));
      }
      in_call_ = was;
      if (!symbol(')')) fail("a \",\" or \")\" expected");
      // poly takes exactly two arguments and every other function exactly one.
      const std::size_t want = n == "poly" ? 2 : 1;
      if (e->args.size() != want) {
        i_ = at;
        fail(n + "() takes " + (want == 2 ? "a variable and a degree" : "one argument"));
      }
      if (n == "poly") {
        const Expr& k = *e->args[1];
        // The degree must be a literal whole number from 1 to 19: poly(x, 1 + 1) parses to a
        // binary node and fails.
        if (k.kind != Expr::number || k.value != std::floor(k.value) || k.value < 1 ||
            k.value > 19) {
          i_ = at;
          fail("poly(x, K) takes a whole degree K from 1 to 19");
        }
      }
      for (std::size_t a = 0; a < e->args.size(); ++a)
        if (n != "I" && n != "factor" && contains_call(*e->args[a], {"poly", "scale", "factor"})) {
          i_ = at;
          fail(n + "() of poly, scale or factor is not supported");
        }
      return e;
    }
    // A plain name must be one of the columns passed to read_terms.
    if (std::find(columns_.begin(), columns_.end(), n) == columns_.end()) {
      i_ = at;
      fail(quoted(n) + " is not a column");
    }
    auto e = std::make_shared<Expr>();
    e->kind = Expr::name;
    e->text = n;
    return e;
  }

  static bool contains_call(const Expr& e, std::initializer_list<const char*> fs) {
    if (e.kind == Expr::call)
      for (const char* f : fs)
        if (e.text == f) return true;
    for (const auto& a : e.args)
      if (contains_call(*a, fs)) return true;
    return false;
  }

  const std::string& s_;
  const std::vector<std::string>& columns_;
  Terms& out_;
  std::size_t i_ = 0;
  // True while inside a function's parentheses, where arithmetic operators parse.
  bool in_call_ = false;
  // Names read on the left of '~', excluded from '.'.
  std::set<std::string> lhs_names_;
};

}  // namespace

std::vector<std::string> Terms::labels() const {
  std::vector<std::string> out;
  for (const Term& t : terms) out.push_back(t.label);
  return out;
}

Terms read_terms(const std::string& formula, const std::vector<std::string>& columns) {
  Terms t;
  t.formula = formula;
  Reader(formula, columns, t).read();
  return t;
}

// ---------------------------------------------------------------- the matrix

namespace {

// A variable's values over every row: numbers (one or more columns, named
// by suffixes) or a factor.
struct Values {
  std::vector<std::vector<double>> cols;  // numbers
  std::vector<std::string> suffixes;      // per column ("" for a vector)
  bool factor = false;
  // Indexes into levels.
  std::vector<int32_t> codes;             // factor: per row, -1 where missing
  std::vector<std::string> levels;        // factor: per code
  // Filled only by factor() of numbers; when non-empty, model_matrix sorts the levels by these
  // values instead of their text.
  std::vector<double> level_values;       // factor of numbers: per code
};

// Computes variables over all rows_ before any row is chosen, so scale's mean and sd, poly's basis
// and factor()'s levels come from every row, including rows the subset or a missing value drops
// later.
class Evaluator {
 public:
  Evaluator(const std::string& formula, const std::vector<FormulaColumn>& data, std::size_t rows)
      : formula_(formula), data_(data), rows_(rows) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw InputError("formula " + quoted(formula_, 200) + ": " + what);
  }

  // A linear search by name; an unknown name fails.
  const FormulaColumn& column(const std::string& name) const {
    for (const FormulaColumn& c : data_)
      if (c.name == name) return c;
    fail(quoted(name) + " is not a column");
  }

  Values variable(const Expr& e, const std::string& label) {
    Values v;
    if (e.kind == Expr::name) {
      const FormulaColumn& c = column(e.text);
      // A column with codes is a factor, and its codes and level texts are copied.
      if (c.codes) {
        v.factor = true;
        v.codes.assign(c.codes, c.codes + rows_);
        v.levels.assign(c.levels, c.levels + c.level_count);
        return v;
      }
    }
    if (e.kind == Expr::call && e.text == "factor") {
      const Expr& a = *e.args[0];
      // factor() of a column that is already a factor is that column.
      if (a.kind == Expr::name && column(a.text).codes) return variable(a, label);
      const std::vector<double> x = arith(a);
      v.factor = true;
      std::vector<double> distinct;
      // With x = 3, 1, 3, NaN: distinct is 1, 3, the levels are "1" and "3", and the codes are 1,
      // 0, 1, -1; lower_bound finds each value exactly, since every one is in distinct.
      for (double d : x)
        if (!std::isnan(d)) distinct.push_back(d);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      for (double d : distinct) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        v.levels.push_back(buf);
      }
      v.level_values = distinct;
      v.codes.resize(rows_);
      for (std::size_t r = 0; r < rows_; ++r)
        v.codes[r] = std::isnan(x[r]) ? -1
                                      : static_cast<int32_t>(
                                            std::lower_bound(distinct.begin(), distinct.end(),
                                                             x[r]) -
                                            distinct.begin());
      return v;
    }
    if (e.kind == Expr::call && e.text == "poly") {
      poly(arith(*e.args[0]), static_cast<int>(e.args[1]->value), label, v);
      return v;
    }
    if (e.kind == Expr::call && e.text == "scale") {
      std::vector<double> x = arith(*e.args[0]);
      // Mean and sample sd (n − 1) over the non-missing rows; missing rows stay NaN after the
      // shift. With x = 1, 2, 3 the mean is 2, sd is 1 and the result is −1, 0, 1.
      double sum = 0, n = 0;
      for (double d : x)
        if (!std::isnan(d)) sum += d, ++n;
      const double mean = sum / n;
      double ss = 0;
      for (double d : x)
        if (!std::isnan(d)) ss += (d - mean) * (d - mean);
      const double sd = std::sqrt(ss / (n - 1));
      for (double& d : x) d = (d - mean) / sd;
      v.cols.push_back(std::move(x));
      v.suffixes.push_back("");
      return v;
    }
    v.cols.push_back(arith(e));
    v.suffixes.push_back("");
    return v;
  }

  // Orthogonal polynomials of degree 1..k over x, as R's poly(x, k): the
  // three-term recurrence of R's predict.poly with the centring and norms
  // of the fit, each column scaled to unit length.
  void poly(const std::vector<double>& x, int k, const std::string& label, Values& v) {
    // A NaN in any row fails, even in a row the subset drops.
    for (double d : x)
      if (std::isnan(d)) fail(label + ": missing values are not allowed in poly, as in R");
    std::vector<double> distinct(x);
    std::sort(distinct.begin(), distinct.end());
    // More distinct values than the degree are needed: three distinct values allow degree 2 at
    // most.
    if (static_cast<int>(std::unique(distinct.begin(), distinct.end()) - distinct.begin()) <= k)
      fail(label + ": the degree must be less than the number of distinct values");
    const std::size_t n = x.size();
    double mean = 0;
    for (double d : x) mean += d;
    mean /= static_cast<double>(n);
    std::vector<double> xc(n);
    for (std::size_t r = 0; r < n; ++r) xc[r] = x[r] - mean;
    std::vector<double> prev(n, 0.0), cur(n, 1.0);
    double norm_prev = 1, norm_cur = static_cast<double>(n);
    double alpha = 0;  // sum(xc * cur^2) / norm_cur, with cur = 1: 0
    for (double d : xc) alpha += d;
    alpha /= norm_cur;
    // The recurrence is next = (xc − alpha)·cur − (norm_cur / norm_prev)·prev, and each column is
    // next scaled to unit length. With x = 1, 2, 3 and k = 1: xc = −1, 0, 1, alpha 0, norm 2,
    // giving the column −0.707, 0, 0.707 named with suffix "1".
    for (int j = 1; j <= k; ++j) {
      std::vector<double> next(n);
      for (std::size_t r = 0; r < n; ++r)
        next[r] = (xc[r] - alpha) * cur[r] - (norm_cur / norm_prev) * prev[r];
      double norm_next = 0, xs = 0;
      for (std::size_t r = 0; r < n; ++r) {
        norm_next += next[r] * next[r];
        xs += xc[r] * next[r] * next[r];
      }
      // alpha and the norms come from the unscaled polynomial, as the recurrence needs.
      alpha = xs / norm_next;
      std::vector<double> col(n);
      const double scale = std::sqrt(norm_next);
      for (std::size_t r = 0; r < n; ++r) col[r] = next[r] / scale;
      v.cols.push_back(std::move(col));
      v.suffixes.push_back(std::to_string(j));
      prev = std::move(cur);
      cur = std::move(next);
      norm_prev = norm_cur;
      norm_cur = norm_next;
    }
  }

  std::vector<double> arith(const Expr& e) {
    switch (e.kind) {
      // A number is repeated over every row.
      case Expr::number: return std::vector<double>(rows_, e.value);
      case Expr::name: {
        const FormulaColumn& c = column(e.text);
        // A factor column has no numbers, so it cannot enter arithmetic.
        if (!c.numbers)
          fail(quoted(e.text) + " holds text (a factor); arithmetic and functions need numbers");
        return std::vector<double>(c.numbers, c.numbers + rows_);
      }
      case Expr::paren: return arith(*e.args[0]);
      case Expr::negate: {
        std::vector<double> a = arith(*e.args[0]);
        for (double& d : a) d = -d;
        return a;
      }
      case Expr::binary: {
        std::vector<double> a = arith(*e.args[0]);
        const std::vector<double> b = arith(*e.args[1]);
        for (std::size_t r = 0; r < rows_; ++r) switch (e.op) {
            case '+': a[r] = a[r] + b[r]; break;
            case '-': a[r] = a[r] - b[r]; break;
            case '*': a[r] = a[r] * b[r]; break;
            // Division by zero gives ±inf, or NaN for 0/0; model_matrix drops rows with NaN and
            // fails on an infinite value in a used row.
            case '/': a[r] = a[r] / b[r]; break;
            // An exponent of exactly 2 squares by multiplication; any other exponent goes to pow.
            case '^': a[r] = b[r] == 2 ? a[r] * a[r] : std::pow(a[r], b[r]); break;
          }
        return a;
      }
      case Expr::call: break;
    }
    // These calls give several columns or levels, so they cannot be operands of arithmetic.
    if (e.text == "factor" || e.text == "poly" || e.text == "scale")
      fail(deparse(e) + " inside arithmetic is not supported");
    std::vector<double> a = arith(*e.args[0]);
    for (double& d : a) {
      if (e.text == "log") d = std::log(d);
      else if (e.text == "log2") d = std::log2(d);
      else if (e.text == "log10") d = std::log10(d);
      else if (e.text == "exp") d = std::exp(d);
      else if (e.text == "sqrt") d = std::sqrt(d);
      else if (e.text == "abs") d = std::fabs(d);
    }
    return a;
  }

 private:
  const std::string& formula_;
  const std::vector<FormulaColumn>& data_;
  std::size_t rows_;
};

}  // namespace

// Builds every model-matrix column besides the intercept, with its name and its term, over all
// rows, and marks the rows used; throws InputError when the count passes max_columns.
ModelMatrix model_matrix(const Terms& terms, const std::vector<FormulaColumn>& data,
                         std::size_t rows, const std::vector<int32_t>& keep,
                         std::size_t max_columns) {
  Evaluator ev(terms.formula, data, rows);
  // An empty keep keeps every row.
  if (!keep.empty() && keep.size() != rows)
    throw std::logic_error("formula: the subset's flags do not match the rows");
  std::vector<Values> vars;
  for (const Terms::Variable& v : terms.variables) vars.push_back(ev.variable(*v.expr, v.label));

  ModelMatrix m;
  m.response = terms.variables[0].label;
  // The response must be a single numeric column: a factor or poly(...) is rejected.
  if (vars[0].factor || vars[0].cols.size() != 1)
    ev.fail("the response " + m.response + " must be numbers");
  m.y = vars[0].cols[0];

  // The rows used: kept, with every variable present (R's model frame
  // holds every variable, also one whose terms were removed).
  m.used.assign(rows, 1);
  for (std::size_t r = 0; r < rows; ++r) {
    // A row is used when keep keeps it and every variable is present, including a variable whose
    // terms were removed.
    int32_t u = keep.empty() ? 1 : keep[r] != 0;
    for (const Values& v : vars) {
      if (v.factor) u = u && v.codes[r] >= 0;
      for (const auto& c : v.cols) u = u && !std::isnan(c[r]);
    }
    m.used[r] = u;
    m.cases_used += u;
  }
  // Reports the row as a 1-based number.
  for (std::size_t k = 0; k < vars.size(); ++k)
    for (const auto& c : vars[k].cols)
      for (std::size_t r = 0; r < rows; ++r)
        if (m.used[r] && !std::isfinite(c[r]))
          ev.fail(terms.variables[k].label + " is infinite in row " + std::to_string(r + 1));

  // Factors: the levels of the rows used, sorted.
  std::vector<std::vector<int32_t>> order(vars.size());  // per factor: its used codes, sorted
  for (std::size_t k = 0; k < vars.size(); ++k) {
    Values& v = vars[k];
    if (!v.factor) continue;
    std::vector<bool> seen(v.levels.size(), false);
    for (std::size_t r = 0; r < rows; ++r)
      if (m.used[r]) seen[v.codes[r]] = true;
    for (std::size_t l = 0; l < seen.size(); ++l)
      if (seen[l]) order[k].push_back(static_cast<int32_t>(l));
    // Data-column factors sort by text and factor() of numbers by value; the first level in order
    // is the reference.
    std::sort(order[k].begin(), order[k].end(), [&](int32_t a, int32_t b) {
      return v.level_values.empty() ? v.levels[a] < v.levels[b]
                                    : v.level_values[a] < v.level_values[b];
    });
  }

  // Per term, per variable: the columns it contributes (names, and how to
  // compute them).
  struct Part {
    int var;
    int index;  // numbers: the column; factor: the level's code
  };
  struct Block {
    std::vector<std::vector<Part>> parts;  // per variable of the term
    std::size_t count = 1;
  };
  std::vector<Block> blocks;
  std::size_t total = 0;
  for (const Terms::Term& t : terms.terms) {
    Block b;
    for (std::size_t i = 0; i < t.variables.size(); ++i) {
      const int var = t.variables[i];
      const Values& v = vars[var];
      std::vector<Part> ps;
      if (v.factor) {
        // With contrasts, the first level in order gets no column; without them, every level gets
        // one.
        if (t.contrasts[i] && order[var].size() < 2)
          ev.fail("the factor " + terms.variables[var].label + " has " +
                  (order[var].empty() ? "no level" : "one level") + " over the cases used");
        for (std::size_t l = t.contrasts[i] ? 1 : 0; l < order[var].size(); ++l)
          ps.push_back({var, order[var][l]});
      } else {
        // A numeric variable gives one part per column: poly(x, 3) gives 3.
        for (std::size_t c = 0; c < v.cols.size(); ++c) ps.push_back({var, static_cast<int>(c)});
      }
      // The term's column count is the product: a coded with all 3 levels, times b with 2 levels
      // by contrasts, gives 3 × 1 = 3.
      b.count *= ps.size();
      b.parts.push_back(std::move(ps));
    }
    total += b.count;
    blocks.push_back(std::move(b));
  }
  // The count is checked before any column is computed.
  if (total > max_columns) {
    std::string list;
    for (std::size_t k = 0; k < blocks.size(); ++k)
      list += (k ? ", " : "") + terms.terms[k].label + " " + std::to_string(blocks[k].count);
    ev.fail(std::to_string(total) + " model-matrix columns besides the intercept, more than " +
            std::to_string(max_columns) + " (" + list + ")");
  }

  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    // at is a mixed-radix counter over the parts, the first variable advancing fastest: a:b gives
    // a1:b2, a2:b2, a3:b2, then a1:b3 when b has another level.
    std::vector<std::size_t> at(b.parts.size(), 0);  // the first variable varies fastest
    for (std::size_t c = 0; c < b.count; ++c) {
      std::string name;
      std::vector<double> col(rows, 1.0);
      for (std::size_t i = 0; i < b.parts.size(); ++i) {
        const Part& p = b.parts[i][at[i]];
        const Values& v = vars[p.var];
        const std::string& label = terms.variables[p.var].label;
        // Names join label and level or suffix with no separator: factor g at level x gives "gx",
        // and poly(x, 2) gives "poly(x, 2)1" and "poly(x, 2)2".
        name += (i ? ":" : "") + label +
                (v.factor ? v.levels[p.index] : v.suffixes[p.index]);
        for (std::size_t r = 0; r < rows; ++r) {
          if (v.factor)
            col[r] *= v.codes[r] < 0 ? std::numeric_limits<double>::quiet_NaN() : v.codes[r] == p.index ? 1.0 : 0.0;
          else
            col[r] *= v.cols[p.index][r];
        }
      }
      m.names.push_back(std::move(name));
      // m.term gives, for each column, the index of its term in terms.terms.
      m.term.push_back(static_cast<int>(k));
      m.columns.push_back(std::move(col));
      for (std::size_t i = 0; i < at.size(); ++i) {
        if (++at[i] < b.parts[i].size()) break;
        at[i] = 0;
      }
    }
  }
  return m;
}

}  // namespace regfit_engine
