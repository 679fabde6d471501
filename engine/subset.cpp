/*
 * Picks the cases of a table that satisfy an R-like logical expression of column tests, such as x
 * > 3 & group %in% c("a", "b") | missing(y). Parser turns the text once into a Parsed: the
 * distinct column names, the tests with their constants, and the tests and operators in postfix
 * order. flags then asks a SubsetData for each named column, as floats or as level codes, fits
 * each test to that column as a comparison or a sorted lookup list, and evaluates the postfix
 * nodes over blocks of cases in three-valued logic. A case is kept only when the result is true;
 * false and NA both drop it. CsvColumns is the SubsetData that reads the columns from a table's
 * rows.
 */
#include "subset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "csv.h"
#include "dataset.h"

namespace regfit_engine {

namespace {

// R's three truth values, ordered so that "and" is the smaller of two and
// "or" the larger, and "not" is 2 - x.
constexpr uint8_t F = 0, NA = 1, T = 2;

// Parser::test's turned[] indexes by these enumerators to swap lt with gt and le with ge, so the
// order must stay as it is.
enum class Op : uint8_t { eq, ne, lt, le, gt, ge };

// A constant of a test: a number (rounded to float and to double), a
// level in quotes (its text in Parsed::texts), or NA in a %in% list.
struct Item {
  enum Kind : uint8_t { number, level, na } kind = number;
  float value = 0;
  // Numeric columns compare against value; text columns look up number_key(exact), so x == 2 finds
  // a level written "2.0".
  double exact = 0;
  uint32_t text = 0;
};

// A test of one column; its constants are items [first, first + count).
struct Test {
  // A compare test has one item, an in test any number (possibly none), and an is_na test none.
  enum Kind : uint8_t { compare, in, is_na } kind = compare;
  Op op = Op::eq;
  uint32_t column = 0;  // into columns()
  uint32_t first = 0, count = 0;
};

// A node in postfix order: a test (index into tests), or an operator on
// the one or two values before it.
struct Node {
  enum Kind : uint8_t { test, not_, and_, or_ } kind;
  uint32_t index = 0;  // of a test
};

// The key under which a level or an item is compared: its value when it
// reads as a number, else its text.
std::string number_key(double d) {
  if (d == 0) d = 0;  // -0 is 0
  // The key is a 0x01 byte and then the double's 8 raw bytes, so any two texts that read as the
  // same double share one key.
  char bits[sizeof d];
  std::memcpy(bits, &d, sizeof d);
  return std::string("\x01", 1) + std::string(bits, sizeof bits);
}
// Reads with a point as the decimal mark whatever the file uses; text that parse_cell does not
// call a number is its own key.
std::string level_key(std::string_view text) {
  float f;
  double d;
  if (parse_cell(text, '.', f, d) == CellKind::number) return number_key(d);
  return std::string(text);
}

}  // namespace

// columns holds each name once, in order of first use; Test::column, Test::first, Item::text and
// Node::index are indexes into the other vectors.
struct SubsetExpression::Parsed {
  std::vector<Column> columns;
  std::vector<Test> tests;
  std::vector<Item> items;
  std::vector<std::string> texts;
  std::vector<Node> nodes;
  std::size_t depth = 0;  // the evaluation stack's largest size
};

namespace {

// Writes straight into a Parsed. s_ is held by reference, so the string must outlive the parser;
// i_ is the cursor and index_ maps a name to its slot in columns.
class Parser {
 public:
  Parser(const std::string& s, SubsetExpression::Parsed& out) : s_(s), out_(out) {}

