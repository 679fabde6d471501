// Files as the engine reads them, end to end: the forms CSV files come in,
// the choice of columns, numbers at the edges of the float range, the
// library's capacity, every error with its file, line and column, legacy
// encodings, and the column names a front end offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "regfit.h"
#include "support.h"

namespace {

using namespace engine_test;

// The complete cases of fixtures/missing.csv over y, x1, x2, x3 (the note
// column is not analysed, so its empty cells leave no case out).
const std::vector<std::vector<float>> MISSING_COMPLETE = {
    {12.375f, 15.0625f, 16.4375f, 23.875f, 20.125f, 25.3125f, 14.6875f},
    {3.25f, 4.5f, 5.625f, 8.125f, 6.25f, 9.375f, 4.125f},
    {104.5f, 98.25f, 103.875f, 95.625f, 100.375f, 96.5f, 105.25f},
    {0.8125f, 0.9375f, 0.59375f, 0.90625f, 0.78125f, 0.96875f, 0.65625f},
};

TEST(MissingValues, CasesLeftOutMatchDirectCallOnCompleteCases) {
  Options opt;
  opt.sel.x = {"x1", "x2", "x3"};
  const Report rep = report(fixture("missing.csv"), "missing.csv", opt);
  EXPECT_TRUE(rep.r.warnings.empty());
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("cases_read"), 12);
  EXPECT_EQ(j.at("cases_used"), 7);
  expect_results(j, direct_call(MISSING_COMPLETE));
}

// ---------------------------------------------------------------- CSV forms

// One small data set (y, x1, x2) written in the ways CSV files come; each
// must give the results of the plain floats.
const std::vector<std::vector<float>> SMALL = {
    {2.5f, 4.75f, 3.125f, 6.5f, 5.25f, 7.875f},
    {1.25f, 2.5f, 1.875f, 3.75f, 3.0f, 4.625f},
    {0.5f, -1.5f, 2.25f, 0.0f, 1.125f, -0.625f},
};

struct FormCase {
  const char* name;
  std::string content;
  std::vector<std::string> names;
  char sep = 0, decimal = 0;  // as chosen; 0: detected
  std::string format = ",.";  // separator and decimal mark the JSON reports
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class CsvForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(CsvForms, GiveTheResultsOfTheSameFloats) {
  const FormCase& c = GetParam();
  Options opt;
  opt.sel.sep = c.sep;
  opt.sel.decimal = c.decimal;
  const std::string file = std::string(c.name) + ".csv";
  const Report rep = report(c.content, file, opt);
  EXPECT_TRUE(rep.r.warnings.empty());
  ASSERT_FALSE(rep.json.empty());
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("separator").get<std::string>() + j.at("decimal").get<std::string>(), c.format);
  EXPECT_EQ(j.at("dependent"), c.names[0]);
  EXPECT_EQ(j.at("independent"), json({c.names[1], c.names[2]}));
  EXPECT_EQ(j.at("cases_read"), 6);
  EXPECT_EQ(j.at("cases_used"), 6);
  expect_results(j, direct_call(SMALL));
  // The names offered for the selection are the names the report uses.
  EXPECT_EQ(regfit_engine::column_names(c.content, file, opt.sel), c.names);
}

const std::string SMALL_ROWS[6] = {"2.5,1.25,0.5",  "4.75,2.5,-1.5",  "3.125,1.875,2.25",
                                   "6.5,3.75,0",    "5.25,3,1.125",   "7.875,4.625,-0.625"};

