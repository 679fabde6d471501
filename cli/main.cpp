// regfit: analyses a CSV file with the regfit library and prints a report
// or one JSON object.  Exit status 0 on success (warnings included), 2 on
// any error; errors go to stderr and leave stdout empty.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "csv.h"
#include "engine.h"
#include "platform.h"
#include "plot.h"

namespace regfit_cli {
// The bundled example, embedded at build time from examples/longley.csv.
extern const unsigned char example_csv[];
// run() wraps the array in a string_view of exactly this many bytes, so the array needs no
// terminator.
extern const std::size_t example_csv_size;
}  // namespace regfit_cli

namespace {

using regfit_engine::printable;

// Returned for usage errors and for any exception caught in main; success, help and version return
// 0.
constexpr int EXIT_ERROR = 2;

const char* const USAGE =
    "usage: regfit [FILE.csv] [--y NAME] [--x NAME,NAME,...] [--json] [--json-cases]\n"
    "              [--center] [--level P] [--sep SEP] [--decimal MARK]\n"
    "              [--residuals OUT.csv] [--plot OUT.svg|OUT.png] [--quiet]\n"
    "              [--robust HC0|HC1|HC2|HC3] [--predict NEW.csv] [--subset EXPR]\n"
    "              [--factor NAME]... [--ref NAME=LEVEL]... [--anova] [--tests]";
// The line for the exception being handled, on stderr.
int error() {
  // Reached only from main's catch (...) handler, where an exception is being handled.
  regfit_cli::write_stderr(regfit_engine::error_line() + "\n");
  return EXIT_ERROR;
}

int usage_error(const std::string& message) {
  // The message passes through printable with a 1000-byte cap so that user text containing control
  // bytes still prints on one line; the usage text and a hint follow.
  regfit_cli::write_stderr("regfit: error: " + printable(message, 1000) + "\n" + USAGE +
                           "\nRun 'regfit --help' for more.\n");
  return EXIT_ERROR;
}

// Filled by parse() and consumed by run(); run() also fills parts of opt, such as the outputs and
// the reading callbacks.
struct Args {
  std::optional<std::string> file;  // none: the bundled example
  regfit_engine::Options opt;
  bool json = false;
  bool json_cases = false;  // the JSON with its per-case arrays
  std::string residuals;  // file to write, when not empty
  std::string plot;       // file to write, when not empty
  bool quiet = false;     // no progress
  std::optional<std::string> predict;  // file to predict for
};

// Drops spaces and tabs at both ends, so " a b\t" becomes "a b" and a blank-only string becomes
// "".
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
  // Options that need checks are first read into these locals and copied into args only once
  // valid.
  std::string file, y, sep, decimal;
  std::vector<std::string> x;
  app.add_option("FILE", file,
                 "CSV file: a header row of variable names, then\n"
                 "one row per case");
  CLI::Option* y_opt =
      app.add_option("--y", y, "dependent variable (default: the first column)")
          ->type_name("NAME");
  // allow_extra_args(false) makes each --x take a single argument, so several names need a
  // repeated --x or commas.
  CLI::Option* x_opt =
      app.add_option("--x", x,
                     "independent variables, in this order (default:\n"
                     "every other column); repeat --x for each, or\n"
                     "separate them by commas (a column's own name,\n"
                     "commas and all, always names that column)")
          ->type_name("NAME[,NAME...]")
          ->allow_extra_args(false);
  // A plain flag; run() turns it on whenever --json-cases is given.
  app.add_flag("--json", args.json, "print one JSON object instead of the report");
  app.add_flag("--json-cases", args.json_cases,
               "as --json, with the per-case arrays (fitted\n"
               "values, residuals, influence measures) in \"cases\"");
  app.add_flag("--center", args.opt.center,
               "shift each column by its mean, rounded so that\n"
               "every shifted value is exact in float, before\n"
               "the call (for columns whose mean is large\n"
               "against their spread); a column that cannot be\n"
               "shifted exactly stays as it is");
  // Read straight into the options; its range is checked after parsing.
  app.add_option("--level", args.opt.level, "confidence level of the intervals (default 0.95)")
      ->type_name("P");
  // The option pointer is kept so count() can tell whether --sep was given; when it was not, the
  // selection keeps its default.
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
                 "write line, label, observed, fitted, residual,\n"
                 "the studentized residuals and the influence\n"
                 "measures of every case to this CSV file")
      ->type_name("OUT.csv");
  // Without plot support the help shows no_plots_reason instead; the option is still parsed, then
  // rejected after parsing.
  app.add_option("--plot", args.plot,
                 regfit_cli::no_plots_reason ? regfit_cli::no_plots_reason
                                             : "draw residuals vs fitted, normal Q-Q,\n"
                                               "scale-location, residuals vs leverage and\n"
                                               "observed vs fitted into this SVG or PNG file")
      ->type_name("OUT.svg|OUT.png");
  app.add_flag("--quiet", args.quiet, "no progress on stderr while a big file is read");
  std::string robust, predict;
  // The type name lists the accepted robust types joined by "|".
  app.add_option("--robust", robust,
                 "heteroscedasticity-consistent standard errors,\n"
                 "t, p and intervals (R's sandwich::vcovHC type);\n"
                 "F becomes the robust Wald test")
      ->type_name(regfit_engine::robust_names("|"));
  CLI::Option* predict_opt =
      app.add_option("--predict", predict,
                     "predict for every row of this CSV file (it names\n"
                     "the independent variables): fit, its standard\n"
                     "error, the confidence interval of the mean and\n"
                     "the prediction interval at --level; CSV on\n"
                     "stdout, or \"predictions\" in the JSON")
          ->type_name("NEW.csv");
  app.add_option("--subset", args.opt.subset,
                 "analyse only the cases for which EXPR is TRUE,\n"
                 "as R's subset = takes it: comparisons of a\n"
                 "column with a number (== != < <= > >=) or a\n"
                 "level in quotes (== !=), NAME %in% c(...),\n"
                 "is.na(NAME), & | ! (or and, or, not) and\n"
                 "parentheses; a case whose EXPR is NA is left out")
      ->type_name("EXPR");
  // Raw NAME=LEVEL strings, split after parsing.
  std::vector<std::string> refs;
  app.add_option("--factor", args.opt.factors.factors,
                 "treat this numeric column as codes of a factor\n"
                 "(text columns are factors anyway); may repeat")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--ref", refs,
                 "reference level of a factor (default: the first\n"
                 "in sorted order); may repeat")
      ->type_name("NAME=LEVEL")
      ->allow_extra_args(false);
  app.add_flag("--anova", args.opt.anova,
               "add the sequential analysis of variance (R's\n"
               "anova(fit): each term after those before it; a\n"
               "factor is one term) and the type II one\n"
               "(car::Anova: each term after all the others)");
  app.add_flag("--tests", args.opt.tests,
               "add the diagnostic tests of the residuals, as\n"
               "lmtest and R give them: Breusch-Pagan\n"
               "(studentized, bptest), Durbin-Watson (dwtest's\n"
               "normal approximation, in the file's order),\n"
               "RESET (resettest: fitted^2 and ^3), Shapiro-Wilk\n"
               "(shapiro.test, 3 to 5000 cases)");
  // CLI11 reports --version, like --help, by throwing; both are caught below.
  app.set_version_flag("--version", "regfit " REGFIT_VERSION);
  // Options are --name everywhere: on Windows, CLI11 would read an argument
  // starting with '/' (a path from the drive's root) as an option.
  app.allow_windows_style_options(false);
  app.footer(
      "Missing values: an empty cell, NA or NaN (any case) leaves its case out.\n"
      "A header whose first cell is empty (R's write.csv) makes the first column case\n"
      "labels.  Names that are not valid UTF-8 are read as Windows-1252.\n"
      "The report fits 80 columns; the partial correlation matrix wraps into blocks\n"
      "of columns.  Warnings (on stderr and in the JSON) say when the data cost digits.\n"
      "Exit status: 0 (warnings included), 2 on errors.");

  try {
    // Help and version print to stdout and return 0; every other CLI11 parse error becomes a usage
    // error with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    regfit_cli::write_stdout(app.help());
    return 0;
  } catch (const CLI::CallForVersion&) {
    regfit_cli::write_stdout("regfit " REGFIT_VERSION "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  // Names go to the engine as given: a column's exact name selects it, and
  // an --x that names no column but holds commas is a list.
  if (y_opt->count()) {
    // A blank-only name is rejected; otherwise the untrimmed text is used, so outer blanks remain
    // part of the name.
    if (trimmed(y).empty()) return usage_error("--y: empty name");
    args.opt.sel.y = regfit_engine::to_utf8(y);
  }
  if (x_opt->count()) {
    std::vector<std::string> names;
    for (const std::string& arg : x) {
      // Each --x argument is checked on its own; the message quotes the whole argument.
      if (trimmed(arg).empty()) return usage_error("--x: empty name in \"" + arg + "\"");
      names.push_back(regfit_engine::to_utf8(arg));
    }
    args.opt.sel.x = names;
  }
  if (sep_opt->count()) {
    // "tab" and a literal tab character both select '\t'.
    if (sep == "," || sep == ";") args.opt.sel.sep = sep[0];
    else if (sep == "tab" || sep == "\t") args.opt.sel.sep = '\t';
    else return usage_error("--sep: \"" + sep + "\" is none of ',', ';', 'tab'");
  }
  if (dec_opt->count()) {
    if (decimal != "." && decimal != ",")
      return usage_error("--decimal: \"" + decimal + "\" is neither '.' nor ','");
    // The check above leaves decimal as "." or ",", so its first byte is the mark.
    args.opt.sel.decimal = decimal[0];
  }
  if (app.count("--robust")) {
    // An empty result means the name is not one of the robust types.
    const auto type = regfit_engine::robust_of(robust);
    if (!type)
      return usage_error("--robust: \"" + robust + "\" is none of " +
                         regfit_engine::robust_names(", "));
    args.opt.robust = *type;
  }
  for (const std::string& r : refs) {
    // Splitting at the last '=' lets the name contain '=': "a=b=c" gives name "a=b" and level "c".
    // A leading '=' means an empty name and is rejected; an empty level, as in "g=", passes.
    const std::size_t eq = r.rfind('=');
    if (eq == std::string::npos || eq == 0)
      return usage_error("--ref: \"" + r + "\" is not NAME=LEVEL");
    args.opt.factors.refs[regfit_engine::to_utf8(r.substr(0, eq))] =
        regfit_engine::to_utf8(r.substr(eq + 1));
  }
  // Factor names are converted in place after parsing, as the --y and --x names are.
  for (auto& f : args.opt.factors.factors) f = regfit_engine::to_utf8(f);
  if (predict_opt->count()) {
    if (predict.empty()) return usage_error("--predict: empty file name");
    args.predict = predict;
  }
  // Written as a negation so NaN fails too, since every comparison with NaN is false; 0 and 1
  // themselves are rejected.
  if (!(args.opt.level > 0 && args.opt.level < 1))
    return usage_error("--level: the confidence level must lie between 0 and 1");
  // count() tells an absent FILE, which selects the bundled example, from an empty argument, which
  // is an error.
  if (app.count("FILE")) {
    if (file.empty()) return usage_error("FILE: empty file name");
    args.file = file;
  }
  if (app.count("--residuals") && args.residuals.empty())
    return usage_error("--residuals: empty file name");
  if (app.count("--plot") && regfit_cli::no_plots_reason) {
    std::string why = regfit_cli::no_plots_reason;
    // Line breaks in the reason become spaces so the error stays on one line.
    std::replace(why.begin(), why.end(), '\n', ' ');
    return usage_error("--plot: " + why);
  }
  if (app.count("--plot") && !regfit_cli::plot_format_known(args.plot))
    return usage_error("--plot: the file name must end in .svg or .png");
  // No exit status: main goes on to run().
  return std::nullopt;
}

using regfit_cli::InputFile;

// "512 MB of 1.8 GB, 850 MB/s, 1 s left" on one line of a terminal.
class Progress {
 public:
  // start_ is set here, so the rate counts from when reading begins.
  explicit Progress(std::string file) : file_(std::move(file)) {}
  // Clears the status line only if one was drawn.
  ~Progress() {
    if (shown_) regfit_cli::status_line("");
  }
  void operator()(std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Nothing is drawn in the first half second, then at most once per 200 ms: calls at 0.3 s, 0.6
    // s, 0.7 s and 0.81 s draw only at 0.6 and 0.81 s.
    if (seconds < 0.5 || (shown_ && now - last_ < std::chrono::milliseconds(200))) return;
    last_ = now;
    shown_ = true;
    // Average bytes per second since start, and the seconds left at that rate: 512e6 of 1.8e9
    // bytes after 2 s gives 256 MB/s and about 5 s left. seconds is at least 0.5 here, so there is
    // no division by zero.
    const double rate = done / seconds;
    const double left = rate > 0 ? (total - done) / rate : 0;
    regfit_cli::status_line(fmt::format("regfit: reading {}: {:.0f} of {:.0f} MB, {:.0f} MB/s, {:.0f} s left",
                                        file_, done / 1e6, total / 1e6, rate / 1e6, left));
  }

 private:
  std::string file_;
  // last_ is only read once shown_ is true, after it has been set.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
  bool shown_ = false;
};

// Files from this size on show progress (on a terminal).
constexpr std::size_t PROGRESS_BYTES = std::size_t(64) << 20;

// Chooses the input bytes, the mapped file or the embedded example, and sets which outputs to
// build. It calls make_report once, then writes the residuals file, the plot, the warnings and
// stdout, in that order. Failures throw and reach main.
int run(Args& args) {
  std::optional<InputFile> input;
  std::string_view bytes;
  std::string file = regfit_engine::EXAMPLE_FILE;
  if (args.file) {
    file = *args.file;
    // bytes views data owned by input, which lives until run returns; the done_with callback also
    // refers to input.
    input.emplace(file);
    bytes = input->bytes();
    // Forwards each byte range the engine passes to input->done_with.
    args.opt.sel.done_with = [&](std::size_t b, std::size_t e) { input->done_with(b, e); };
  } else {
    bytes = std::string_view(reinterpret_cast<const char*>(regfit_cli::example_csv),
                             regfit_cli::example_csv_size);
    args.opt.origin = regfit_engine::example_origin();
  }
  // The file to predict for is read in place, as the data file is.
  std::optional<InputFile> fresh;
  if (args.predict) {
    // fresh must outlive predict_bytes, which views its data, through make_report.
    fresh.emplace(*args.predict);
    args.opt.predict_bytes = regfit_engine::Bytes(fresh->bytes());
    args.opt.predict_file = *args.predict;
  }
  // Only what the flags ask for is built.
  regfit_engine::Outputs& want = args.opt.outputs;
  args.json = args.json || args.json_cases;
  // The text report is built only without --json and --predict; --predict alone sends the
  // predictions CSV to stdout.
  want.text = !args.json && !args.predict;
  want.json = args.json;
  want.json_cases = args.json_cases;
  // Not built into the report: write_residuals streams it below, part by part, into the file.
  want.residuals = false;  // written below a part at a time
  want.per_case = !args.residuals.empty();
  want.plot = !args.plot.empty();
  args.opt.sel.threads = regfit_cli::usable_cpus();
  std::optional<Progress> progress;
  // Progress is shown only without --quiet, for inputs of at least 64 MiB (67,108,864 bytes), and
  // when stderr is a terminal.
  if (!args.quiet && bytes.size() >= PROGRESS_BYTES && regfit_cli::stderr_is_terminal()) {
    progress.emplace(printable(file, 60));
    // Captures progress by reference; it stays alive until the reset after make_report.
    args.opt.sel.progress = [&](std::size_t done, std::size_t total) { (*progress)(done, total); };
  }
  const regfit_engine::Report rep = regfit_engine::make_report(bytes, file, args.opt);
  // Destroys Progress, clearing its status line, before warnings or output are written.
  progress.reset();
  if (!args.residuals.empty()) {
    regfit_cli::OutputFile res(args.residuals);
    regfit_engine::write_residuals(rep, [&](std::string_view part) { res.write(part); });
    res.finish();
  }
  if (!args.plot.empty()) regfit_cli::plot_fit(args.plot, rep.plot);
  // JSON takes priority, then the predictions, then the text report.
  const std::string& out =
      args.json ? rep.json : args.predict ? rep.predictions_csv : rep.text;
  // Warnings go to stderr before the main output goes to stdout.
  for (const auto& line : regfit_engine::warning_lines(rep))
    regfit_cli::write_stderr(line + "\n");
  // A failed write to stdout becomes an exception, so main returns status 2.
  if (!regfit_cli::write_stdout(out))
    throw regfit_engine::InputError("cannot write the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Every exception from converting the arguments, parsing, reading or writing ends in error()
    // and status 2.
    regfit_cli::Arguments utf8(argc, argv);
    Args args;
    if (const auto status = parse(utf8.argc(), utf8.argv(), args)) return *status;
    return run(args);
  } catch (...) {
    return error();
  }
}
