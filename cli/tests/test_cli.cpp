// End-to-end tests of the regfit command-line host: every test runs the
// built executable and checks what belongs to it: the arguments, the files
// it reads and writes, its exit status, what it prints on stdout and stderr
// and the plot files it draws.  The analysis itself (reading, figures,
// report, JSON, residuals, plot data) is tested on the engine
// (engine/tests/).
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>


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


json parse_json(const Output& o) {
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << "one JSON object, one line";
  return json::parse(o.out);
}

// A small data set; with another separator and decimal mark, and a byte
// order mark first, as files come.
std::string small_csv(const std::string& header, char sep = ',', char decimal = '.') {
  std::string s = header + "\n";
  for (const char* r : {"2.5,1.25,0.5", "4.75,2.5,-1.5", "3.125,1.875,2.25", "6.5,3.75,0",
                        "5.25,3,1.125", "7.875,4.625,-0.625"}) {
    for (const char* c = r; *c; ++c) s += *c == ',' ? sep : *c == '.' ? decimal : *c;
    s += "\n";
  }
  return s;
}

// ---------------------------------------------------------------- input

// Without FILE, the bundled example: named so in the report and the JSON.
TEST(BundledExample, AnalysedWithoutAFile) {
  const Output text = run_cli({});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.rfind("Bundled example: ", 0), 0u) << text.out;
  const json j = parse_json(run_cli({"--json"}));
  EXPECT_EQ(j.at("file"), "examples/longley.csv");
  EXPECT_NE(j.at("bundled_example").get<std::string>().find("Longley"), std::string::npos);
  EXPECT_EQ(j.at("cases_used"), 16);
}

// A UTF-8 byte order mark is no part of the first column's name: the name
// the JSON gives selects the column.
TEST(Files, ByteOrderMarkIsNoPartOfTheFirstName) {
  const std::string bom = write_file("bom.csv", "\xEF\xBB\xBF" + small_csv("y,x1,x2"));
  const json j = parse_json(run_cli({bom, "--json"}));
  EXPECT_EQ(j.at("dependent"), "y");
  const json k = parse_json(run_cli({bom, "--json", "--y", "x1", "--x", "y"}));
  EXPECT_EQ(k.at("independent"), json({"y"}));
}

// The separator comes from the first record, blank lines skipped.
TEST(Files, SemicolonFileWithBlankFirstLine) {
  const std::string file = write_file("blank_first.csv", "\n" + small_csv("y;x1;x2", ';', ','));
  const json j = parse_json(run_cli({file, "--json"}));
  EXPECT_EQ(j.at("separator"), ";");
  EXPECT_EQ(j.at("independent"), json({"x1", "x2"}));
}

// ---------------------------------------------------------------- arguments

// --y and --x choose the columns; spaces around names are dropped, every
// comma separates two names, and --x given twice adds up.
TEST(Arguments, YAndXNameTheColumns) {
  const std::string file = write_file("select.csv", small_csv("y,x1,x2"));
  const json a = parse_json(run_cli({file, "--y", " x1", "--x", " x2 , y ", "--json"}));
  EXPECT_EQ(a.at("dependent"), "x1");
  EXPECT_EQ(a.at("independent"), json({"x2", "y"}));
  const json b = parse_json(run_cli({file, "--x", "x2", "--x", "x1", "--json"}));
  EXPECT_EQ(b.at("independent"), json({"x2", "x1"}));
  const json c = parse_json(run_cli({"--json", "--y", "x2", file}));
  EXPECT_EQ(c.at("independent"), json({"y", "x1"}));
}

// A name in Windows-1252 on the command line selects the column the JSON
// names in UTF-8, as the UTF-8 spelling does.
TEST(Arguments, LegacyEncodedNamesSelectTheirColumn) {
  const std::string latin = "Gr\xF6\xDF" "e \x80";  // Windows-1252
  const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC";  // the same in UTF-8
  const std::string file = write_file("cp1252.csv", small_csv("y," + latin + ",x2"));
  for (const std::string& name : {latin, utf8})
    EXPECT_EQ(parse_json(run_cli({file, "--x", name, "--json"})).at("independent"), json({utf8}));
}

