// End-to-end tests of the regfit command-line host: every test runs the
// built executable on a file and checks its exit status, what it printed on
// stdout and stderr, and the numbers against NIST's certified values or
// against a direct call of the library on the same floats.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bits.h"
#include "regfit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- running

struct Output {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

Output run_cli(const std::vector<std::string>& args) {
  Output o;
  int po[2], pe[2];
  if (pipe(po) != 0 || pipe(pe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, po[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
  for (int fd : {po[0], pe[0], po[1], pe[1]}) posix_spawn_file_actions_addclose(&fa, fd);

  std::vector<std::string> storage{REGFIT_CLI_EXE};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, REGFIT_CLI_EXE, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(po[1]);
  close(pe[1]);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn " << REGFIT_CLI_EXE << ": " << std::strerror(rc);
    close(po[0]);
    close(pe[0]);
    return o;
  }
  // Read both pipes until both close, so neither can fill up and block.
  pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
  std::string* sink[2] = {&o.out, &o.err};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sink[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// A scratch directory per test process, removed at the end.
fs::path scratch_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("regfit-cli-tests-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("regfit-cli-tests-" + std::to_string(getpid())),
                   ec);
  }
};
[[maybe_unused]] const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string write_file(const std::string& name, const std::string& content) {
  const fs::path p = scratch_dir() / name;
  std::ofstream f(p, std::ios::binary);
  f << content;
  return p.string();
}

std::string fixture(const std::string& name) {
  return std::string(REGFIT_CLI_FIXTURES) + "/" + name;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// ---------------------------------------------------------------- values

using regfit_test::bits;

std::string hex(float f) { return regfit_test::hex(bits(f)); }

// A JSON number as the float it was printed from; null reads as NaN.
float jf(const json& v) {
  return v.is_null() ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v.get<double>());
}

// Same float bits; a JSON null stands for any NaN or infinity.
::testing::AssertionResult same(const json& got, float want, const std::string& what) {
  if (got.is_null()) {
    if (!std::isfinite(want)) return ::testing::AssertionSuccess();
  } else if (got.is_number() && bits(jf(got)) == bits(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << what << ": got " << got.dump() << " ("
                                       << (got.is_number() ? hex(jf(got)) : "-") << "), want "
                                       << want << " (" << hex(want) << ")";
}

// What the library writes for runs (dependent first), every case and
// variable selected.
struct Direct {
  std::vector<float> coef, std_coef, pcorr;
  float intercept, r, r2;
  int ncol;
};

Direct direct_call(const std::vector<std::vector<float>>& runs) {
  const int nvar = static_cast<int>(runs.size()) - 1;
  const int ncase = static_cast<int>(runs[0].size());
  std::vector<int32_t> param(30 + ncase, 0);
  param[0] = nvar;
  param[1] = ncase;
  for (int k = 1; k <= nvar; ++k) param[10 + k] = 1;
  for (int c = 0; c < ncase; ++c) param[30 + c] = 1;
  std::vector<float> data;
  for (const auto& run : runs) data.insert(data.end(), run.begin(), run.end());
  std::vector<float> result(REGFIT_RESULT_WORDS, 0.0f);
  regfit(param.data(), result.data(), data.data());

  Direct d;
  d.ncol = nvar + 1;
  for (int k = 0; k < nvar; ++k) {
    d.coef.push_back(result[k]);
    d.std_coef.push_back(result[20 + k]);
  }
  d.intercept = result[nvar];
  d.r = result[39];
  d.r2 = static_cast<float>(static_cast<double>(d.r) * d.r);
  d.pcorr.assign(result.begin() + 40, result.begin() + 40 + d.ncol * d.ncol);
  return d;
}

void expect_results(const json& j, const Direct& d) {
  ASSERT_EQ(j.at("coefficients").size(), d.coef.size());
  ASSERT_EQ(j.at("standardized_coefficients").size(), d.std_coef.size());
  for (std::size_t k = 0; k < d.coef.size(); ++k) {
    EXPECT_TRUE(same(j["coefficients"][k], d.coef[k], "coefficient " + std::to_string(k)));
    EXPECT_TRUE(same(j["standardized_coefficients"][k], d.std_coef[k],
                     "standardized coefficient " + std::to_string(k)));
  }
  EXPECT_TRUE(same(j.at("intercept"), d.intercept, "intercept"));
  EXPECT_TRUE(same(j.at("r"), d.r, "R"));
  EXPECT_TRUE(same(j.at("r_squared"), d.r2, "R squared"));
  const json& m = j.at("partial_correlations").at("matrix");
  ASSERT_EQ(m.size(), static_cast<std::size_t>(d.ncol));
  for (int v = 0; v < d.ncol; ++v) {
    ASSERT_EQ(m[v].size(), static_cast<std::size_t>(d.ncol));
    for (int c = 0; c < d.ncol; ++c)
      EXPECT_TRUE(same(m[v][c], d.pcorr[v * d.ncol + c],
                       "partial correlation " + std::to_string(v) + "," + std::to_string(c)));
  }
}

json parse_json(const Output& o) {
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << "one JSON object, one line";
  return json::parse(o.out);
}

// ---------------------------------------------------------------- bundled example

// NIST StRD, Longley data set (Longley.dat): certified parameter estimates
// B1..B6, the intercept B0 and R squared.
const double LONGLEY_B[6] = {15.0618722713733,    -0.358191792925910E-01, -2.02022980381683,
                             -1.03322686717359,   -0.511041056535807E-01, 1829.15146461355};
const double LONGLEY_B0 = -3482258.63459582;
const double LONGLEY_R_SQUARED = 0.995479004577296;

// Agreement to about four significant digits: as close as float input
// (seven digits, ill-conditioned data) allows with a margin.
::testing::AssertionResult close_to(double got, double certified) {
  if (std::fabs(got - certified) <= 5e-5 * std::fabs(certified))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", certified " << certified;
}

TEST(BundledExample, JsonMatchesNistCertifiedValues) {
  const Output o = run_cli({"--json"});
  EXPECT_EQ(o.err, "");
  const json j = parse_json(o);
  EXPECT_NE(j.at("bundled_example").get<std::string>().find("Longley"), std::string::npos);
  EXPECT_EQ(j.at("file"), "examples/longley.csv");
  EXPECT_EQ(j.at("dependent"), "y");
  EXPECT_EQ(j.at("independent"), json({"x1", "x2", "x3", "x4", "x5", "x6"}));
  EXPECT_EQ(j.at("cases_read"), 16);
  EXPECT_EQ(j.at("cases_used"), 16);
  for (int k = 0; k < 6; ++k)
    EXPECT_TRUE(close_to(j.at("coefficients")[k].get<double>(), LONGLEY_B[k])) << "B" << k + 1;
  EXPECT_TRUE(close_to(j.at("intercept").get<double>(), LONGLEY_B0));
  EXPECT_TRUE(close_to(j.at("r_squared").get<double>(), LONGLEY_R_SQUARED));
  EXPECT_TRUE(close_to(j.at("r").get<double>(), std::sqrt(LONGLEY_R_SQUARED)));
  EXPECT_EQ(j.at("partial_correlations").at("columns"),
            json({"y", "x1", "x2", "x3", "x4", "x5", "x6"}));
  EXPECT_EQ(j.at("warnings"), json::array());
}

// The report says first that it analyses the bundled example, and shows
// the same floats as the JSON, each printed so that it reads back exactly.
TEST(BundledExample, ReportShowsTheJsonNumbersLabelled) {
  const Output text = run_cli({});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  const json j = parse_json(run_cli({"--json"}));
  const std::vector<std::string> ls = lines(text.out);
  ASSERT_GT(ls.size(), 20u);
  EXPECT_EQ(ls[0].rfind("Bundled example: ", 0), 0u) << ls[0];
  EXPECT_NE(ls[0].find("Longley"), std::string::npos) << ls[0];
  EXPECT_NE(ls[0].find("NIST StRD"), std::string::npos) << ls[0];
  EXPECT_NE(text.out.find("16 read, 16 used"), std::string::npos);

  // The n-th row that starts with label (then a space), as numbers.
  auto row = [&](const std::string& label, int nth = 0) -> std::vector<float> {
    for (const auto& l : ls) {
      if (l.compare(0, label.size() + 1, label + " ") != 0 || nth-- > 0) continue;
      std::istringstream in(l.substr(label.size()));
      std::vector<float> v;
      for (std::string tok; in >> tok;) v.push_back(std::strtof(tok.c_str(), nullptr));
      return v;
    }
    ADD_FAILURE() << "no row " << label;
    return {};
  };
  // Two tables: estimate, std. error, t, p; then interval, standardized, VIF.
  const char* xs[6] = {"x1", "x2", "x3", "x4", "x5", "x6"};
  for (int k = 0; k < 6; ++k) {
    const std::vector<float> v = row(xs[k]), w = row(xs[k], 1);
    ASSERT_EQ(v.size(), 4u) << xs[k];
    ASSERT_EQ(w.size(), 4u) << xs[k];
    EXPECT_TRUE(same(j["coefficients"][k], v[0], xs[k]));
    EXPECT_TRUE(same(j["standardized_coefficients"][k], w[2], xs[k]));
    const json& inf = j["inference"]["independent"][k];
    EXPECT_NEAR(v[1], inf["std_error"].get<double>(), 1e-5 * std::fabs(v[1])) << xs[k];
    EXPECT_NEAR(w[3], inf["vif"].get<double>(), 1e-5 * w[3]) << xs[k];
  }
  EXPECT_TRUE(same(j["intercept"], row("Intercept").at(0), "intercept"));
  EXPECT_TRUE(same(j["r"], row("Multiple R").at(0), "R"));
  EXPECT_TRUE(same(j["r_squared"], row("R squared").at(0), "R squared"));
  for (const auto& l : ls) EXPECT_LE(l.size(), 80u) << l;

  // The matrix, in blocks of columns: a row of names, then one labelled row
  // per column, a blank line between blocks.
  auto it = std::find_if(ls.begin(), ls.end(), [](const std::string& l) {
    return l.rfind("Partial correlations", 0) == 0;
  });
  ASSERT_NE(it, ls.end());
  const std::vector<std::string> cols{"y", "x1", "x2", "x3", "x4", "x5", "x6"};
  std::vector<std::string> seen;
  for (++it; it != ls.end(); it += 1 + 7 + 1) {
    std::istringstream in(*it);
    std::vector<std::string> head;
    for (std::string tok; in >> tok;) head.push_back(tok);
    ASSERT_FALSE(head.empty());
    ASSERT_GE(ls.end() - it, 8);
    for (int v = 0; v < 7; ++v) {
      std::istringstream rin(*(it + 1 + v));
      std::string label;
      rin >> label;
      EXPECT_EQ(label, cols[v]);
      for (std::size_t h = 0; h < head.size(); ++h) {
        const int c = static_cast<int>(std::find(cols.begin(), cols.end(), head[h]) - cols.begin());
        ASSERT_LT(c, 7) << head[h];
        std::string tok;
        rin >> tok;
        EXPECT_TRUE(same(j["partial_correlations"]["matrix"][v][c],
                         std::strtof(tok.c_str(), nullptr), label + " " + cols[c]));
      }
    }
    seen.insert(seen.end(), head.begin(), head.end());
    if (ls.end() - it <= 8) break;
  }
  EXPECT_EQ(seen, cols);
}

// ---------------------------------------------------------------- missing values

// The complete cases of fixtures/missing.csv over y, x1, x2, x3 (the note
// column is not analysed, so its empty cells leave no case out).
const std::vector<std::vector<float>> MISSING_COMPLETE = {
    {12.375f, 15.0625f, 16.4375f, 23.875f, 20.125f, 25.3125f, 14.6875f},
    {3.25f, 4.5f, 5.625f, 8.125f, 6.25f, 9.375f, 4.125f},
    {104.5f, 98.25f, 103.875f, 95.625f, 100.375f, 96.5f, 105.25f},
    {0.8125f, 0.9375f, 0.59375f, 0.90625f, 0.78125f, 0.96875f, 0.65625f},
};

TEST(MissingValues, CasesLeftOutMatchDirectCallOnCompleteCases) {
  const std::string file = fixture("missing.csv");
  const Output o = run_cli({file, "--x", "x1,x2,x3", "--json"});
  EXPECT_EQ(o.err, "");
  const json j = parse_json(o);
  EXPECT_EQ(j.at("cases_read"), 12);
  EXPECT_EQ(j.at("cases_used"), 7);
  expect_results(j, direct_call(MISSING_COMPLETE));

  const Output text = run_cli({file, "--x", "x1,x2,x3"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("12 read, 7 used"), std::string::npos) << text.out;
  const std::string first = lines(text.out).at(0);
  EXPECT_EQ(first.rfind("File ", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.find_first_not_of(' ', 4)), file);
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
  std::vector<std::string> args = {};
  std::string format = ",.";  // separator and decimal mark the JSON reports
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class CsvForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(CsvForms, GiveTheResultsOfTheSameFloats) {
  const FormCase& c = GetParam();
  const std::string file = write_file(std::string(c.name) + ".csv", c.content);
  std::vector<std::string> args{file, "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Output o = run_cli(args);
  EXPECT_EQ(o.err, "");
  const json j = parse_json(o);
  EXPECT_EQ(j.at("separator").get<std::string>() + j.at("decimal").get<std::string>(), c.format);
  EXPECT_EQ(j.at("dependent"), c.names[0]);
  EXPECT_EQ(j.at("independent"), json({c.names[1], c.names[2]}));
  EXPECT_EQ(j.at("cases_read"), 6);
  EXPECT_EQ(j.at("cases_used"), 6);
  expect_results(j, direct_call(SMALL));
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
    Cli, CsvForms,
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
                 {"y", "x1", "x2"}, {}, ";,"},
        FormCase{"semicolon_decimal_point_by_option", small_csv("y;x1;x2", "\n", ';', '.'),
                 {"y", "x1", "x2"}, {"--decimal", "."}, ";."},
        FormCase{"tab", small_csv("y\tx1\tx2", "\n", '\t', '.'), {"y", "x1", "x2"}, {}, "\t."},
        FormCase{"tab_decimal_comma_by_option", small_csv("y\tx1\tx2", "\n", '\t', ','),
                 {"y", "x1", "x2"}, {"--decimal", ","}, "\t,"},
        // One comma in a name does not outvote the semicolons.
        FormCase{"separator_by_option", small_csv("y;x,1;x2", "\n", ';', ','),
                 {"y", "x,1", "x2"}, {"--sep", ";"}, ";,"},
        // R's write.csv: an empty first header cell, row names as labels.
        FormCase{"r_row_names", small_csv("\"\",\"y\",\"x1\",\"x2\"", "\n", ',', '.', "case "),
                 {"y", "x1", "x2"}},
        FormCase{"names_with_commas_quotes_and_line_ends",
                 small_csv("\"y, total\",\"x \"\"one\"\"\",\"x\ntwo\"", "\n"),
                 {"y, total", "x \"one\"", "x\ntwo"}}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// --y and --x choose the columns and the order of the independent
// variables; the default --x is every other column in file order.
TEST(Selection, YAndXPickColumnsInTheOrderGiven) {
  const std::string file = write_file("select.csv", small_csv("y,x1,x2", "\n"));
  {
    const json j = parse_json(run_cli({file, "--y", "x1", "--x", "x2,y", "--json"}));
    EXPECT_EQ(j.at("dependent"), "x1");
    EXPECT_EQ(j.at("independent"), json({"x2", "y"}));
    EXPECT_EQ(j.at("partial_correlations").at("columns"), json({"x1", "x2", "y"}));
    expect_results(j, direct_call({SMALL[1], SMALL[2], SMALL[0]}));
  }
  {
    const json j = parse_json(run_cli({"--json", "--y", "x2", file}));
    EXPECT_EQ(j.at("independent"), json({"y", "x1"}));
    expect_results(j, direct_call({SMALL[2], SMALL[0], SMALL[1]}));
  }
  {
    // Spaces around names are dropped.
    const json j = parse_json(run_cli({file, "--y", " x1", "--x", " x2 , y ", "--json"}));
    EXPECT_EQ(j.at("independent"), json({"x2", "y"}));
    expect_results(j, direct_call({SMALL[1], SMALL[2], SMALL[0]}));
  }
  {
    // --x given twice adds up; one independent variable.
    const json j = parse_json(run_cli({file, "--x", "x2", "--json"}));
    EXPECT_EQ(j.at("independent"), json({"x2"}));
    expect_results(j, direct_call({SMALL[0], SMALL[2]}));
    const json j2 = parse_json(run_cli({file, "--x", "x2", "--x", "x1", "--json"}));
    EXPECT_EQ(j2.at("independent"), json({"x2", "x1"}));
    expect_results(j2, direct_call({SMALL[0], SMALL[2], SMALL[1]}));
  }
  {
    // A name that holds a comma selects its own column; --quiet changes
    // nothing on a small file.
    const std::string commas = write_file("commas.csv", small_csv("y,\"x1,x2\",x2", "\n"));
    const json j = parse_json(run_cli({commas, "--x", "x1,x2", "--quiet", "--json"}));
    EXPECT_EQ(j.at("independent"), json({"x1,x2"}));
    expect_results(j, direct_call({SMALL[0], SMALL[1]}));
  }
}

// Tiny and boundary numbers: a number too small for a float becomes zero;
// the largest decimal that rounds to the largest float is accepted.
TEST(Numbers, UnderflowBecomesZeroAndFloatMaxIsAccepted) {
  const std::string file =
      write_file("tiny.csv", "y,x1,x2\n2.5,1.25,1e-50\n4.75,2.5,-1.5\n3.125,1.875,2.25\n"
                             "6.5,3.75,-1e-60\n5.25,3,1.125\n7.875,4.625,-0.625\n");
  std::vector<std::vector<float>> runs = SMALL;
  runs[2][0] = 0.0f;
  runs[2][3] = -0.0f;
  expect_results(parse_json(run_cli({file, "--json"})), direct_call(runs));

  const std::string big =
      write_file("big.csv", "y,x\n3.40282356e38,1.5\n-3.4028235e38,2.5\n1.5,3.5\n");
  const Output o = run_cli({big, "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
}

// The library's capacity is 65536 cases: a file with that many works.
TEST(Capacity, FullCaseCapacityIsAnalysed) {
  std::string s = "y,x\n";
  uint32_t seed = 12345;
  for (int c = 0; c < REGFIT_MAX_CASES; ++c) {
    seed = seed * 1664525u + 1013904223u;
    const int a = static_cast<int>(seed >> 20), b = static_cast<int>((seed >> 8) & 0xFFF);
    s += std::to_string(a) + "." + std::to_string(b % 10) + "," + std::to_string(b) + ".25\n";
  }
  const Output o = run_cli({write_file("capacity.csv", s), "--json"});
  EXPECT_EQ(o.err, "");
  const json j = parse_json(o);
  EXPECT_EQ(j.at("cases_used"), REGFIT_MAX_CASES);
  EXPECT_TRUE(j.at("r").is_number());
}

// The host sets no limit of its own on the cases: 70,000 rows are read and
// analysed, every case used.
TEST(Capacity, MoreCasesThanOnceAllowedAreAnalysed) {
#if defined(REGFIT_MAX_CASES)
  if (REGFIT_MAX_CASES < 70000) GTEST_SKIP() << "the library of this build takes at most "
                                             << REGFIT_MAX_CASES << " cases";
#endif
  std::string s = "y,x\n";
  for (int c = 0; c < 70000; ++c) s += std::to_string(c % 97) + ".5," + std::to_string(c % 13) + "\n";
  const json j = parse_json(run_cli({write_file("seventy_thousand.csv", s), "--json"}));
  EXPECT_EQ(j.at("cases_read"), 70000);
  EXPECT_EQ(j.at("cases_used"), 70000);
  EXPECT_TRUE(j.at("r").is_number());
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* name;
  std::string content;  // written to <name>.csv; "@none": no file; "@dir": a directory
  std::vector<std::string> args;
  std::string where;    // after the file name, e.g. ", line 3, column 2"
  const char* what;     // text within the rest of the line; a leading ^: at its start
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// One line on stderr naming the file (and line and column), exit status 2,
// nothing on stdout: with and without --json.
TEST_P(Errors, OneLineOnStderrExitTwoNothingOnStdout) {
  const ErrorCase& c = GetParam();
  std::string file;
  if (c.content == "@none") {
    file = (scratch_dir() / "no-such-file.csv").string();
  } else if (c.content == "@dir") {
    file = scratch_dir().string();
  } else {
    file = write_file(std::string(c.name) + ".csv", c.content);
  }
  for (bool json_mode : {false, true}) {
    std::vector<std::string> args{file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (json_mode) args.push_back("--json");
    const Output o = run_cli(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    ASSERT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    const std::string head = "regfit: error: " + file + c.where + ": ";
    ASSERT_EQ(o.err.compare(0, head.size(), head), 0) << o.err << "want start: " << head;
    const std::string rest = o.err.substr(head.size());
    const std::string what = c.what;
    if (what[0] == '^')
      EXPECT_EQ(rest.rfind(what.substr(1), 0), 0u) << o.err;
    else
      EXPECT_NE(rest.find(what), std::string::npos) << o.err;
  }
}

std::string many_columns(int nx) {
  std::string h = "y", r = "1.5";
  for (int k = 1; k <= nx; ++k) {
    h += ",x" + std::to_string(k);
    r += "," + std::to_string(k) + ".25";
  }
  return h + "\n" + r + "\n" + r + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Errors,
    ::testing::Values(
        ErrorCase{"missing_file", "@none", {}, "", "cannot open: No such file"},
        ErrorCase{"unreadable", "@dir", {}, "", "cannot read: Is a directory"},
        ErrorCase{"empty_file", "", {}, "", "empty file, no header row"},
        ErrorCase{"only_bom_and_blank_lines", "\xEF\xBB\xBF\r\n  \n", {}, "",
                  "empty file, no header row"},
        ErrorCase{"no_header", "1.5,2.5\n3.5,4.5\n", {}, ", line 1", "no header row"},
        ErrorCase{"too_many_columns", many_columns(65536), {"--x", "x1"}, ", line 1",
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
                  {"--y", "x1", "--x", "x2"}, ", line 3", "^1 field, but the header has 3"},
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
                  "y,x,note\n1,2,\"" + std::string((1 << 20) + 1, 'a') + "\"\n", {"--x", "x"},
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
        ErrorCase{"decimal_mark_is_separator", "y,x\n1,2\n", {"--decimal", ","}, "",
                  "the decimal mark and the separator are both \",\""},
        ErrorCase{"unknown_y", "y,x\n1,2\n", {"--y", "z"}, "",
                  "--y names \"z\", which is not a column (columns: y, x)"},
        ErrorCase{"unknown_x", "y,x\n1,2\n", {"--x", "x,w"}, "",
                  "--x names \"w\", which is not a column"},
        ErrorCase{"dependent_among_independents", "y,x\n1,2\n", {"--y", "x", "--x", "y,x"}, "",
                  "dependent variable \"x\" is also among the independent variables"},
        ErrorCase{"independent_twice", "y,x,z\n1,2,3\n", {"--x", "x,z,x"}, "",
                  "--x names \"x\" twice"},
        ErrorCase{"only_one_column", "y\n1\n2\n", {}, "", "no independent variable"},
        ErrorCase{"twenty_independents", many_columns(20), {}, "",
                  "20 independent variables; the library analyses at most 19"},
        ErrorCase{"empty_name_in_x_list", "y,x1,x2\n1,2,3\n", {"--x", "x1,,x2"}, "",
                  "--x: empty name in \"x1,,x2\""},
        ErrorCase{"no_data_rows", "y,x\n\n", {}, "", "no usable case: the file has no data rows"},
        ErrorCase{"no_complete_case", "y,x1,x2\n1,NA,2\n,3,4\n5,6,nan\n", {}, "",
                  "no usable case: each of the 3 cases lacks a value"}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// With nineteen independent variables, the library's limit, it works.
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
  const json j = parse_json(run_cli({write_file("nineteen.csv", s), "--json"}));
  EXPECT_EQ(j.at("independent").size(), 19u);
  EXPECT_EQ(j.at("partial_correlations").at("matrix").size(), 20u);
}

// Usage errors: exit status 2, the error and the usage on stderr.
class UsageErrors : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageErrors, PrintUsageAndExitTwo) {
  const Output o = run_cli(GetParam());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("regfit: error: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("usage: regfit [FILE.csv] [--y NAME] [--x NAME,NAME,...] [--json]"),
            std::string::npos)
      << o.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, UsageErrors,
                         ::testing::Values(std::vector<std::string>{"--bogus"},
                                           std::vector<std::string>{"--x"},
                                           std::vector<std::string>{"--x", ""},
                                           std::vector<std::string>{"--y", ""},
                                           std::vector<std::string>{"a.csv", "b.csv"},
                                           std::vector<std::string>{"--plot", "fit.pdf"},
                                           std::vector<std::string>{"--level", "2"},
                                           std::vector<std::string>{"--sep", "|"},
                                           std::vector<std::string>{"--decimal", ";"},
                                           std::vector<std::string>{""}));

TEST(Usage, HelpGoesToStdoutWithExitZero) {
  const Output o = run_cli({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("--x"), std::string::npos);
  EXPECT_NE(o.out.find("--json"), std::string::npos);
  EXPECT_NE(o.out.find("partial correlation matrix wraps"), std::string::npos);
  for (const auto& l : lines(o.out)) EXPECT_LE(l.size(), 80u) << l;
}

// ---------------------------------------------------------------- warnings

struct WarningCase {
  const char* name;
  std::string file;  // a fixture name, or content written to <name>.csv
  bool is_fixture;
  std::vector<std::string> want;  // each must appear among the warnings
  bool degenerate;                // some result is NaN or infinite
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warnings : public ::testing::TestWithParam<WarningCase> {};

// Warnings go to stderr and into the JSON, the same text in the same
// order; the exit status stays 0; null in the JSON exactly when the
// degenerate warning is given.
TEST_P(Warnings, OnStderrAndInJsonWithExitZero) {
  const WarningCase& c = GetParam();
  const std::string file =
      c.is_fixture ? fixture(c.file) : write_file(std::string(c.name) + ".csv", c.file);
  const Output o = run_cli({file, "--json"});
  const json j = parse_json(o);
  const json& w = j.at("warnings");
  const std::vector<std::string> err = lines(o.err);
  ASSERT_EQ(err.size(), w.size()) << o.err;
  for (std::size_t i = 0; i < err.size(); ++i)
    EXPECT_EQ(err[i], "regfit: warning: " + file + ": " + w[i].get<std::string>());
  for (const auto& want : c.want) {
    bool found = false;
    for (const auto& x : w) found = found || x.get<std::string>().find(want) != std::string::npos;
    EXPECT_TRUE(found) << "no warning with: " << want << "\n" << o.err;
  }
  bool degenerate_warning = false;
  for (const auto& x : w)
    degenerate_warning =
        degenerate_warning || x.get<std::string>().rfind("the analysis is degenerate", 0) == 0;
  // The library's results only: derived figures are null also when there
  // is no residual degree of freedom.
  json lib;
  for (const char* k : {"coefficients", "standardized_coefficients", "intercept", "r", "r_squared",
                        "partial_correlations"})
    lib[k] = j.at(k);
  const std::string dumped = lib.dump();
  EXPECT_EQ(degenerate_warning, c.degenerate);
  EXPECT_EQ(dumped.find("null") != std::string::npos, c.degenerate) << dumped;

  // The text report gives the same warnings and exit status.
  const Output text = run_cli({file});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, o.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Warnings,
    ::testing::Values(
        // x2 varies only in a case left out by its missing y.
        WarningCase{"constant_over_used_cases",
                    "constant.csv",
                    true,
                    {"variable \"x2\" is constant over the used cases",
                     "the analysis is degenerate: NaN or infinite",
                     "standardized coefficients of \"x1\", \"x2\", \"x3\""},
                    true},
        WarningCase{"too_few_cases",
                    "y,x1,x2\n1.5,2.25,3.5\n2.75,1.125,4.0\n3.25,5.5,0.75\n",
                    false,
                    {"only 3 usable cases for 3 analysed columns; at least 4 are needed"},
                    false},
        WarningCase{"one_case",
                    "y,x\n1.5,2.25\nNA,3\n",
                    false,
                    {"only 1 usable case for 2 analysed columns",
                     "coefficients of \"x\"; standardized coefficients of \"x\"; intercept; R; "
                     "R squared; partial correlations in the rows of \"y\", \"x\""},
                    true},
        // NIST's Filip data as powers x, ..., x^10.
        WarningCase{"nearly_collinear",
                    "filip.csv",
                    true,
                    {"near collinearity among \"x1\", \"x2\", \"x3\", \"x4\", \"x5\", "
                     "\"x6\", \"x7\", \"x8\", \"x9\", \"x10\": variance inflation up to ",
                     "leaves about 0 correct digits",
                     "standardized coefficients differ from b sd(x) / sd(y) by more than float "
                     "rounding explains: \"x1\" "},
                    true},
        WarningCase{"exactly_collinear",
                    "y,x1,x2,x3\n1.5,0.25,0.5,7\n2.75,1.5,3,6.5\n2.5,2.25,4.5,5.25\n"
                    "4.125,3,6,5.5\n5.5,4.75,9.5,3.75\n",
                    false,
                    {"exact collinearity: \"x2\" is a linear combination of the variables "
                     "before it and the intercept",
                     "(R reports it as \"not defined because of singularities\"); leave it out "
                     "with --x"},
                    true},
        WarningCase{"large_mean",
                    "offset.csv",
                    true,
                    {"large mean against the spread in \"Girth\" (mean 3.2e+03 standard "
                     "deviations from 0): as floats the values lose about 3 of the 7 digits of "
                     "the results; --center subtracts the means first"},
                    false},
        WarningCase{"constant_dependent",
                    "y,x1,x2\n2.5,1.25,0.5\n2.5,2.5,-1.5\n2.5,1.875,2.25\n2.5,3.75,0\n",
                    false,
                    {"variable \"y\" is constant over the used cases"},
                    true}),
    [](const ::testing::TestParamInfo<WarningCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- inference

// R's lm() on the fixtures, from cli/tests/reference/make_reference.R:
// set -> (quantity, term) -> value.
using Reference = std::map<std::pair<std::string, std::string>, double>;

const std::map<std::string, Reference>& r_reference() {
  static const std::map<std::string, Reference> ref = [] {
    std::map<std::string, Reference> m;
    std::ifstream in(std::string(REGFIT_CLI_FIXTURES) + "/../reference/lm.csv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream ls(line);
      for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
      if (f.size() == 4) m[f[0]][{f[1], f[2]}] = std::strtod(f[3].c_str(), nullptr);
    }
    return m;
  }();
  return ref;
}

// Within rel of want, relative; abs_tol admits tiny values (p-values).
::testing::AssertionResult agrees(const json& got, double want, double rel, double abs_tol,
                                  const std::string& what) {
  if (got.is_number()) {
    const double g = got.get<double>();
    if (std::fabs(g - want) <= rel * std::fabs(want) || std::fabs(g - want) <= abs_tol)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << ": got " << g << ", R " << want << " (relative difference "
           << std::fabs(g - want) / std::fabs(want) << ")";
  }
  return ::testing::AssertionFailure() << what << ": got " << got.dump() << ", R " << want;
}

struct RCase {
  const char* name;
  std::string fixture;
  std::vector<std::string> args;
};

void PrintTo(const RCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithR : public ::testing::TestWithParam<RCase> {};

// Every figure within 1e-6 of R's (p-values: or within 1e-12): estimates,
// standard errors, t, p, intervals and VIFs per term, and the model's
// residual standard error, R squared, adjusted R squared, F and its
// p-value, sums of squares and degrees of freedom.
TEST_P(AgreesWithR, EstimatesInferenceAndModel) {
  const RCase& c = GetParam();
  ASSERT_TRUE(r_reference().count(c.name)) << "no reference values for " << c.name;
  const Reference& ref = r_reference().at(c.name);
  std::vector<std::string> args{fixture(c.fixture), "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Output o = run_cli(args);
  EXPECT_EQ(o.err, "");
  const json j = parse_json(o);
  const json& names = j.at("independent");
  const std::size_t nvar = names.size();
  for (std::size_t k = 0; k <= nvar; ++k) {
    const std::string term = k < nvar ? names[k].get<std::string>() : "(Intercept)";
    const json& inf = k < nvar ? j["inference"]["independent"][k] : j["inference"]["intercept"];
    const json est = k < nvar ? j["coefficients"][k] : j["intercept"];
    EXPECT_TRUE(agrees(est, ref.at({"estimate", term}), 1e-6, 0, term + " estimate"));
    for (const char* q : {"std_error", "t", "ci_lower", "ci_upper"})
      EXPECT_TRUE(agrees(inf[q], ref.at({q, term}), 1e-6, 0, term + " " + q));
    EXPECT_TRUE(agrees(inf["p"], ref.at({"p", term}), 1e-6, 1e-12, term + " p"));
    if (k < nvar) {
      EXPECT_TRUE(agrees(inf["vif"], ref.at({"vif", term}), 1e-6, 0, term + " VIF"));
    }
  }
  const json& m = j.at("model");
  EXPECT_TRUE(agrees(m["residual_std_error"], ref.at({"sigma", ""}), 1e-6, 0, "sigma"));
  EXPECT_TRUE(agrees(m["adjusted_r_squared"], ref.at({"adj_r_squared", ""}), 1e-6, 0, "adj R2"));
  EXPECT_TRUE(agrees(j["r_squared"], ref.at({"r_squared", ""}), 1e-6, 0, "R squared"));
  EXPECT_TRUE(agrees(m["f"], ref.at({"f", ""}), 1e-6, 0, "F"));
  EXPECT_TRUE(agrees(m["f_p"], ref.at({"f_p", ""}), 1e-6, 1e-12, "p of F"));
  EXPECT_EQ(m["df_residual"].get<double>(), ref.at({"df_residual", ""}));
  EXPECT_EQ(m["df_model"].get<std::size_t>(), nvar);
  const json& a = j.at("anova");
  EXPECT_TRUE(agrees(a["residual"]["ss"], ref.at({"ss_residual", ""}), 1e-6, 0, "RSS"));
  EXPECT_TRUE(agrees(a["total"]["ss"], ref.at({"ss_total", ""}), 1e-6, 0, "TSS"));
  EXPECT_TRUE(agrees(a["regression"]["ss"], ref.at({"ss_total", ""}) - ref.at({"ss_residual", ""}),
                     1e-6, 0, "regression SS"));
  EXPECT_EQ(a["total"]["df"].get<int64_t>(), j["cases_used"].get<int64_t>() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, AgreesWithR,
    ::testing::Values(RCase{"mtcars", "mtcars.csv", {}},          // small and wide, row names
                      RCase{"airquality", "airquality.csv", {}},  // 42 of 153 cases left out
                      RCase{"offset", "offset.csv", {"--center"}}),
    [](const ::testing::TestParamInfo<RCase>& i) { return std::string(i.param.name); });

// --center: the report says so, no digits are lost, and the intercept
// comes back for the uncentered columns (the comparison with R above).
TEST(Center, SaysSoAndLosesNoDigits) {
  const Output o = run_cli({fixture("offset.csv"), "--center"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("Centered: each column's mean was subtracted"), std::string::npos) << o.out;
  const json j = parse_json(run_cli({fixture("offset.csv"), "--center", "--json"}));
  EXPECT_EQ(j.at("centered"), true);
  EXPECT_EQ(parse_json(run_cli({fixture("offset.csv"), "--json"})).at("centered"), false);
}

// --level: intervals of estimate -/+ t quantile times the standard error.
TEST(Level, SetsTheIntervalsQuantile) {
  const json j = parse_json(run_cli({fixture("mtcars.csv"), "--level", "0.9", "--json"}));
  EXPECT_EQ(static_cast<float>(j.at("level").get<double>()), 0.9f);
  const double qt_95_21 = 1.7207429028118779;  // R: qt(0.95, 21)
  for (std::size_t k = 0; k < 10; ++k) {
    const json& inf = j["inference"]["independent"][k];
    const double half = (inf["ci_upper"].get<double>() - inf["ci_lower"].get<double>()) / 2;
    EXPECT_NEAR(half / inf["std_error"].get<double>(), qt_95_21, 1e-5) << k;
  }
  for (const char* bad : {"0", "1", "1.5", "-0.1"}) {
    const Output o = run_cli({fixture("mtcars.csv"), "--level", bad});
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("between 0 and 1"), std::string::npos) << o.err;
  }
}

// --residuals: one row per case of the file with its line; cases left out
// have empty fields; fitted values, residuals and standardized residuals
// agree with R's fitted(), residuals() and rstandard().
TEST(Residuals, OneRowPerCaseAgreeingWithR) {
  const std::string out = (scratch_dir() / "aq_residuals.csv").string();
  const Output o = run_cli({fixture("airquality.csv"), "--residuals", out});
  ASSERT_EQ(o.status, 0) << o.err;
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "line,observed,fitted,residual,standardized_residual");
  const Reference& ref = r_reference().at("airquality");
  int rows = 0, used = 0;
  while (std::getline(in, line)) {
    ++rows;
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
    f.resize(5);
    EXPECT_EQ(f[0], std::to_string(rows + 1)) << line;
    const std::string term = std::to_string(rows);  // R's row name
    if (!ref.count({"fitted", term})) {
      EXPECT_EQ(line, f[0] + ",,,,") << "case left out";
      continue;
    }
    ++used;
    // Fitted values are sums of terms larger than themselves: within 1e-7
    // of the largest observed value (168), as are the residuals.
    EXPECT_TRUE(agrees(std::stod(f[2]), ref.at({"fitted", term}), 0, 168e-7, "fitted " + term));
    EXPECT_TRUE(agrees(std::stod(f[3]), ref.at({"residual", term}), 0, 168e-7, "residual " + term));
    EXPECT_TRUE(agrees(std::stod(f[4]), ref.at({"standardized_residual", term}), 0, 1e-6,
                       "standardized residual " + term));
  }
  EXPECT_EQ(rows, 153);
  EXPECT_EQ(used, 111);
}

// Row names become the labels of the residuals file; quoted as CSV wants.
TEST(Residuals, CarryTheCaseLabels) {
  const std::string out = (scratch_dir() / "mtcars_residuals.csv").string();
  ASSERT_EQ(run_cli({fixture("mtcars.csv"), "--residuals", out}).status, 0);
  std::ifstream in(out);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "line,label,observed,fitted,residual,standardized_residual");
  EXPECT_EQ(first.rfind("2,Mazda RX4,21,", 0), 0u) << first;

  const std::string file = write_file("labels.csv", ",y,x\n\"a, b\",1.5,2\n\"c\"\"d\",2.5,3.5\nNA,3.25,5\n");
  ASSERT_EQ(run_cli({file, "--residuals", out}).status, 0);
  std::ifstream in2(out);
  std::vector<std::string> ls;
  for (std::string l; std::getline(in2, l);) ls.push_back(l);
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(ls[1].rfind("2,\"a, b\",1.5,", 0), 0u) << ls[1];
  EXPECT_EQ(ls[2].rfind("3,\"c\"\"d\",2.5,", 0), 0u) << ls[2];
  EXPECT_EQ(ls[3].rfind("4,NA,3.25,", 0), 0u) << ls[3];
}

// ---------------------------------------------------------------- text

// Names in Windows-1252 are read as such: the JSON carries them in UTF-8,
// and that spelling, like the file's own bytes, selects them with --x.
TEST(Encoding, LegacyNamesRoundTripThroughJson) {
  const std::string latin = "Gr\xF6\xDF" "e \x80";  // Windows-1252
  const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC";  // the same in UTF-8
  const std::string file = write_file("cp1252.csv", small_csv("y," + latin + ",x2", "\n"));
  const json j = parse_json(run_cli({file, "--json"}));
  EXPECT_EQ(j.at("independent"), json({utf8, "x2"}));
  for (const std::string& name : {j["independent"][0].get<std::string>(), latin}) {
    const json k = parse_json(run_cli({file, "--x", name, "--json"}));
    EXPECT_EQ(k.at("independent"), json({utf8}));
    expect_results(k, direct_call({SMALL[0], SMALL[1]}));
  }
  // Valid UTF-8 stays as it is.
  const std::string file8 = write_file("utf8.csv", small_csv("y," + utf8 + ",x2", "\n"));
  EXPECT_EQ(parse_json(run_cli({file8, "--json"})).at("independent"), json({utf8, "x2"}));
}

// A line feed in a file name or a name prints escaped: one line per message.
TEST(Messages, LineFeedsAreEscaped) {
  const std::string file = (scratch_dir() / "two\nlines.csv").string();
  const Output o = run_cli({file});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.err.find("two\\x0Alines.csv: cannot open"), std::string::npos) << o.err;

  const std::string linefeed = write_file("lf\nname.csv", "y,\"x\none\"\n1,2\n1,3\n");
  const Output w = run_cli({linefeed});
  EXPECT_EQ(w.status, 0);
  const std::vector<std::string> ws = lines(w.err);
  EXPECT_EQ(ws.size(), parse_json(run_cli({linefeed, "--json"})).at("warnings").size());
  const std::string escaped = (scratch_dir() / "lf\\x0Aname.csv: ").string();
  for (const auto& l : ws) EXPECT_EQ(l.rfind("regfit: warning: " + escaped, 0), 0u) << l;
  EXPECT_NE(w.err.find("\"x\\x0Aone\""), std::string::npos) << w.err;
}

// Nineteen variables with long names still fit 80 columns; the partial
// correlation matrix wraps into blocks.
TEST(Report, NineteenVariablesFitEightyColumns) {
  std::string s = "dependent_variable";
  for (int k = 1; k <= 19; ++k) s += ",a_rather_long_name_" + std::to_string(k);
  s += "\n";
  uint32_t seed = 99;
  for (int c = 0; c < 30; ++c) {
    for (int k = 0; k <= 19; ++k) {
      seed = seed * 1664525u + 1013904223u;
      s += (k ? "," : "") + std::to_string(seed >> 22) + "." + std::to_string((seed >> 4) % 1000);
    }
    s += "\n";
  }
  const Output o = run_cli({write_file("wide.csv", s)});
  ASSERT_EQ(o.status, 0) << o.err;
  std::size_t longest = 0;
  for (const auto& l : lines(o.out)) {
    std::size_t w = 0;
    for (unsigned char ch : l) w += (ch & 0xC0) != 0x80;
    longest = std::max(longest, w);
  }
  EXPECT_LE(longest, 80u) << o.out;
  EXPECT_NE(o.out.find("a_rather_long_nam~"), std::string::npos);
}

// ---------------------------------------------------------------- plots

bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

bool is_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, 8);
  return in && std::string(head, 8) == "\x89PNG\r\n\x1A\n";
}

// The SVG renders, and each of the four panels holds one point per used
// case: the points of a panel are the filled paths of its own colour.
TEST(Plot, SvgRendersWithOnePointPerUsedCaseInEachPanel) {
  const std::string svg = (scratch_dir() / "aq.svg").string();
  const Output o = run_cli({fixture("airquality.csv"), "--plot", svg});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("153 read, 111 used"), std::string::npos);
  std::ifstream in(svg);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<std::string, int> fills;
  const std::regex path(R"(<path[^>]*fill:rgb\(([^)]*)\))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), path);
       it != std::sregex_iterator(); ++it)
    ++fills[(*it)[1]];
  int panels = 0;
  for (const auto& [colour, count] : fills)
    if (count == 111) ++panels;
  EXPECT_EQ(panels, 4) << "point colours and counts: " << ::testing::PrintToString(fills);

  if (!have_program("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  const std::string png = (scratch_dir() / "aq_rendered.png").string();
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
  EXPECT_TRUE(is_png(png));
}

TEST(Plot, PngAndWriteErrors) {
  const std::string png = (scratch_dir() / "mtcars.png").string();
  const Output o = run_cli({fixture("mtcars.csv"), "--plot", png, "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(is_png(png));

  const std::string bad = (scratch_dir() / "no-such-dir" / "fit.svg").string();
  const Output e = run_cli({fixture("mtcars.csv"), "--plot", bad});
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find(bad + ": cannot write the plot"), std::string::npos) << e.err;
}

}  // namespace
