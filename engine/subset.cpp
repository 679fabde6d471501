#include "subset.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "csv.h"
#include "dataset.h"
#include "table.h"

namespace regfit_engine {

namespace {

enum class Op { eq, ne, lt, le, gt, ge };

// A parsed expression: a tree of nodes.
struct Node {
  enum Kind { or_, and_, not_, compare, missing } kind;
  std::unique_ptr<Node> a, b;
  std::string name;
  Op op = Op::eq;
  double value = 0;
};

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  std::unique_ptr<Node> parse() {
    auto n = expr();
    skip();
    if (i_ != s_.size()) fail("unexpected " + quoted(s_.substr(i_, 10)));
    return n;
  }
  std::vector<std::string> names;  // every column named, in order

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError("--subset: " + what + " at character " + std::to_string(i_ + 1) + " of " +
                     quoted(s_, 200));
  }
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  static bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }
  // The keyword w, whole, in any case.
  bool keyword(const char* w) {
    skip();
    std::size_t n = 0;
    while (w[n]) ++n;
    if (s_.size() - i_ < n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(s_[i_ + k])) != w[k]) return false;
    if (i_ + n < s_.size() && word_char(s_[i_ + n])) return false;
    i_ += n;
    return true;
  }
  bool symbol(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  std::unique_ptr<Node> join(Node::Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }
  std::unique_ptr<Node> expr() {
    auto n = conj();
    while (keyword("or")) n = join(Node::or_, std::move(n), conj());
    return n;
  }
  std::unique_ptr<Node> conj() {
    auto n = unary();
    while (keyword("and")) n = join(Node::and_, std::move(n), unary());
    return n;
  }
  std::unique_ptr<Node> unary() {
    if (keyword("not")) return join(Node::not_, unary(), nullptr);
    if (symbol('(')) {
      auto n = expr();
      if (!symbol(')')) fail("a \")\" expected");
      return n;
    }
    const std::size_t at = i_;
    if (keyword("missing")) {
      if (symbol('(')) {
        auto n = std::make_unique<Node>();
        n->kind = Node::missing;
        n->name = name();
        if (!symbol(')')) fail("a \")\" expected");
        return n;
      }
      i_ = at;  // a column named missing
    }
    auto n = std::make_unique<Node>();
    n->kind = Node::compare;
    n->name = name();
    skip();
    static const std::pair<const char*, Op> ops[] = {{"==", Op::eq}, {"!=", Op::ne}, {"<=", Op::le},
                                                     {">=", Op::ge}, {"=", Op::eq},  {"<", Op::lt},
                                                     {">", Op::gt}};
    bool found = false;
    for (const auto& [text, op] : ops)
      if (s_.compare(i_, std::char_traits<char>::length(text), text) == 0) {
        i_ += std::char_traits<char>::length(text);
        n->op = op;
        found = true;
        break;
      }
    if (!found) fail("a comparison (==, !=, <, <=, >, >=) expected");
    skip();
    std::size_t end = i_;
    while (end < s_.size() && (word_char(s_[end]) || s_[end] == '-' || s_[end] == '+')) ++end;
    float f;
    double d;
    if (end == i_ || parse_cell(s_.substr(i_, end - i_), '.', f, d) != CellKind::number)
      fail("a number expected");
    n->value = d;
    i_ = end;
    return n;
  }
  std::string name() {
    skip();
    std::string out;
    if (symbol('"')) {
      for (;;) {
        if (i_ >= s_.size()) fail("a closing quote expected");
        if (s_[i_] == '"') {
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
            out += '"';
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        out += s_[i_++];
      }
    } else {
      if (i_ >= s_.size() || !word_char(s_[i_]) || std::isdigit(static_cast<unsigned char>(s_[i_])))
        fail("a column name expected");
      while (i_ < s_.size() && word_char(s_[i_])) out += s_[i_++];
    }
    out = to_utf8(out);
    names.push_back(out);
    return out;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

bool eval(const Node& n, const std::map<std::string, double>& v) {
  switch (n.kind) {
    case Node::or_: return eval(*n.a, v) || eval(*n.b, v);
    case Node::and_: return eval(*n.a, v) && eval(*n.b, v);
    case Node::not_: return !eval(*n.a, v);
    case Node::missing: return std::isnan(v.at(n.name));
    case Node::compare: break;
  }
  const double x = v.at(n.name);
  if (std::isnan(x)) return false;
  switch (n.op) {
    case Op::eq: return x == n.value;
    case Op::ne: return x != n.value;
    case Op::lt: return x < n.value;
    case Op::le: return x <= n.value;
    case Op::gt: return x > n.value;
    case Op::ge: return x >= n.value;
  }
  return false;
}

}  // namespace

std::vector<int32_t> subset_flags(const Table& table, const std::string& expr) {
  Parser parser(expr);
  const std::unique_ptr<Node> tree = parser.parse();

  // The columns named, by the table's name rule.
  const std::vector<std::string>& header = table.names();
  std::map<std::string, std::size_t> where;
  std::vector<bool> keep(header.size(), false);
  for (const std::string& n : parser.names) {
    const std::size_t i = n.empty() ? Table::npos : table.find(n, "--subset");
    if (i == Table::npos || (i == 0 && table.labelled()))
      throw InputError("--subset: " + quoted(n) + " is not a column of " + table.shown());
    where[n] = i;
    keep[i] = true;
  }
  CsvReader csv(table.data(), table.shown(), table.sep(), table.data_line());
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  std::vector<int32_t> flags;
  std::map<std::string, double> values;
  while (csv.next(fields, keep, count, line)) {
    if (count != header.size()) throw InputError(field_count_error(table, line, count));
    for (const auto& [n, i] : where) {
      float f;
      double d = std::numeric_limits<double>::quiet_NaN();
      const CellKind kind = parse_cell(fields[i].text, table.decimal(), f, d);
      if (kind == CellKind::missing) d = std::numeric_limits<double>::quiet_NaN();
      else if (kind != CellKind::number)
        throw InputError(table.cell(fields[i].line, i) + ": " + quoted(fields[i].text) +
                         " is not a number, which --subset compares");
      values[n] = d;
    }
    flags.push_back(eval(*tree, values) ? 1 : 0);
  }
  return flags;
}

}  // namespace regfit_engine
