// regfit: analyses a CSV file with the regfit library and prints a report
// or one JSON object.  Exit status 0 on success (warnings included), 2 on
// any error; errors go to stderr and leave stdout empty.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis.h"
#include "csv.h"
#include "dataset.h"
#include "report.h"

namespace regfit_cli {
// The bundled example, embedded at build time from examples/longley.csv.
extern const unsigned char example_csv[];
extern const std::size_t example_csv_size;
}  // namespace regfit_cli

namespace {

constexpr int EXIT_ERROR = 2;

const char* const USAGE = "usage: regfit [FILE.csv] [--y NAME] [--x NAME,NAME,...] [--json]";
const char* const EXAMPLE_FILE = "examples/longley.csv";
const char* const EXAMPLE_DESCRIPTION =
    "the Longley data set (NIST StRD, public domain), examples/longley.csv";

int error(const std::string& message) {
  std::fprintf(stderr, "regfit: error: %s\n", message.c_str());
  return EXIT_ERROR;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "regfit: error: %s\n%s\nRun 'regfit --help' for more.\n",
               message.c_str(), USAGE);
  return EXIT_ERROR;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Multiple linear regression of the columns of a CSV file, computed by the regfit\n"
      "library.  Without FILE it analyses the bundled example, the Longley data set.",
      "regfit"};
  std::string file;
  std::string y;
  std::vector<std::string> x;
  bool json = false;
  app.add_option("FILE", file,
                 "CSV file: a header row of variable names, then one row per case");
  CLI::Option* y_opt =
      app.add_option("--y", y, "dependent variable (default: the first column)")
          ->type_name("NAME");
  CLI::Option* x_opt =
      app.add_option("--x", x,
                     "independent variables, in this order (default: every other column)")
          ->type_name("NAME,NAME,...")
          ->allow_extra_args(false);
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.set_version_flag("--version", "regfit " REGFIT_VERSION);
  app.footer(
      "Missing values: an empty cell, NA or NaN (any case) leaves its case out.\n"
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

  regfit_cli::Selection sel;
  if (y_opt->count()) {
    if (y.empty()) return usage_error("--y: empty name");
    sel.y = y;
  }
  if (x_opt->count()) {
    // Split by hand: every comma separates two names, none may be empty.
    std::vector<std::string> names;
    for (const std::string& arg : x) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = arg.find(',', start);
        names.push_back(arg.substr(start, comma - start));
        if (names.back().empty()) return usage_error("--x: empty name in \"" + arg + "\"");
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    sel.x = names;
  }

  const bool bundled = file.empty() && app.count("FILE") == 0;
  if (!bundled && file.empty()) return usage_error("FILE: empty file name");

  try {
    regfit_cli::Dataset ds;
    if (bundled) {
      regfit_cli::MemorySource src(regfit_cli::example_csv, regfit_cli::example_csv_size);
      ds = regfit_cli::load_dataset(src, EXAMPLE_FILE, sel);
    } else {
      regfit_cli::FileSource src(file);
      ds = regfit_cli::load_dataset(src, file, sel);
    }
    const regfit_cli::Results r = regfit_cli::analyse(ds);
    const regfit_cli::Origin origin{bundled, EXAMPLE_DESCRIPTION};
    const std::string out =
        json ? regfit_cli::json_report(origin, ds, r) : regfit_cli::text_report(origin, ds, r);
    for (const auto& w : r.warnings)
      std::fprintf(stderr, "regfit: warning: %s: %s\n", ds.file.c_str(), w.c_str());
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      return error("cannot write the output");
    return 0;
  } catch (const regfit_cli::InputError& e) {
    return error(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return error("out of memory");
  } catch (const std::exception& e) {
    return error(e.what());
  }
}
