// The named whole calls: one table that every suite runs.  The library's
// own tests check each call's expected words and its written positions
// (test_whole_calls.cpp), the reference test compares each with the
// reference model on every vector path, the hardening tests make each on
// exact-size blocks, and the golden vectors record each for the Windows
// builds.  A case added here shows in all of them.
//
// Plain C++ without GoogleTest (the vector generator uses it).
#ifndef REGFIT_TESTS_CASES_H
#define REGFIT_TESTS_CASES_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "call.h"

namespace regfit_test {

// A result word and the bits it must hold.
struct Expect {
  int word;
  uint32_t bits;
};

struct NamedCall {
  std::string name;  // a test name: letters and digits
  Problem call;
  std::vector<Expect> expect;    // words with exact bits
  bool every_written_nan = false;  // every written word is the one NaN

  friend void PrintTo(const NamedCall& c, std::ostream* os) { *os << c.name; }
};

// The typical call: y on x1 and x2 over four cases.
Problem typical_call();

// Five cases of three candidate variables, every flag 1.
Problem five_by_three();

// The table, built once.
const std::vector<NamedCall>& whole_calls();

// The call of the table named name; a name the table lacks stops the
// program, saying which.
const NamedCall& whole_call(const std::string& name);

}  // namespace regfit_test

#endif