// --center, --level, --sep and --decimal reach the analysis.
TEST(Arguments, OptionsReachTheAnalysis) {
  const json j = parse_json(run_cli({fixture("offset.csv"), "--center", "--level", "0.9",
                                     "--json"}));
  EXPECT_EQ(j.at("centered"), true);
  EXPECT_EQ(static_cast<float>(j.at("level").get<double>()), 0.9f);
  const std::string semi = write_file("semi.csv", small_csv("y;x1;x2", ';', '.'));
  const json k = parse_json(run_cli({semi, "--sep", ";", "--decimal", ".", "--json"}));
  EXPECT_EQ(k.at("separator").get<std::string>() + k.at("decimal").get<std::string>(), ";.");
  for (const char* bad : {"0", "1", "1.5", "-0.1"}) {
    const Output o = run_cli({fixture("mtcars.csv"), "--level", bad});
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("between 0 and 1"), std::string::npos) << o.err;
  }
}

// The options of the analyses after the fit reach the engine: --robust,
// --subset, --factor and --ref; --predict prints CSV on stdout (or the
// predictions in the JSON), and a missing prediction file is an error.
TEST(Arguments, AnalysisOptionsReachTheEngine) {
  const json r = parse_json(run_cli({fixture("mtcars.csv"), "--robust", "HC3", "--json"}));
  EXPECT_EQ(r.at("standard_errors"), "HC3");
  const json s = parse_json(run_cli({fixture("mtcars.csv"), "--x", "wt,cyl", "--factor", "cyl",
                                     "--ref", "cyl=8", "--subset", "hp < 300", "--json"}));
  EXPECT_EQ(s.at("independent"), json::array({"wt", "cyl[4]", "cyl[6]"}));
  EXPECT_EQ(s.at("subset").at("cases_kept"), 31);
  const std::string fresh = write_file("mt_new.csv", "wt,extra\n2.5,x\n3.25,y\n");
  const Output p = run_cli({fixture("mtcars.csv"), "--x", "wt", "--predict", fresh});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(lines(p.out).size(), 3u) << p.out;
  EXPECT_EQ(p.out.rfind("line,fit,se_fit,conf_lower,conf_upper,pred_lower,pred_upper\n2,", 0), 0u)
      << p.out;
  const json pj = parse_json(run_cli({fixture("mtcars.csv"), "--x", "wt", "--predict", fresh,
                                      "--json"}));
  EXPECT_EQ(pj.at("predictions").size(), 2u);
  const std::string none = (scratch_dir() / "no-such-file.csv").string();
  const Output e = run_cli({fixture("mtcars.csv"), "--predict", none});
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find(none + ": cannot open"), std::string::npos) << e.err;
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* name;
  std::string content;  // written to <name>.csv; "@none": no file; "@dir": a directory
  std::vector<std::string> args;
  std::string where;    // after the file name, e.g. ", line 3, column 2"
  const char* what;     // text within the rest of the line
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
    EXPECT_NE(o.err.find(c.what, head.size()), std::string::npos) << o.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Errors,
    ::testing::Values(
        ErrorCase{"missing_file", "@none", {}, "", "cannot open: No such file"},
        ErrorCase{"unreadable", "@dir", {}, "", "cannot read: Is a directory"},
        ErrorCase{"not_a_number", "y,x1,x2\n1,2,3\n4,5,abc\n", {}, ", line 3, column 3 (x2)",
                  "\"abc\" is not a number nor a missing value"},
        ErrorCase{"unknown_x", "y,x\n1,2\n", {"--x", "x,w"}, "",
                  "--x names \"w\", which is not a column"}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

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
                                           std::vector<std::string>{"--robust", "HC4"},
                                           std::vector<std::string>{"--ref", "Species"},
                                           std::vector<std::string>{"--ref", "=a"},
                                           std::vector<std::string>{"--predict", ""},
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

// ---------------------------------------------------------------- outputs

// Warnings go to stderr, one line each, the JSON's warnings word for word;
// the exit status stays 0, with and without --json.
TEST(Outputs, WarningsOnStderrWithExitZero) {
  const std::string file = fixture("constant.csv");
  const Output o = run_cli({file, "--json"});
  const json w = parse_json(o).at("warnings");
  const std::vector<std::string> err = lines(o.err);
  ASSERT_GT(err.size(), 1u) << o.err;
  ASSERT_EQ(err.size(), w.size()) << o.err;
  for (std::size_t i = 0; i < err.size(); ++i)
    EXPECT_EQ(err[i], "regfit: warning: " + file + ": " + w[i].get<std::string>());
  const Output text = run_cli({file});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, o.err);
}