  // Shunting-yard: operands go straight to the output, operators wait on
  // ops until one of lower precedence (or a closing parenthesis) comes.
  void parse() {
    struct Pending {
      char op;  // '(' , '!', '&', '|'
      std::size_t at;
    };
    std::vector<Pending> ops;
    // Counts the values the evaluator would hold at this point: a test adds one, "&" and "|" take
    // two and leave one, and "!" changes nothing.
    std::size_t depth = 0;
    auto emit = [&](char op) {
      switch (op) {
        case '!': out_.nodes.push_back({Node::not_, 0}); break;
        case '&': out_.nodes.push_back({Node::and_, 0}), --depth; break;
        case '|': out_.nodes.push_back({Node::or_, 0}), --depth; break;
      }
    };
    // "(" ranks 0, so no binary operator pops an operator from before an open parenthesis.
    auto prec = [](char op) { return op == '!' ? 3 : op == '&' ? 2 : op == '|' ? 1 : 0; };
    for (;;) {
      // An operand.
      if (keyword("not") || (peek('!') && !peek("!=") && ++i_)) {
        ops.push_back({'!', i_});
        continue;
      }
      if (symbol('(')) {
        ops.push_back({'(', i_ - 1});
        continue;
      }
      test();
      depth_ = std::max(depth_, ++depth);
      // Closing parentheses, then a binary operator or the end.
      for (;;) {
        // Each ")" emits the operators back to its "(". With none open, the cursor steps back so
        // the error points at the ")".
        if (!symbol(')')) break;
        while (!ops.empty() && ops.back().op != '(') emit(ops.back().op), ops.pop_back();
        if (ops.empty()) {
          --i_;
          fail("unexpected \")\"");
        }
        ops.pop_back();
      }
      char op = 0;
      // "&&" is tried before "&" so a doubled symbol is taken whole.
      if (symbol("&&") || symbol('&') || keyword("and")) op = '&';
      else if (symbol("||") || symbol('|') || keyword("or")) op = '|';
      if (!op) break;
      while (!ops.empty() && prec(ops.back().op) >= prec(op)) emit(ops.back().op), ops.pop_back();
      ops.push_back({op, i_});
    }
    // The loop ends at the first token that is neither a test nor a binary operator; anything left
    // must be only spaces.
    skip();
    if (i_ != s_.size()) fail("unexpected " + quoted(s_.substr(i_, 10)));
    while (!ops.empty()) {
      // An open parenthesis still on the stack had no ")".
      if (ops.back().op == '(') fail("a \")\" expected");
      emit(ops.back().op);
      ops.pop_back();
    }
    out_.depth = depth_;
  }

 private:
  // The position is 1-based and quotes the whole expression, cut to 200 characters.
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
    const std::size_t n = std::strlen(w);
    if (s_.size() - i_ < n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(s_[i_ + k])) != w[k]) return false;
    if (i_ + n < s_.size() && word_char(s_[i_ + n])) return false;
    i_ += n;
    return true;
  }
  bool peek(const char* w) {
    skip();
    return s_.compare(i_, std::strlen(w), w) == 0;
  }
  bool peek(char c) {
    skip();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool symbol(const char* w) {
    if (!peek(w)) return false;
    i_ += std::strlen(w);
    return true;
  }
  bool symbol(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  // True for a digit, or for "+", "-" or "." followed by a digit or a point: "-3", ".5" and "+.5"
  // count, "-x" does not.
  bool number_ahead() {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    const char d = i_ + 1 < s_.size() ? s_[i_ + 1] : 0;
    auto digit = [](char x) { return std::isdigit(static_cast<unsigned char>(x)) != 0; };
    return digit(c) || ((c == '-' || c == '+' || c == '.') && (digit(d) || d == '.'));
  }

  // Three forms: missing(x) or is.na(x), number op name, and name followed by a comparison or %in%
  // c(...).
  void test() {
    Test t;
    const std::size_t at = i_;
    for (const char* w : {"missing", "is.na"})
      if (keyword(w)) {
        if (symbol('(')) {
          t.kind = Test::is_na;
          t.column = name(false);
          if (!symbol(')')) fail("a \")\" expected");
          return add(std::move(t));
        }
        // "missing" or "is.na" not followed by "(" is read again from the start as a column name.
        i_ = at;  // a column named so
      }
    if (number_ahead()) {
      // number op name: the comparison turned round.
      item(number(), t);
      t.op = op();
      static const Op turned[] = {Op::eq, Op::ne, Op::gt, Op::ge, Op::lt, Op::le};
      t.op = turned[static_cast<int>(t.op)];
      // Only ordering comparisons require the column to hold numbers; == and != can match a number
      // or a level.
      t.column = name(t.op != Op::eq && t.op != Op::ne);
      return add(std::move(t));
    }
    const uint32_t column = name(false);
    if (symbol("%in%")) {
      t.kind = Test::in;
      t.column = column;
      if (!keyword("c") || !symbol('(')) fail("c(...) expected");
      if (!symbol(')')) {
        do {
          if (keyword("na")) {
            Item na;
            na.kind = Item::na;
            item(na, t);
          } else if (peek('"') || peek('\'')) {
            item(level(), t);
          } else if (number_ahead()) {
            item(number(), t);
          } else {
            fail("a number, a level in quotes or NA expected");
          }
        } while (symbol(','));
        if (!symbol(')')) fail("a \",\" or \")\" expected");
      }
      return add(std::move(t));
    }
    t.op = op();
    t.column = column;
    if (t.op == Op::eq || t.op == Op::ne) {
      if (peek('"') || peek('\'')) item(level(), t);
      else if (number_ahead()) item(number(), t);
      else fail("a number or a level in quotes expected");
    } else {
      if (!number_ahead()) fail("a number expected");
      item(number(), t);
      out_.columns[column].numbers = true;
    }
    add(std::move(t));
  }

  // A test's items are appended while that test alone is being parsed, so they lie contiguous from
  // first.
  void item(const Item& it, Test& t) {
    if (t.count == 0) t.first = static_cast<uint32_t>(out_.items.size());
    out_.items.push_back(it);
    ++t.count;
  }

  void add(Test t) {
    out_.nodes.push_back({Node::test, static_cast<uint32_t>(out_.tests.size())});
    out_.tests.push_back(std::move(t));
  }

  Op op() {
    skip();
    static const std::pair<const char*, Op> ops[] = {{"==", Op::eq}, {"!=", Op::ne}, {"<=", Op::le},
                                                     {">=", Op::ge}, {"=", Op::eq},  {"<", Op::lt},
                                                     {">", Op::gt}};
    for (const auto& [text, op] : ops)
      if (symbol(text)) return op;
    fail("a comparison (==, !=, <, <=, >, >=) or %in% expected");
  }

  // The token runs over letters, digits, "_", ".", "+" and "-", so an exponent such as 1e-5 stays
  // whole; parse_cell must then accept all of it.
  Item number() {
    skip();
    std::size_t end = i_;
    while (end < s_.size() && (word_char(s_[end]) || s_[end] == '-' || s_[end] == '+')) ++end;
    Item it;
    if (end == i_ ||
        parse_cell(std::string_view(s_).substr(i_, end - i_), '.', it.value, it.exact) !=
            CellKind::number)
      fail("a number expected");
    // Items must not carry -0, so they key the same as 0.
    if (it.exact == 0) it.exact = 0;  // -0 is 0
    i_ = end;
    return it;
  }

  // Text in quote q; a doubled quote stands for one.
  std::string quoted_text(char q) {
    std::string out;
    for (++i_;;) {
      if (i_ >= s_.size()) fail("a closing quote expected");
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          i_ += 2;
          continue;
        }
        ++i_;
        return to_utf8(out);
      }
      out += s_[i_++];
    }
  }

