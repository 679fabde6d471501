// --subset: which cases of a file take part, by an expression on its
// columns.  The grammar (keywords in any case):
//   expr    := and ("or" and)*
//   and     := unary ("and" unary)*
//   unary   := "not" unary | "(" expr ")" | test
//   test    := name op number | "missing(" name ")"
//   op      := "==" | "=" | "!=" | "<" | "<=" | ">" | ">="
//   name    := letters, digits, "_" and "." (not starting with a digit), or
//              any text in double quotes ("" for a quote)
// A comparison with a missing value is false; missing(name) tests for one.
#ifndef REGFIT_ENGINE_SUBSET_H
#define REGFIT_ENGINE_SUBSET_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"

namespace regfit_engine {

// Per data row of the file (in the order the data set holds its cases):
// 1 to keep, 0 to leave out.  Names pick columns by the table's name
// rule.  Throws InputError for a malformed expression (naming the
// position), an unknown column or a non-number in a compared column.
std::vector<int32_t> subset_flags(const Table& table, const std::string& expr);

}  // namespace regfit_engine

#endif
