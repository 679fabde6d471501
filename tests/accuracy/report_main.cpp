// accuracy_report: writes docs/accuracy.md, or checks that it is current.
//   accuracy_report [--strd DIR] [--output FILE | --check FILE]
// Without --output or --check the report goes to standard output.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "report.h"

int main(int argc, char** argv) {
  std::string dir = REGFIT_STRD_DIR, output, check;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option needs a following argument, so an option given last without a value, like any
    // unknown word, falls to the usage message and exit status 2.
    if (i + 1 < argc && arg == "--strd") {
      dir = argv[++i];
    } else if (i + 1 < argc && arg == "--output") {
      output = argv[++i];
    } else if (i + 1 < argc && arg == "--check") {
      check = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--strd DIR] [--output FILE | --check FILE]\n", argv[0]);
      return 2;
    }
  }
  try {
    const std::string report = accuracy::render_report(dir);
    // --check is tested before --output, so with both given only the check runs and nothing is
    // written.
    if (!check.empty()) {
      std::ifstream in(check, std::ios::binary);
      std::stringstream have;
      have << in.rdbuf();
      // A file that cannot be opened leaves in failed, so it counts as not current just like a
      // byte difference; binary mode keeps line endings from being translated before the
      // comparison.
      if (!in || have.str() != report) {
        std::fprintf(stderr, "%s is not current: run tools/accuracy.sh\n", check.c_str());
        return 1;
      }
      return 0;
    }
    if (output.empty()) {
      std::cout << report;
      return 0;
    }
    std::ofstream out(output, std::ios::binary);
    out << report;
    // The stream state is tested after the write, so a failure to open and a failure to write both
    // end here.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", output.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "accuracy_report: %s\n", e.what());
    return 1;
  }
}