  Item level() {
    Item it;
    it.kind = Item::level;
    it.text = static_cast<uint32_t>(out_.texts.size());
    out_.texts.push_back(quoted_text(s_[i_]));
    return it;
  }

  // A column name; its index into columns.
  uint32_t name(bool numbers) {
    skip();
    std::string n;
    if (peek('"') || peek('`')) {
      n = quoted_text(s_[i_]);
    } else {
      if (i_ >= s_.size() || !word_char(s_[i_]) || std::isdigit(static_cast<unsigned char>(s_[i_])))
        fail("a column name expected");
      const std::size_t start = i_;
      while (i_ < s_.size() && word_char(s_[i_])) ++i_;
      n = to_utf8(s_.substr(start, i_ - start));
    }
    auto [it, fresh] = index_.emplace(n, static_cast<uint32_t>(out_.columns.size()));
    if (fresh) out_.columns.push_back({n, false});
    if (numbers) out_.columns[it->second].numbers = true;
    return it->second;
  }

  const std::string& s_;
  SubsetExpression::Parsed& out_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  std::unordered_map<std::string, uint32_t> index_;
};

// A test made ready for one data set's columns: a comparison of numbers,
// or a lookup of numbers or level groups in a sorted list (values
// [first, first + count) of Lists).
struct Ready {
  const float* x = nullptr;       // numbers
  const int32_t* code = nullptr;  // text
  float value = 0;
  uint32_t column = 0;
  uint32_t first = 0, count = 0;
  Test::Kind kind = Test::compare;
  Op op = Op::eq;
  // The truth value given to a missing cell: NaN in a numeric column, a negative code in a text
  // column.
  uint8_t if_missing = NA;
  bool negate = false;  // "!=" of a level
};

// Each Ready test owns its own sorted range in one of these, so std::binary_search can run on it.
struct Lists {
  std::vector<float> values;
  std::vector<int32_t> groups;
};