// The rows with another separator and decimal mark, and a label first.
std::string small_csv(const std::string& header, const std::string& eol, char sep = ',',
                      char decimal = '.', const std::string& label = "") {
  std::string s = header + eol;
  int n = 0;
  for (const auto& r : SMALL_ROWS) {
    std::string row =
        label.empty() ? "" : "\"" + label + std::to_string(++n) + "\"" + std::string(1, sep);
    for (char c : r) row += c == ',' ? sep : c == '.' ? decimal : c;
    s += row + eol;
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, CsvForms,
    ::testing::Values(
        FormCase{"plain_lf", small_csv("y,x1,x2", "\n"), {"y", "x1", "x2"}},
        FormCase{"bom_crlf", "\xEF\xBB\xBF" + small_csv("y,x1,x2", "\r\n"), {"y", "x1", "x2"}},
        FormCase{"cr_no_final_line_end",
                 small_csv("y,x1,x2", "\r").substr(0, small_csv("y,x1,x2", "\r").size() - 1),
                 {"y", "x1", "x2"}},
        FormCase{"all_quoted",
                 "\"y\",\"x1\",\"x2\"\n\"2.5\",\"1.25\",\"0.5\"\n\"4.75\",\"2.5\",\"-1.5\"\n"
                 "\"3.125\",\"1.875\",\"2.25\"\n\"6.5\",\"3.75\",\"0\"\n\"5.25\",\"3\",\"1.125\"\n"
                 "\"7.875\",\"4.625\",\"-0.625\"\n",
                 {"y", "x1", "x2"}},
        FormCase{"blanks_and_blank_lines",
                 "\n y ,\tx1, x2\n\n2.5 , 1.25 ,0.5\n4.75,2.5,-1.5\n  \n3.125,1.875,2.25\n"
                 "6.5,3.75,0\n5.25,3,1.125\n7.875,4.625,-0.625\n\n \n",
                 {"y", "x1", "x2"}},
        FormCase{"number_spellings",
                 "y,x1,x2\n+2.5,.125e1,5E-1\n4.750,25e-1,-1.50\n3.125000,1.875,+2.25\n"
                 "65e-1,3.75,0.0e3\n5.25,3.,1.125\n7.875,4.625,-.625\n",
                 {"y", "x1", "x2"}},
        FormCase{"semicolon_decimal_comma", small_csv("y;x1;x2", "\r\n", ';', ','),
                 {"y", "x1", "x2"}, 0, 0, ";,"},
        FormCase{"semicolon_decimal_point_by_option", small_csv("y;x1;x2", "\n", ';', '.'),
                 {"y", "x1", "x2"}, 0, '.', ";."},
        FormCase{"tab", small_csv("y\tx1\tx2", "\n", '\t', '.'), {"y", "x1", "x2"}, 0, 0, "\t."},
        FormCase{"tab_decimal_comma_by_option", small_csv("y\tx1\tx2", "\n", '\t', ','),
                 {"y", "x1", "x2"}, 0, ',', "\t,"},
        // One comma in a name does not outvote the semicolons.
        FormCase{"separator_by_option", small_csv("y;x,1;x2", "\n", ';', ','),
                 {"y", "x,1", "x2"}, ';', 0, ";,"},
        // R's write.csv: an empty first header cell, row names as labels.
        FormCase{"r_row_names", small_csv("\"\",\"y\",\"x1\",\"x2\"", "\n", ',', '.', "case "),
                 {"y", "x1", "x2"}},
        FormCase{"names_with_commas_quotes_and_line_ends",
                 small_csv("\"y, total\",\"x \"\"one\"\"\",\"x\ntwo\"", "\n"),
                 {"y, total", "x \"one\"", "x\ntwo"}}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// The separator is taken from the first record, blank lines skipped as
// everywhere else: a ';' file whose first line is blank is read as one.
TEST(CsvForms, SemicolonFileWithBlankFirstLine) {
  const std::string content = "\n" + small_csv("y;x1;x2", "\n", ';', ',');
  const Report rep = report(content, "blank_first_line.csv");
  ASSERT_FALSE(rep.json.empty());
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("separator").get<std::string>() + j.at("decimal").get<std::string>(), ";,");
  expect_results(j, direct_call(SMALL));
  EXPECT_EQ(regfit_engine::column_names(content, "blank_first_line.csv", {}),
            std::vector<std::string>({"y", "x1", "x2"}));
}

// A UTF-8 byte order mark is no part of the first name: the name offered
// is the name the report shows, and choosing it selects the column.
TEST(ColumnNames, ByteOrderMarkIsNotPartOfTheFirstName) {
  const std::string content = "\xEF\xBB\xBF" + small_csv("y,x1,x2", "\r\n");
  const std::vector<std::string> names = regfit_engine::column_names(content, "bom.csv", {});
  ASSERT_EQ(names, std::vector<std::string>({"y", "x1", "x2"}));
  Options opt;
  opt.sel.y = names[1];
  opt.sel.x = std::vector<std::string>{names[0]};
  const json j = report_json(content, "bom.csv", opt);
  EXPECT_EQ(j.at("dependent"), "x1");
  EXPECT_EQ(j.at("independent"), json({"y"}));
  expect_results(j, direct_call({SMALL[1], SMALL[0]}));
}

// The names come from the header alone: a problem of the data rows or of
// the selection does not hide them; a problem of the header is the
// analysis's own error.
TEST(ColumnNames, FromTheHeaderAlone) {
  regfit_engine::Selection unknown;
  unknown.y = "no such column";
  EXPECT_EQ(regfit_engine::column_names("y,x,note\n1,2,text\n3,4,5\n", "a.csv", unknown),
            std::vector<std::string>({"y", "x", "note"}));
  EXPECT_EQ(regfit_engine::column_names(",y,x\nfirst,1,2\n", "a.csv", {}),
            std::vector<std::string>({"y", "x"}));
  for (const std::string bad : {"", "y,,x\n1,2,3\n", "1.5,2.5\n3.5,4.5\n"}) {
    std::string what;
    try {
      regfit_engine::column_names(bad, "bad.csv", {});
    } catch (const regfit_engine::InputError& e) {
      what = e.what();
    }
    EXPECT_FALSE(what.empty()) << bad;
    EXPECT_EQ(what, input_error(bad, "bad.csv")) << bad;
  }
}

// ---------------------------------------------------------------- selection

// y and x choose the columns and the order of the independent variables;
// the default x is every other column in file order.
TEST(Selection, YAndXPickColumnsInTheOrderGiven) {
  const std::string content = small_csv("y,x1,x2", "\n");
  {
    Options opt;
    opt.sel.y = "x1";
    opt.sel.x = {"x2", "y"};
    const json j = report_json(content, "select.csv", opt);
    EXPECT_EQ(j.at("dependent"), "x1");
    EXPECT_EQ(j.at("independent"), json({"x2", "y"}));
    EXPECT_EQ(j.at("partial_correlations").at("columns"), json({"x1", "x2", "y"}));
    expect_results(j, direct_call({SMALL[1], SMALL[2], SMALL[0]}));
  }
  {
    Options opt;
    opt.sel.y = "x2";
    const json j = report_json(content, "select.csv", opt);
    EXPECT_EQ(j.at("independent"), json({"y", "x1"}));
    expect_results(j, direct_call({SMALL[2], SMALL[0], SMALL[1]}));
  }
  {
    Options opt;
    opt.sel.x = {"x2"};
    const json j = report_json(content, "select.csv", opt);
    EXPECT_EQ(j.at("independent"), json({"x2"}));
    expect_results(j, direct_call({SMALL[0], SMALL[2]}));
  }
}

// ---------------------------------------------------------------- numbers

// Tiny and boundary numbers: a number too small for a float becomes zero;
// the largest decimal that rounds to the largest float is accepted.
TEST(Numbers, UnderflowBecomesZeroAndFloatMaxIsAccepted) {
  std::vector<std::vector<float>> runs = SMALL;
  runs[2][0] = 0.0f;
  runs[2][3] = -0.0f;
  expect_results(report_json("y,x1,x2\n2.5,1.25,1e-50\n4.75,2.5,-1.5\n3.125,1.875,2.25\n"
                             "6.5,3.75,-1e-60\n5.25,3,1.125\n7.875,4.625,-0.625\n",
                             "tiny.csv"),
                 direct_call(runs));
  EXPECT_EQ(input_error("y,x\n3.40282356e38,1.5\n-3.4028235e38,2.5\n1.5,3.5\n", "big.csv"), "");
}

// The library's capacity is 65536 cases and 19 independent variables: a
// file with that many is analysed.
TEST(Capacity, FullCaseCapacityIsAnalysed) {
  std::string s = "y,x\n";
  uint32_t seed = 12345;
  for (int c = 0; c < REGFIT_MAX_CASES; ++c) {
    seed = seed * 1664525u + 1013904223u;
    const int a = static_cast<int>(seed >> 20), b = static_cast<int>((seed >> 8) & 0xFFF);
    s += std::to_string(a) + "." + std::to_string(b % 10) + "," + std::to_string(b) + ".25\n";
  }
  const Report rep = report(s, "capacity.csv");
  EXPECT_TRUE(rep.r.warnings.empty());
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("cases_used"), REGFIT_MAX_CASES);
  EXPECT_TRUE(j.at("r").is_number());
}

// The engine sets no limit of its own on the cases: 70,000 rows are read
// and analysed, every case used.
TEST(Capacity, MoreCasesThanOnceAllowedAreAnalysed) {
#if defined(REGFIT_MAX_CASES)
  if (REGFIT_MAX_CASES < 70000)
    GTEST_SKIP() << "the library of this build takes at most " << REGFIT_MAX_CASES << " cases";
#endif
  std::string s = "y,x\n";
  for (int c = 0; c < 70000; ++c)
    s += std::to_string(c % 97) + ".5," + std::to_string(c % 13) + "\n";
  const json j = json::parse(report(s, "seventy_thousand.csv").json);
  EXPECT_EQ(j.at("cases_read"), 70000);
  EXPECT_EQ(j.at("cases_used"), 70000);
  EXPECT_TRUE(j.at("r").is_number());
}

TEST(Capacity, NineteenIndependentsAreAnalysed) {
  std::string s = "y";
  for (int k = 1; k <= 19; ++k) s += ",x" + std::to_string(k);
  s += "\n";
  uint32_t seed = 777;
  for (int c = 0; c < 40; ++c) {
    for (int k = 0; k <= 19; ++k) {
      seed = seed * 1664525u + 1013904223u;
      s += (k ? "," : "") + std::to_string(seed >> 22) + "." + std::to_string((seed >> 4) % 1000);
    }
    s += "\n";
  }
  const json j = report_json(s, "nineteen.csv");
  EXPECT_EQ(j.at("independent").size(), 19u);
  EXPECT_EQ(j.at("partial_correlations").at("matrix").size(), 20u);
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* name;
  std::string content;
  Options opt;
  std::string where;  // after the file name, e.g. ", line 3, column 2"
  const char* what;   // text within the rest of the message; a leading ^: at its start
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// One message naming the file (and line and column), on one line.
TEST_P(Errors, NameTheFileLineAndColumn) {
  const ErrorCase& c = GetParam();
  const std::string file = std::string(c.name) + ".csv";
  const std::string e = input_error(c.content, file, c.opt);
  ASSERT_FALSE(e.empty()) << "no error";
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  const std::string head = file + c.where + ": ";
  ASSERT_EQ(e.compare(0, head.size(), head), 0) << e << "\nwant start: " << head;
  const std::string rest = e.substr(head.size());
  const std::string what = c.what;
  if (what[0] == '^')
    EXPECT_EQ(rest.rfind(what.substr(1), 0), 0u) << e;
  else
    EXPECT_NE(rest.find(what), std::string::npos) << e;
}

std::string many_columns(int nx) {
  std::string h = "y", r = "1.5";
  for (int k = 1; k <= nx; ++k) {
    h += ",x" + std::to_string(k);
    r += "," + std::to_string(k) + ".25";
  }
  return h + "\n" + r + "\n" + r + "\n";
}

Options with_x(std::vector<std::string> x, std::string y = "") {
  Options o;
  o.sel.x = std::move(x);
  if (!y.empty()) o.sel.y = y;
  return o;
}

Options with_y(std::string y) {
  Options o;
  o.sel.y = std::move(y);
  return o;
}

Options with_decimal(char d) {
  Options o;
  o.sel.decimal = d;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Errors,
    ::testing::Values(
        ErrorCase{"empty_file", "", {}, "", "empty file, no header row"},
        ErrorCase{"only_bom_and_blank_lines", "\xEF\xBB\xBF\r\n  \n", {}, "",
                  "empty file, no header row"},
        ErrorCase{"no_header", "1.5,2.5\n3.5,4.5\n", {}, ", line 1", "no header row"},
        ErrorCase{"too_many_columns", many_columns(65536), with_x({"x1"}), ", line 1",
                  "65537 columns; at most 65536 are read"},
        ErrorCase{"empty_name", "y,,x2\n1,2,3\n", {}, ", line 1, column 2", "empty column name"},
        ErrorCase{"empty_quoted_name", "y,x1,\"\"\n1,2,3\n", {}, ", line 1, column 3",
                  "empty column name"},
        ErrorCase{"duplicate_name", "y,x,z,x\n1,2,3,4\n", {}, ", line 1, column 4",
                  "duplicate column name \"x\" (also column 2)"},
        ErrorCase{"too_few_fields", "y,x1,x2\r\n1,2,3\r\n4,5\r\n", {}, ", line 3",
                  "^2 fields, but the header has 3 columns"},
        ErrorCase{"too_many_fields", "y,x\n1,2\n3,4,5,6\n", {}, ", line 3",
                  "^4 fields, but the header has 2 columns"},
        ErrorCase{"short_row_outside_analysed_columns", "y,x1,x2\n1,2,3\nhello\n",
                  with_x({"x2"}, "x1"), ", line 3", "^1 field, but the header has 3"},
        ErrorCase{"not_a_number", "y,x1,x2\n1,2,3\n4,5,abc\n", {}, ", line 3, column 3 (x2)",
                  "\"abc\" is not a number nor a missing value"},
        ErrorCase{"not_a_number_hex", "y,x\n1,0x1A\n", {}, ", line 2, column 2 (x)",
                  "\"0x1A\" is not a number"},
        ErrorCase{"not_a_number_after_multiline_name", "y,\"x\none\"\n1,2\n3,4 5\n", {},
                  ", line 4, column 2 (x\\x0Aone)", "\"4 5\" is not a number"},
        ErrorCase{"beyond_float_range", "y,x\n1,2\n3,3.5e38\n", {}, ", line 3, column 2 (x)",
                  "\"3.5e38\" is beyond the float range"},
        // Just past the midpoint between the largest float and 2^128.
        ErrorCase{"just_beyond_float_max", "y,x\n1,2\n3,3.40282357e38\n", {},
                  ", line 3, column 2 (x)", "\"3.40282357e38\" is beyond the float range"},
        ErrorCase{"beyond_float_range_negative", "y,x\n-1e39,2\n", {}, ", line 2, column 1 (y)",
                  "\"-1e39\" is beyond the float range"},
        ErrorCase{"beyond_double_range", "y,x\n1,1e400\n", {}, ", line 2, column 2 (x)",
                  "beyond the float range"},
        ErrorCase{"infinity", "y,x\n1,-Infinity\n", {}, ", line 2, column 2 (x)",
                  "beyond the float range"},
        ErrorCase{"unterminated_quote", "y,x\n1,\"2\n3,4\n", {}, ", line 2, column 2",
                  "quoted field without its closing quote"},
        ErrorCase{"text_after_quote", "y,x\n1,\"2\"5\n", {}, ", line 2, column 2",
                  "text after the closing quote"},
        ErrorCase{"field_too_long", "y,x\n1," + std::string((1 << 20) + 1, '7') + "\n", {},
                  ", line 2, column 2", "field longer than 1048576 bytes"},
        // Fields of columns that are not analysed obey the same limit.
        ErrorCase{"skipped_field_too_long",
                  "y,x,note\n1,2,\"" + std::string((1 << 20) + 1, 'a') + "\"\n", with_x({"x"}),
                  ", line 2, column 3", "field longer than 1048576 bytes"},
        ErrorCase{"name_too_long", "y," + std::string(1025, 'x') + "\n1,2\n", {},
                  ", line 1, column 2", "column name longer than 1024 bytes"},
        ErrorCase{"label_too_long", ",y,x\n" + std::string(1025, 'c') + ",1,2\n", {},
                  ", line 2, column 1", "case label longer than 1024 bytes"},
        ErrorCase{"header_of_numbers_and_missing", "1,NA,3\n4,5,6\n", {}, ", line 1",
                  "no header row"},
        ErrorCase{"header_of_labels_numbers", ",1,2.5\na,4,5\n", {}, ", line 1", "no header row"},
        ErrorCase{"decimal_point_after_semicolons", "y;x\n1.5;2\n", {},
                  ", line 2, column 1 (y)", "not a number nor a missing value (empty, NA, NaN); "
                  "numbers use a decimal comma here (see --decimal)"},
        ErrorCase{"decimal_mark_is_separator", "y,x\n1,2\n", with_decimal(','), "",
                  "the decimal mark and the separator are both \",\""},
        ErrorCase{"unknown_y", "y,x\n1,2\n", with_y("z"), "",
                  "--y names \"z\", which is not a column (columns: y, x)"},
        ErrorCase{"unknown_x", "y,x\n1,2\n", with_x({"x", "w"}), "",
                  "--x names \"w\", which is not a column"},
        ErrorCase{"dependent_among_independents", "y,x\n1,2\n", with_x({"y", "x"}, "x"), "",
                  "dependent variable \"x\" is also among the independent variables"},
        ErrorCase{"independent_twice", "y,x,z\n1,2,3\n", with_x({"x", "z", "x"}), "",
                  "--x names \"x\" twice"},
        ErrorCase{"only_one_column", "y\n1\n2\n", {}, "", "no independent variable"},
        ErrorCase{"twenty_independents", many_columns(20), {}, "",
                  "20 independent variables; the library analyses at most 19"},
        ErrorCase{"empty_name_in_x_list", "y,x1,x2\n1,2,3\n", with_x({"x1,,x2"}), "",
                  "--x: empty name in \"x1,,x2\""},
        ErrorCase{"no_data_rows", "y,x\n\n", {}, "", "no usable case: the file has no data rows"},
        ErrorCase{"no_complete_case", "y,x1,x2\n1,NA,2\n,3,4\n5,6,nan\n", {}, "",
                  "no usable case: each of the 3 cases lacks a value"}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- encoding

// Names in Windows-1252 are read as such: the JSON carries them in UTF-8,
// and that spelling selects them.
TEST(Encoding, LegacyNamesRoundTripThroughJson) {
  const std::string latin = "Gr\xF6\xDF" "e \x80";  // Windows-1252
  const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC";  // the same in UTF-8
  const std::string content = small_csv("y," + latin + ",x2", "\n");
  const json j = report_json(content, "cp1252.csv");
  EXPECT_EQ(j.at("independent"), json({utf8, "x2"}));
  EXPECT_EQ(regfit_engine::column_names(content, "cp1252.csv", {}),
            std::vector<std::string>({"y", utf8, "x2"}));
  const json k = report_json(content, "cp1252.csv", with_x({j["independent"][0].get<std::string>()}));
  EXPECT_EQ(k.at("independent"), json({utf8}));
  expect_results(k, direct_call({SMALL[0], SMALL[1]}));
  // Valid UTF-8 stays as it is.
  EXPECT_EQ(report_json(small_csv("y," + utf8 + ",x2", "\n"), "utf8.csv").at("independent"),
            json({utf8, "x2"}));
}

}  // namespace
