// regfit: analyses a CSV file with the regfit library and prints a report
// or one JSON object.  Exit status 0 on success (warnings included), 2 on
// any error; errors go to stderr and leave stdout empty.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "csv.h"
#include "plot.h"
#include "engine.h"

namespace regfit_cli {
// The bundled example, embedded at build time from examples/longley.csv.
extern const unsigned char example_csv[];
extern const std::size_t example_csv_size;
}  // namespace regfit_cli

namespace {

using regfit_engine::printable;

constexpr int EXIT_ERROR = 2;

const char* const USAGE =
    "usage: regfit [FILE.csv] [--y NAME] [--x NAME,NAME,...] [--json] [--center]\n"
    "              [--level P] [--sep SEP] [--decimal MARK] [--residuals OUT.csv]\n"
    "              [--plot OUT.svg|OUT.png]";
// The line for the exception being handled, on stderr.
int error() {
  std::fprintf(stderr, "%s\n", regfit_engine::error_line().c_str());
  return EXIT_ERROR;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "regfit: error: %s\n%s\nRun 'regfit --help' for more.\n",
               printable(message, 1000).c_str(), USAGE);
  return EXIT_ERROR;
}

struct Args {
  std::optional<std::string> file;  // none: the bundled example
  regfit_engine::Options opt;
  bool json = false;
  std::string residuals;  // file to write, when not empty
  std::string plot;       // file to write, when not empty
};

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Parses the command line into args; returns an exit status when the run
// ends here (help, version, usage errors).
std::optional<int> parse(int argc, char** argv, Args& args) {
  CLI::App app{
      "Multiple linear regression of the columns of a CSV file, computed by the regfit\n"
      "library, with standard errors, t and p-values, confidence intervals, VIFs, the\n"
      "F test and an analysis of variance.  Without FILE it analyses the bundled\n"
      "example, the Longley data set.",
      "regfit"};
  std::string file, y, sep, decimal;
  std::vector<std::string> x;
  app.add_option("FILE", file,
                 "CSV file: a header row of variable names, then\n"
                 "one row per case");
  CLI::Option* y_opt =
      app.add_option("--y", y, "dependent variable (default: the first column)")
          ->type_name("NAME");
  CLI::Option* x_opt =
      app.add_option("--x", x,
                     "independent variables, in this order (default:\n"
                     "every other column)")
          ->type_name("NAME,NAME,...")
          ->allow_extra_args(false);
  app.add_flag("--json", args.json, "print one JSON object instead of the report");
  app.add_flag("--center", args.opt.center,
               "subtract each column's mean before the call (for\n"
               "columns whose mean is large against their\n"
               "spread); the intercept is recovered in double");
  app.add_option("--level", args.opt.level, "confidence level of the intervals (default 0.95)")
      ->type_name("P");
  CLI::Option* sep_opt = app.add_option("--sep", sep,
                                        "field separator: ',', ';' or 'tab' (default:\n"
                                        "the most frequent of them in the header row)")
                             ->type_name("SEP");
  CLI::Option* dec_opt =
      app.add_option("--decimal", decimal,
                     "decimal mark: '.' or ',' (default: ',' with ';'\n"
                     "as separator, else '.')")
          ->type_name("MARK");
  app.add_option("--residuals", args.residuals,
                 "write line, label, observed, fitted, residual\n"
                 "and standardized residual of every case to\n"
                 "this CSV file")
      ->type_name("OUT.csv");
  app.add_option("--plot", args.plot,
                 "draw residuals vs fitted, normal Q-Q,\n"
                 "scale-location and observed vs fitted into\n"
                 "this SVG or PNG file")
      ->type_name("OUT.svg|OUT.png");
  app.set_version_flag("--version", "regfit " REGFIT_VERSION);
  app.footer(
      "Missing values: an empty cell, NA or NaN (any case) leaves its case out.\n"
      "A header whose first cell is empty (R's write.csv) makes the first column case\n"
      "labels.  Names that are not valid UTF-8 are read as Windows-1252.\n"
      "The report fits 80 columns; the partial correlation matrix wraps into blocks\n"
      "of columns.  Warnings (on stderr and in the JSON) say when the data cost digits.\n"
      "Exit status: 0 (warnings included), 2 on errors.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::puts("regfit " REGFIT_VERSION);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (y_opt->count()) {
    y = trimmed(y);
    if (y.empty()) return usage_error("--y: empty name");
    args.opt.sel.y = regfit_engine::to_utf8(y);
  }
  if (x_opt->count()) {
    // Every comma separates two names, none may be empty; spaces around a
    // name are dropped.
    std::vector<std::string> names;
    for (const std::string& arg : x) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = arg.find(',', start);
        names.push_back(regfit_engine::to_utf8(trimmed(arg.substr(start, comma - start))));
        if (names.back().empty()) return usage_error("--x: empty name in \"" + arg + "\"");
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    args.opt.sel.x = names;
  }
  if (sep_opt->count()) {
    if (sep == "," || sep == ";") args.opt.sel.sep = sep[0];
    else if (sep == "tab" || sep == "\t") args.opt.sel.sep = '\t';
    else return usage_error("--sep: \"" + sep + "\" is none of ',', ';', 'tab'");
  }
  if (dec_opt->count()) {
    if (decimal != "." && decimal != ",")
      return usage_error("--decimal: \"" + decimal + "\" is neither '.' nor ','");
    args.opt.sel.decimal = decimal[0];
  }
  if (!(args.opt.level > 0 && args.opt.level < 1))
    return usage_error("--level: the confidence level must lie between 0 and 1");
  if (app.count("FILE")) {
    if (file.empty()) return usage_error("FILE: empty file name");
    args.file = file;
  }
  if (app.count("--residuals") && args.residuals.empty())
    return usage_error("--residuals: empty file name");
  if (app.count("--plot") && !regfit_cli::plot_format_known(args.plot))
    return usage_error("--plot: the file name must end in .svg or .png");
  return std::nullopt;
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    throw regfit_engine::InputError(printable(path, 200) + ": cannot open: " + std::strerror(errno));
  std::string bytes;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool failed = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (failed)
    throw regfit_engine::InputError(printable(path, 200) + ": cannot read: " + std::strerror(err));
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!(out << bytes) || !out.flush())
    throw regfit_engine::InputError(printable(path, 200) + ": cannot write: " + std::strerror(errno));
}

int run(Args& args) {
  std::string bytes;
  std::string file = regfit_engine::EXAMPLE_FILE;
  if (args.file) {
    file = *args.file;
    bytes = read_file(file);
  } else {
    bytes.assign(reinterpret_cast<const char*>(regfit_cli::example_csv),
                 regfit_cli::example_csv_size);
    args.opt.origin = regfit_engine::example_origin();
  }
  // Only what the flags ask for is built.
  regfit_engine::Outputs& want = args.opt.outputs;
  want.text = !args.json;
  want.json = args.json;
  want.residuals = !args.residuals.empty();
  want.plot = !args.plot.empty();
  const regfit_engine::Report rep = regfit_engine::make_report(bytes, file, args.opt);
  if (!args.residuals.empty()) write_file(args.residuals, rep.residuals);
  if (!args.plot.empty()) regfit_cli::plot_fit(args.plot, rep.plot);
  const std::string& out = args.json ? rep.json : rep.text;
  for (const auto& line : regfit_engine::warning_lines(rep))
    std::fprintf(stderr, "%s\n", line.c_str());
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    throw regfit_engine::InputError("cannot write the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Args args;
    if (const auto status = parse(argc, argv, args)) return *status;
    return run(args);
  } catch (...) {
    return error();
  }
}