// A text column's levels grouped by key (levels equal as numbers fall in
// one group), for looking items up.
struct TextIndex {
  std::unordered_map<std::string, int32_t> group;
  std::vector<int32_t> group_of;  // per level
};

}  // namespace

// Parses at once, so a malformed expression throws InputError here, before any data is read.
SubsetExpression::SubsetExpression(const std::string& text) : p_(std::make_unique<Parsed>()) {
  Parser(text, *p_).parse();
}
SubsetExpression::~SubsetExpression() = default;
SubsetExpression::SubsetExpression(SubsetExpression&&) noexcept = default;
SubsetExpression& SubsetExpression::operator=(SubsetExpression&&) noexcept = default;

const std::vector<SubsetExpression::Column>& SubsetExpression::columns() const {
  return p_->columns;
}

std::vector<int32_t> SubsetExpression::flags(SubsetData& data) const {
  const Parsed& p = *p_;
  std::vector<SubsetColumn> cols;
  std::vector<TextIndex> index(p.columns.size());
  // For a text column each level is mapped to a group by level_key: levels "1", "1.0" and "a"
  // become groups 0, 0 and 1.
  for (std::size_t c = 0; c < p.columns.size(); ++c) {
    cols.push_back(data.column(p.columns[c].name, p.columns[c].numbers));
    const SubsetColumn& col = cols.back();
    if (!col.numbers && !col.codes) throw std::logic_error("--subset: a column without cells");
    if (col.numbers) continue;
    TextIndex& ix = index[c];
    ix.group_of.resize(col.level_count);
    for (std::size_t l = 0; l < col.level_count; ++l)
      ix.group_of[l] = ix.group
                           .emplace(level_key(col.levels[l]), static_cast<int32_t>(ix.group.size()))
                           .first->second;
  }

  std::vector<Ready> ready(p.tests.size());
  Lists lists;
  for (std::size_t k = 0; k < p.tests.size(); ++k) {
    const Test& t = p.tests[k];
    const SubsetColumn& col = cols[t.column];
    Ready& r = ready[k];
    r.kind = t.kind;
    r.op = t.op;
    r.column = t.column;
    r.x = col.numbers;
    r.code = col.codes;
    if (t.kind == Test::is_na) continue;
    const Item* items = p.items.data() + t.first;
    if (col.numbers) {
      // Numbers: a level in quotes compares by its value; one that is no
      // number matches no value.
      if (t.kind == Test::compare) {
        const Item& it = items[0];
        r.value = it.value;
        double d;
        if (it.kind == Item::number ||
            parse_cell(p.texts[it.text], '.', r.value, d) == CellKind::number)
          continue;
        r.kind = Test::in;
        r.negate = t.op == Op::ne;
      } else {
        // %in% leaves a missing value F, as R's %in% does, unless the list holds NA.
        r.if_missing = F;
      }
      r.first = static_cast<uint32_t>(lists.values.size());
      for (uint32_t i = 0; i < t.count; ++i) {
        float f = items[i].value;
        double d;
        if (items[i].kind == Item::na) r.if_missing = T;
        else if (items[i].kind == Item::number ||
                 parse_cell(p.texts[items[i].text], '.', f, d) == CellKind::number)
          lists.values.push_back(f);
      }
      r.count = static_cast<uint32_t>(lists.values.size() - r.first);
      // Sorted for std::binary_search; duplicate items do no harm.
      std::sort(lists.values.begin() + r.first, lists.values.end());
      continue;
    }
    if (t.kind == Test::compare && t.op != Op::eq && t.op != Op::ne)
      throw std::logic_error("--subset: an ordering comparison of text");
    const TextIndex& ix = index[t.column];
    // == and != of text leave a missing level NA; %in% makes it F unless NA is listed.
    r.negate = t.kind == Test::compare && t.op == Op::ne;
    r.if_missing = t.kind == Test::in ? F : NA;
    r.kind = Test::in;
    r.first = static_cast<uint32_t>(lists.groups.size());
    for (uint32_t i = 0; i < t.count; ++i) {
      const Item& it = items[i];
      if (it.kind == Item::na) {
        r.if_missing = T;
        continue;
      }
      const auto g = ix.group.find(it.kind == Item::number ? number_key(it.exact)
                                                           : level_key(p.texts[it.text]));
      // Items that match no level of the column drop out, so the test can only be false for them.
      if (g != ix.group.end()) lists.groups.push_back(g->second);
    }
    r.count = static_cast<uint32_t>(lists.groups.size() - r.first);
    std::sort(lists.groups.begin() + r.first, lists.groups.end());
  }

  const int64_t n = data.cases();
  std::vector<int32_t> flags(static_cast<std::size_t>(n));
  // Cases in blocks: a block's values for each node on the stack, the
  // stack as deep as the expression needs and the block small enough that
  // the two stay within a few MB.
  const std::size_t depth = std::max<std::size_t>(p.depth, 1);
  // Block size: 4 MiB divided by the depth, held between 16 and 1024. It is 1024 cases up to a
  // depth of 4096; at depth 8192 it is 512.
  const std::size_t block = std::clamp<std::size_t>((std::size_t(1) << 22) / depth, 16, 1024);
  std::vector<uint8_t> stack(depth * block);
  for (int64_t first = 0; first < n; first += static_cast<int64_t>(block)) {
    const std::size_t m = static_cast<std::size_t>(std::min<int64_t>(n - first, block));
    std::size_t top = 0;  // values on the stack
    // Nodes are in postfix order; stack slot k holds the k-th pending value for every case of the
    // block.
    for (const Node& node : p.nodes) {
      if (node.kind == Node::not_) {
        uint8_t* a = &stack[(top - 1) * block];
        // T - a swaps F (0) and T (2) and leaves NA (1) as it is.
        for (std::size_t i = 0; i < m; ++i) a[i] = static_cast<uint8_t>(T - a[i]);
        continue;
      }
      if (node.kind != Node::test) {
        uint8_t* a = &stack[(top - 2) * block];
        const uint8_t* b = &stack[(top - 1) * block];
        if (node.kind == Node::and_)
          for (std::size_t i = 0; i < m; ++i) a[i] = std::min(a[i], b[i]);
        else
          for (std::size_t i = 0; i < m; ++i) a[i] = std::max(a[i], b[i]);
        --top;
        continue;
      }
      const Ready& r = ready[node.index];
      uint8_t* out = &stack[top++ * block];
      const float* x = r.x ? r.x + first : nullptr;
      const int32_t* code = r.code ? r.code + first : nullptr;
      if (r.kind == Test::is_na) {
        for (std::size_t i = 0; i < m; ++i) out[i] = (x ? std::isnan(x[i]) : code[i] < 0) ? T : F;
      } else if (x && r.kind == Test::compare) {
        const float v = r.value;
        auto run = [&](auto holds) {
          for (std::size_t i = 0; i < m; ++i)
            out[i] = std::isnan(x[i]) ? NA : holds(x[i]) ? T : F;
        };
        switch (r.op) {
          case Op::eq: run([v](float a) { return a == v; }); break;
          case Op::ne: run([v](float a) { return a != v; }); break;
          case Op::lt: run([v](float a) { return a < v; }); break;
          case Op::le: run([v](float a) { return a <= v; }); break;
          case Op::gt: run([v](float a) { return a > v; }); break;
          case Op::ge: run([v](float a) { return a >= v; }); break;
        }
      } else if (x) {
        const float* v = lists.values.data() + r.first;
        for (std::size_t i = 0; i < m; ++i)
          out[i] = std::isnan(x[i])                                ? r.if_missing
                   : std::binary_search(v, v + r.count, x[i]) != r.negate ? T
                                                                          : F;
      } else {
        const int32_t* g = lists.groups.data() + r.first;
        const int32_t* group_of = index[r.column].group_of.data();
        for (std::size_t i = 0; i < m; ++i)
          out[i] = code[i] < 0 ? r.if_missing
                   : std::binary_search(g, g + r.count, group_of[code[i]]) != r.negate ? T
                                                                                       : F;
      }
    }
    // Slot 0 holds the whole expression's value; only T keeps a case, stored as 1.
    for (std::size_t i = 0; i < m; ++i) flags[first + i] = stack[i] == T;
  }
  return flags;
}

