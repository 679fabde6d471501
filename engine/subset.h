// --subset: which cases of a file take part, by an expression on its
// columns, written with R's operators or with words.  The grammar
// (keywords in any case):
//   expr    := and (("or" | "|" | "||") and)*
//   and     := unary (("and" | "&" | "&&") unary)*
//   unary   := ("not" | "!") unary | "(" expr ")" | test
//   test    := name op value | number op name
//            | name "%in%" "c(" [item ("," item)*] ")"
//            | ("missing" | "is.na") "(" name ")"
//   op      := "==" | "=" | "!=" | "<" | "<=" | ">" | ">="
//   value   := number, or after "==" and "!=" a level in quotes
//   item    := number | a level in quotes | "NA"
//   name    := letters, digits, "_" and "." (not starting with a digit), or
//              any text in double quotes ("" for a quote) or in backquotes
//   level   := text in double or single quotes (a doubled quote for one)
// Each test is TRUE, FALSE or NA, as in R: a comparison with a missing
// value is NA; "%in%", "missing" and "is.na" are never NA ("%in%" holds for
// a missing value when its list holds NA).  not NA is NA; NA and FALSE is
// FALSE; NA or TRUE is TRUE; "&&" and "||" are "&" and "|" case by case.
// A case is kept when its expression is TRUE: NA drops it, as R's
// `subset =` does.
//
// A number is compared with a column's values as the fit sees them: both
// rounded to float.  A column of text is compared with "==", "!=" and
// "%in%" only: a level matches its own text, and a level that reads as a
// number also matches a number or a quoted text of the same value ("1.0"
// matches 1 and "1").  The ordering comparisons need a column of numbers.
//
// Nesting has no limit but the expression's length: the parser and the
// evaluation keep their state in explicit stacks, never in recursion, and
// need memory in proportion to the expression.
#ifndef REGFIT_ENGINE_SUBSET_H
#define REGFIT_ENGINE_SUBSET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"

namespace regfit_engine {

// One column as an expression reads it: numbers, or text coded as levels.
// The arrays hold one element per case and belong to the SubsetData that
// gave the view.
struct SubsetColumn {
  const float* numbers = nullptr;        // NaN where missing
  const int32_t* codes = nullptr;        // text: the case's level, -1 where missing
  const std::string* levels = nullptr;   // text: the level of each code
  std::size_t level_count = 0;
};

// Where an expression finds its columns: the file's reader today, a table
// of typed columns tomorrow.
class SubsetData {
 public:
  virtual ~SubsetData() = default;
  virtual int64_t cases() const = 0;
  // The column `name` (UTF-8, as the expression spells it), valid while
  // this object lives.  With numbers, every cell is a number or missing.
  // Throws InputError for an unknown name or, with numbers, for a cell of
  // text (naming the cell).
  virtual SubsetColumn column(const std::string& name, bool numbers) = 0;
};

// An expression parsed once into a compact array of nodes in postfix order.
class SubsetExpression {
 public:
  // Throws InputError for a malformed expression, naming the character
  // where it fails.
  explicit SubsetExpression(const std::string& text);
  ~SubsetExpression();
  SubsetExpression(SubsetExpression&&) noexcept;
  SubsetExpression& operator=(SubsetExpression&&) noexcept;

  // The columns the expression names, in order of first use; numbers: some
  // test needs numbers (an ordering comparison).
  struct Column {
    std::string name;
    bool numbers = false;
  };
  const std::vector<Column>& columns() const;

  // Per case of data: 1 to keep (the expression is TRUE), 0 to leave out.
  std::vector<int32_t> flags(SubsetData& data) const;

  struct Parsed;

 private:
  std::unique_ptr<Parsed> p_;
};

// The expression over the cases of a table: per data row of the file
// (in the order the data set holds its cases), 1 to keep, 0 to leave out.
// A name selects the column it spells exactly, else the one column it
// matches with blanks trimmed, by the table's rule, as --x does.  A column that holds text
// outside the ordering comparisons is read as levels.  Throws InputError
// for a malformed expression, an unknown column or a text cell that an
// ordering comparison meets.
std::vector<int32_t> subset_flags(const Table& table, const std::string& expr);
// The same for a file's bytes in the dialect given (0: detected).
std::vector<int32_t> subset_flags(std::string_view bytes, const std::string& file, char sep,
                                  char decimal, const std::string& expr);

}  // namespace regfit_engine

#endif
