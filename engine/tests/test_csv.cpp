// Tests of the engine's CSV reading: the parsing of one cell (bit for bit),
// files that were once misread, bad input, and the reading of big files in
// pieces on several threads, which must give what one thread gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "bits.h"
#include "csv.h"
#include "dataset.h"

namespace {

using namespace regfit_engine;
using regfit_test::bits;
using regfit_test::hex;

// ---------------------------------------------------------------- cells

struct NumberCase {
  const char* text;
  char decimal;
  CellKind kind;
  uint32_t want = 0;  // the float's bits, for numbers
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

// Each cell is rounded once to the nearest float (ties to even), as the
// decimal text says, whatever route the parser takes.
TEST_P(Numbers, RoundOnceToTheNearestFloat) {
  const NumberCase& c = GetParam();
  float v = 12.5f;
  double d = 12.5;
  const CellKind kind = parse_cell(c.text, c.decimal, v, d);
  ASSERT_EQ(static_cast<int>(kind), static_cast<int>(c.kind));
  if (kind == CellKind::number) {
    EXPECT_EQ(hex(bits(v)), hex(c.want));
  }
}

// 2^-150, halfway between zero and the smallest subnormal; 1 + 2^-24 and
// 1 + 3 * 2^-24, halfway between floats; the overflow threshold, halfway
// between the largest float and 2^128.  A text just past a midpoint rounds
// to the double on the midpoint, from which (float) would round to even.
#define HALF_SUBNORMAL \
  "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625"
INSTANTIATE_TEST_SUITE_P(
    Cells, Numbers,
    ::testing::Values(
        NumberCase{"1.5", '.', CellKind::number, 0x3FC00000u},
        NumberCase{"1,5", ',', CellKind::number, 0x3FC00000u},
        NumberCase{"+1.5", '.', CellKind::number, 0x3FC00000u},
        NumberCase{"-0,1", ',', CellKind::number, 0xBDCCCCCDu},
        NumberCase{"2.385e3", '.', CellKind::number, 0x45151000u},
        NumberCase{".5", '.', CellKind::number, 0x3F000000u},
        NumberCase{"1.", '.', CellKind::number, 0x3F800000u},
        NumberCase{"1E-5", '.', CellKind::number, 0x3727C5ACu},
        NumberCase{"-0", '.', CellKind::number, 0x80000000u},
        // subnormals and underflow
        NumberCase{"1e-45", '.', CellKind::number, 0x00000001u},
        NumberCase{"-1,1754942e-38", ',', CellKind::number, 0x807FFFFFu},
        NumberCase{"7e-46", '.', CellKind::number, 0x00000000u},
        NumberCase{HALF_SUBNORMAL "e-46", '.', CellKind::number, 0x00000000u},
        NumberCase{HALF_SUBNORMAL "0001e-46", '.', CellKind::number, 0x00000001u},
        NumberCase{"-" HALF_SUBNORMAL "0001e-46", '.', CellKind::number, 0x80000001u},
        NumberCase{"1e-400", '.', CellKind::number, 0x00000000u},
        NumberCase{"-1e-400", '.', CellKind::number, 0x80000000u},
        // halfway between normal floats
        NumberCase{"1.000000059604644775390625", '.', CellKind::number, 0x3F800000u},
        NumberCase{"1,0000000596046447753906250000001", ',', CellKind::number, 0x3F800001u},
        NumberCase{"1.0000000596046447753906249999999", '.', CellKind::number, 0x3F800000u},
        NumberCase{"1.000000178813934326171875", '.', CellKind::number, 0x3F800002u},
        // the largest float and overflow
        NumberCase{"3.4028235e38", '.', CellKind::number, 0x7F7FFFFFu},
        NumberCase{"340282356779733661637539395458142568447.9", '.', CellKind::number,
                   0x7F7FFFFFu},
        NumberCase{"340282356779733661637539395458142568448", '.', CellKind::out_of_range},
        NumberCase{"-3,5e38", ',', CellKind::out_of_range},
        NumberCase{"1e400", '.', CellKind::out_of_range},
        NumberCase{"inf", '.', CellKind::out_of_range},
        NumberCase{"-Infinity", '.', CellKind::out_of_range},
        // missing values and text
        NumberCase{"", '.', CellKind::missing}, NumberCase{"NA", '.', CellKind::missing},
        NumberCase{"nan", ',', CellKind::missing},
        NumberCase{"1,5", '.', CellKind::not_a_number},
        NumberCase{"1.5", ',', CellKind::not_a_number},
        NumberCase{"0x10", '.', CellKind::not_a_number},
        NumberCase{"+-1", '.', CellKind::not_a_number},
        NumberCase{"1e", '.', CellKind::not_a_number},
        NumberCase{"1-2", '.', CellKind::not_a_number},
        NumberCase{"#N/A", '.', CellKind::not_a_number}));

// The double of every number is the nearest double too.
TEST(Cells, TheDoubleIsTheNearestDouble) {
  float v;
  double d;
  ASSERT_EQ(parse_cell("0.1", '.', v, d), CellKind::number);
  EXPECT_EQ(hex(bits(d)), hex(bits(0.1)));
  ASSERT_EQ(parse_cell("2,385", ',', v, d), CellKind::number);
  EXPECT_EQ(hex(bits(d)), hex(bits(2.385)));
}

// ---------------------------------------------------------------- files

Dataset load(const std::string& csv, Selection sel = {}) { return load_dataset(csv, "f.csv", sel); }

std::string error_of(const std::string& csv, Selection sel = {}) {
  try {
    load(csv, sel);
  } catch (const InputError& e) {
    return e.what();
  }
  return "(no error)";
}

std::vector<std::string> xs(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// A first row that would read as data in this dialect is no header.
TEST(Misread, FirstRowOfDataIsNoHeader) {
  struct Case {
    const char* csv;
    char decimal;
  };
  for (const Case& c : {Case{"1,5;2;3\n4;5;6\n", 0}, Case{"1,5\t2\t3\n4\t5\t6\n", ','},
                        Case{"Inf,2\n1,2\n", 0}, Case{"#N/A,2\n1,2\n", 0},
                        Case{"\"1.5\",NA,-3e4\n1,2,3\n", 0}}) {
    Selection sel;
    sel.decimal = c.decimal;
    EXPECT_EQ(error_of(c.csv, sel),
              "f.csv, line 1: no header row: the first row holds numbers or missing values, "
              "not variable names")
        << c.csv;
  }
  // Names that merely hold digits are names.
  EXPECT_EQ(load("y;2010;x\n1,5;2;3\n4;5;6,25\n").names, xs({"y", "2010", "x"}));
}

// Every name as the JSON spells it selects its own column.
TEST(Misread, NamesSelectExactlyTheirColumn) {
  const std::string csv = "y,\"x \",x,\"a,b\",a,b\n1,2,3,4,5,6\n2,3,5,7,11,13\n3,1,4,1,5,9\n";
  struct Case {
    std::vector<std::string> x;
    std::vector<std::string> names;  // empty: an error
    const char* error;
  };
  const Case cases[] = {
      {{"x "}, {"y", "x "}, ""},
      {{"x"}, {"y", "x"}, ""},
      {{"a,b"}, {"y", "a,b"}, ""},
      {{"a", "b"}, {"y", "a", "b"}, ""},
      {{"x,a", "a,b"}, {"y", "x", "a", "a,b"}, ""},
      {{" x"}, {}, "f.csv: --x names \" x\", which matches both \"x \" and \"x\""},
      {{"a ,b"}, {"y", "a", "b"}, ""},
      {{"a,,b"}, {}, "f.csv: --x: empty name in \"a,,b\""},
      {{"x,z"}, {}, "f.csv: --x names \"z\", which is not a column"},
  };
  for (const Case& c : cases) {
    Selection sel;
    sel.x = c.x;
    if (c.names.empty()) {
      EXPECT_EQ(error_of(csv, sel).rfind(c.error, 0), 0u) << error_of(csv, sel);
    } else {
      EXPECT_EQ(load(csv, sel).names, c.names) << c.x[0];
    }
  }
  // A trimmed name is taken when it is the only one that fits.
  Selection sel;
  sel.y = " y ";
  sel.x = xs({"b "});
  EXPECT_EQ(load(csv, sel).names, xs({"y", "b"}));
}

std::string utf16(const std::string& ascii, bool little_endian) {
  std::string s = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    const char hi = c == '\x01' ? '\x20' : '\0';  // \x01 stands for U+20AC, the euro sign
    const char lo = c == '\x01' ? '\xAC' : c;
    s += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return s;
}

// A spreadsheet's "Unicode text" is UTF-16 with a byte order mark.
TEST(Misread, Utf16IsDecoded) {
  const std::string text = "y\tx\x01\r\n1,5\t2\r\n2,25\t3,5\r\n3\t4\r\n";
  for (bool le : {true, false}) {
    Selection sel;
    sel.decimal = ',';
    const Dataset ds = load(utf16(text, le), sel);
    EXPECT_EQ(ds.names, xs({"y", "x\xE2\x82\xAC"}));
    ASSERT_EQ(ds.cases_read, 3);
    EXPECT_EQ(ds.values[0][1], 2.25f);
    EXPECT_EQ(ds.values[1][1], 3.5f);
    EXPECT_EQ(ds.line[2], 4);
  }
  EXPECT_EQ(error_of(std::string("\xFF\xFEy\0,\0x", 7)),
            "f.csv: the file is UTF-16 text with an odd byte at byte 6");
  EXPECT_EQ(error_of(std::string("\xFF\xFE\0\0y\0\0\0", 8)).rfind("f.csv: the file is UTF-32", 0),
            0u);
  EXPECT_EQ(error_of(std::string("y,x\n1,\0\n", 8)),
            "f.csv, line 2, column 2: NUL byte: the file is not text (or is UTF-16 or UTF-32 "
            "without a byte order mark)");
}

// Control characters of C1 are shown escaped, wherever they come from.
TEST(Misread, C1ControlsAreEscaped) {
  EXPECT_EQ(printable("a\xC2\x85" "b\xC2\x9B"), "a\\u0085b\\u009B");
  EXPECT_EQ(printable("caf\xC3\xA9 \x85\x01"), "caf\xC3\xA9 \\x85\\x01");
  // Windows-1252 0x81 is undefined and stays U+0081.
  EXPECT_EQ(error_of("y,x\x81\n1,2\n", [] {
              Selection s;
              s.x = xs({"z"});
              return s;
            }()),
            "f.csv: --x names \"z\", which is not a column (columns: y, x\\u0081)");
}

// The 1,024-byte limit counts a name as the JSON spells it, in UTF-8.
TEST(Misread, NameLimitCountsUtf8) {
  const std::string name(600, '\xE9');  // Windows-1252 e-acute: 600 bytes, 1,200 in UTF-8
  EXPECT_EQ(error_of("y," + name + "\n1,2\n"),
            "f.csv, line 1, column 2: column name longer than 1024 bytes in UTF-8");
  EXPECT_EQ(error_of(",y,x\n" + name + ",1,2\n"),
            "f.csv, line 2, column 1: case label longer than 1024 bytes in UTF-8");
  EXPECT_EQ(load("y," + std::string(512, '\xE9') + "\n1,2\n").names[1].size(), 1024u);
}

// The dialect comes from the first record; a UTF-8 mark is no part of a name.
TEST(Misread, DialectFromTheFirstRecord) {
  const Dataset ds = load("\xEF\xBB\xBF\n  \r\ny;x;z\n1,5;2;3\n2;4,5;6\n");
  EXPECT_EQ(ds.sep, ';');
  EXPECT_EQ(ds.decimal, ',');
  EXPECT_EQ(ds.names, xs({"y", "x", "z"}));
  EXPECT_EQ(ds.values[1][1], 4.5f);
  EXPECT_EQ(load("\xEF\xBB\xBFoutput,input\n1,2\n").names[0], "output");
}

// Bad input: each gets its own error, at its line and column.
TEST(BadInput, ClearErrorsAtTheirPlace) {
  struct Case {
    std::string csv;
    const char* error;
  };
  const Case cases[] = {
      {"y,x\n1,2\n\"3,4\n", "f.csv, line 3, column 1: quoted field without its closing quote"},
      {"y,x\n1,2\n3,4,5\n", "f.csv, line 3: 3 fields, but the header has 2 columns"},
      {"y,x\n1,\"2\"x\n", "f.csv, line 2, column 2: text after the closing quote of a quoted field"},
      {"y,x\n1,2\n3," + std::string((1 << 20) + 1, '7') + "\n",
       "f.csv, line 3, column 2: field longer than 1048576 bytes"},
      {"y,x\n1,2\n3" + std::string(1000000, ',') + "\n",
       "f.csv, line 3: 1000001 fields, but the header has 2 columns"},
      {"y,x\n1,2\n3,abc\n",
       "f.csv, line 3, column 2 (x): \"abc\" is not a number nor a missing value (empty, NA, "
       "NaN); numbers use a decimal point here (see --decimal)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.csv), c.error) << c.csv.substr(0, 40);
}

// No limit of the reader's own on the cases.
TEST(Capacity, ManyCasesAreRead) {
  std::string csv = "y,x\n";
  for (int c = 0; c < 70000; ++c) csv += std::to_string(c % 97) + ".5," + std::to_string(c) + "\n";
  const Dataset ds = load(csv);
  ASSERT_EQ(ds.cases_read, 70000);
  EXPECT_EQ(ds.values[1][69999], 69999.0f);
  EXPECT_EQ(ds.line[69999], 70001);
}

// ---------------------------------------------------------------- pieces

// A file built to break the cutting: quoted labels holding line feeds, CRLF
// and bare CR, doubled quotes, blank lines, missing values, blanks around
// fields.  `fault` puts one fault in row `at`.
std::string tricky_file(uint32_t seed, int rows, const std::string& fault, int at) {
  std::string s = ",\"y\",x1,\" x2\"\r\n";
  for (int r = 0; r < rows; ++r) {
    seed = seed * 1664525u + 1013904223u;
    const unsigned k = seed >> 24;
    std::string label = "r" + std::to_string(r);
    if (k % 3 == 0) {
      label = "\"line\nfeed " + label + "\"";
    } else if (k % 5 == 1) {
      label = "\"cr\r\nlf \"\"" + label + "\"\"\"";
    } else if (k % 7 == 2) {
      label = "  \"  " + label + "\r\"  ";
    }
    std::string row = label + "," + std::to_string(k) + "." + std::to_string(seed & 0xFF) + "," +
                      (k % 11 == 3 ? "NA" : std::to_string((seed >> 8) & 0xFFF) + "e-2") + ", " +
                      std::to_string(r) + " ";
    if (r == at) row = fault;
    s += row + (k % 4 == 0 ? "\r\n" : k % 13 == 5 ? "\r" : "\n");
    if (k % 9 == 4) s += "  \n";
  }
  return s;
}

void expect_same(const Dataset& a, const Dataset& b, const std::string& what) {
  ASSERT_EQ(a.cases_read, b.cases_read) << what;
  EXPECT_EQ(a.cases_used, b.cases_used) << what;
  EXPECT_EQ(a.names, b.names) << what;
  EXPECT_EQ(a.use_case, b.use_case) << what;
  EXPECT_EQ(a.line, b.line) << what;
  EXPECT_EQ(a.labels, b.labels) << what;
  ASSERT_EQ(a.values.size(), b.values.size());
  for (std::size_t v = 0; v < a.values.size(); ++v) {
    EXPECT_EQ(hex(bits(a.rounding[v])), hex(bits(b.rounding[v]))) << what;
    for (int64_t c = 0; c < a.cases_read; ++c)
      ASSERT_EQ(hex(bits(a.values[v][c])), hex(bits(b.values[v][c])))
          << what << ", column " << v << ", case " << c;
  }
}

// Pieces read side by side give the numbers, the lines and the first error
// that one thread gives, wherever the cuts fall.
TEST(Pieces, ThreadsGiveWhatOneThreadGives) {
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"", ""},                             // no fault
      {"ragged", "r,1,2"},                  // a row one field short
      {"text", "r,1,x,3"},                  // not a number
      {"open quote", "\"r,1,2,3\n,4,5,6"},  // a quote that never closes
      {"nul", std::string("r,1,\0,3", 7)},
      {"after quote", "r,\"1\"2,3,4"},
  };
  for (const auto& [name, fault] : faults) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      for (int at : {5, 77, 140}) {
        const std::string csv = tricky_file(seed, 150, fault, fault.empty() ? -1 : at);
        Selection one;
        one.exact = true;
        std::string want_error;
        Dataset want;
        try {
          want = load(csv, one);
        } catch (const InputError& e) {
          want_error = e.what();
        }
        if (fault.empty()) {
          EXPECT_EQ(want_error, "");
        } else {
          EXPECT_NE(want_error, "") << name;
        }
        for (unsigned threads : {2u, 3u, 8u}) {
          for (std::size_t piece : {16u, 57u, 300u}) {
            Selection many = one;
            many.threads = threads;
            many.piece_bytes = piece;
            const std::string what = name + ", seed " + std::to_string(seed) + ", row " +
                                     std::to_string(at) + ", " + std::to_string(threads) +
                                     " threads, pieces of " + std::to_string(piece);
            try {
              const Dataset got = load(csv, many);
              EXPECT_EQ(want_error, "") << what;
              if (want_error.empty()) expect_same(want, got, what);
            } catch (const InputError& e) {
              EXPECT_EQ(e.what(), want_error) << what;
            }
          }
        }
        if (fault.empty()) break;
      }
    }
  }
}

// Progress reaches the total, and every byte of the rows is given back once.
TEST(Pieces, ProgressAndBytesGivenBack) {
  std::string csv = "y,x\n";
  for (int c = 0; c < 200000; ++c) csv += std::to_string(c % 89) + ".25," + std::to_string(c) + "\n";
  for (unsigned threads : {1u, 4u}) {
    Selection sel;
    sel.threads = threads;
    sel.piece_bytes = 100000;
    std::size_t last = 0, total = 0;
    sel.progress = [&](std::size_t done, std::size_t all) {
      EXPECT_LE(done, all);
      last = done;
      total = all;
    };
    std::vector<char> given(csv.size(), 0);
    std::mutex m;
    sel.done_with = [&](std::size_t b, std::size_t e) {
      std::lock_guard<std::mutex> lock(m);
      for (std::size_t i = b; i < e; ++i) ++given[i];
    };
    const Dataset ds = load(csv, sel);
    EXPECT_EQ(ds.cases_read, 200000);
    EXPECT_EQ(last, csv.size() - 4);
    EXPECT_EQ(total, csv.size() - 4);
    // Counted once, then read once: twice each, never before the rows.
    EXPECT_EQ(given[0], 0);
    for (std::size_t i = 4; i < csv.size(); ++i) ASSERT_EQ(given[i], 2) << threads << " threads, byte " << i;
  }
}

}  // namespace