namespace {

// The expression's columns read from a table's rows: numbers where the
// file holds numbers, else levels.
class CsvColumns : public SubsetData {
 public:
  CsvColumns(const Table& table, const std::vector<SubsetExpression::Column>& wanted)
      : table_(table) {
    // Names pick columns by the table's rule, as --x's do.
    for (const auto& w : wanted) {
      // Names are matched by the table's own rule; an empty name and the label column are refused.
      const std::size_t at = w.name.empty() ? Table::npos : table.find(w.name, "--subset");
      if (at == Table::npos || (at == 0 && table.labelled()))
        throw InputError("--subset: " + quoted(w.name) + " is not a column of " + table.shown());
      Col c;
      c.at = at;
      c.name = w.name;
      c.numbers = w.numbers;
      cols_.push_back(std::move(c));
    }
    // The first pass reads every column as numbers; a second pass runs only if some column turned
    // out to hold text.
    read(false);
    bool text = false;
    for (const Col& c : cols_) text = text || c.text;
    if (text) read(true);
  }

  int64_t cases() const override { return cases_; }

  // Looks the column up by name; the bool argument is not used, as the numbers-or-text choice was
  // made while reading.
  SubsetColumn column(const std::string& name, bool) override {
    for (Col& c : cols_)
      if (c.name == name) {
        SubsetColumn v;
        if (c.text) {
          v.codes = c.codes.data();
          v.levels = c.levels.data();
          v.level_count = c.levels.size();
        } else {
          v.numbers = c.values.data();
        }
        return v;
      }
    throw std::logic_error("--subset: a column not asked for");
  }