// --residuals writes the residuals CSV, one row per case of the file.
TEST(Outputs, ResidualsFile) {
  const std::string out = (scratch_dir() / "aq_residuals.csv").string();
  const Output o = run_cli({fixture("airquality.csv"), "--residuals", out, "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::ifstream in(out);
  const std::vector<std::string> ls =
      lines({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  ASSERT_EQ(ls.size(), 154u);
  EXPECT_EQ(ls[0],
            "line,observed,fitted,residual,standardized_residual,studentized_residual,hat,"
            "cooks_distance,dffits");
  // The JSON holds the per-case arrays with --json-cases alone.
  EXPECT_FALSE(parse_json(o).contains("cases"));
  const json with = parse_json(run_cli({fixture("airquality.csv"), "--json-cases"}));
  ASSERT_TRUE(with.contains("cases"));
  EXPECT_EQ(with.at("cases").at("fitted").size(), 153u);

  const std::string bad = (scratch_dir() / "no-such-dir" / "r.csv").string();
  const Output e = run_cli({fixture("airquality.csv"), "--residuals", bad});
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find(bad + ": cannot write"), std::string::npos) << e.err;
}

// A line feed in the file's name prints escaped: one line per message.
TEST(Outputs, LineFeedsInFileNamesAreEscaped) {
  const std::string file = (scratch_dir() / "two\nlines.csv").string();
  const Output o = run_cli({file});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.err.find("two\\x0Alines.csv: cannot open"), std::string::npos) << o.err;

  const std::string linefeed = write_file("lf\nname.csv", "y,\"x\none\"\n1,2\n1,3\n");
  const Output w = run_cli({linefeed});
  EXPECT_EQ(w.status, 0);
  const std::string escaped = (scratch_dir() / "lf\\x0Aname.csv: ").string();
  ASSERT_FALSE(lines(w.err).empty());
  for (const auto& l : lines(w.err)) EXPECT_EQ(l.rfind("regfit: warning: " + escaped, 0), 0u) << l;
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
  EXPECT_EQ(panels, 5) << "point colours and counts: " << ::testing::PrintToString(fills);

  if (!have_program("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  const std::string png = (scratch_dir() / "aq_rendered.png").string();
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
  EXPECT_TRUE(is_png(png));
}

// Three cases whose standardized residuals are all 1 or -1 up to their
// rounding: the scale-location panel's values differ in the last bits, and
// the plot is drawn over a range of their own size (it once ticked that
// range in steps below a double's resolution until memory ran out).
TEST(Plot, ValuesEqualUpToRoundingDrawAsOne) {
  const std::string data = write_file("three.csv", "y,x\n1,1\n2,2\n10,3\n");
  const std::string svg = (scratch_dir() / "three.svg").string();
  const Output o = run_cli({data, "--plot", svg});
  ASSERT_EQ(o.status, 0) << o.err;
  std::ifstream in(svg);
  EXPECT_TRUE(in.good());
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