 private:
  struct Col {
    std::size_t at = 0;
    std::string name;
    bool numbers = false;  // must hold numbers
    bool text = false;     // holds text: read as levels
    std::vector<float> values;
    std::vector<int32_t> codes;
    std::vector<std::string> levels;
    std::unordered_map<std::string, int32_t> code_of;
  };

  // The data rows: numbers first; with levels, a second pass reads the
  // columns that hold text as levels.
  void read(bool levels) {
    const std::vector<std::string>& header = table_.names();
    CsvReader csv(table_.data(), table_.shown(), table_.sep(), table_.data_line());
    std::vector<Field> fields;
    std::size_t count = 0;
    int64_t line = 0;
    std::vector<bool> keep(header.size(), false);
    for (const Col& c : cols_) keep[c.at] = !levels || c.text;
    cases_ = 0;
    std::size_t released = 0;
    while (csv.next(fields, keep, count, line)) {
      if (count != header.size()) throw InputError(field_count_error(table_, line, count));
      ++cases_;
      // Rows read for good give their bytes back, a few MiB at a time.
      if ((csv.position() - released) >> 23) {
        table_.release(released, csv.position());
        released = csv.position();
      }
      for (Col& c : cols_) {
        // The first pass handles columns not yet known to be text, the second only text columns; a
        // column that turns text mid-way is skipped for the rest of the first pass.
        if (levels != c.text) continue;
        float f = std::numeric_limits<float>::quiet_NaN();
        double d;
        const CellKind kind = parse_cell(fields[c.at].text, table_.decimal(), f, d);
        if (levels) {
          // A missing cell gets code -1, which is what is_na and if_missing test for.
          if (kind == CellKind::missing) {
            c.codes.push_back(-1);
            continue;
          }
          const std::string text = to_utf8(fields[c.at].text);
          // Levels are coded in order of first appearance, and equal texts share one code.
          const auto [it, fresh] = c.code_of.emplace(text, static_cast<int32_t>(c.levels.size()));
          if (fresh) c.levels.push_back(text);
          c.codes.push_back(it->second);
          continue;
        }
        if (kind == CellKind::missing) f = std::numeric_limits<float>::quiet_NaN();
        else if (kind != CellKind::number) {
          // A column that an ordering comparison needs as numbers fails on its first cell that is
          // neither a number nor missing.
          if (c.numbers)
            throw InputError(table_.cell(fields[c.at].line, c.at) + ": " +
                             quoted(fields[c.at].text) + " is not a number, which --subset compares");
          c.text = true;
          c.values = std::vector<float>();
          continue;
        }
        if (!c.text) c.values.push_back(f);
      }
    }
  }

  const Table& table_;
  std::vector<Col> cols_;
  int64_t cases_ = 0;
};

}  // namespace

// Parses the expression, reads only the columns it names, and returns one flag per data row of the
// table.
std::vector<int32_t> subset_flags(const Table& table, const std::string& expr) {
  const SubsetExpression e(expr);
  CsvColumns columns(table, e.columns());
  return e.flags(columns);
}

std::vector<int32_t> subset_flags(std::string_view bytes, const std::string& file, char sep,
                                  char decimal, const std::string& expr) {
  const SubsetExpression e(expr);  // a malformed expression first
  const Table table(bytes, file, sep, decimal);
  CsvColumns columns(table, e.columns());
  return e.flags(columns);
}

}  // namespace regfit_engine
