#include "report.h"

#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

namespace regfit_cli {

namespace {

// Enough digits for every float to read back as the same float.
std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string shown(const std::string& name) {
  return printable(name, std::numeric_limits<std::size_t>::max());
}

// Width on a terminal: UTF-8 continuation bytes take no room.
std::size_t width(const std::string& s) {
  std::size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}

std::string left(const std::string& s, std::size_t w) {
  return s + std::string(w > width(s) ? w - width(s) : 0, ' ');
}
std::string right(const std::string& s, std::size_t w) {
  return std::string(w > width(s) ? w - width(s) : 0, ' ') + s;
}

// JSON with floats as floats, so every number prints with the fewest digits
// that read back as the same float; keys keep their order.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

}  // namespace

std::string text_report(const Origin& origin, const Dataset& ds, const Results& r) {
  const int nvar = ds.nvar();
  std::string out;
  if (origin.bundled) out += "Bundled example: " + origin.description + "\n";

  std::vector<std::string> names;
  for (const auto& n : ds.names) names.push_back(shown(n));

  // Column of labels, then right-aligned numbers.
  std::size_t lw = width("Multiple R");
  for (const auto& n : names) lw = std::max(lw, width(n));
  lw += 2;

  out += left("File", lw) + shown(ds.file) + "\n";
  out += left("Dependent", lw) + names[0] + "\n";
  out += left("Cases", lw) + std::to_string(ds.cases_read) + " read, " +
         std::to_string(ds.cases_used) + " used\n\n";

  std::vector<std::string> c1{"Coefficient"}, c2{"Standardized"};
  for (int k = 0; k < nvar; ++k) {
    c1.push_back(num(r.coef[k]));
    c2.push_back(num(r.std_coef[k]));
  }
  c1.push_back(num(r.intercept));
  std::size_t w1 = 0, w2 = 0;
  for (const auto& s : c1) w1 = std::max(w1, width(s));
  for (const auto& s : c2) w2 = std::max(w2, width(s));
  out += left("Variable", lw) + right(c1[0], w1) + "  " + right(c2[0], w2) + "\n";
  for (int k = 0; k < nvar; ++k)
    out += left(names[k + 1], lw) + right(c1[k + 1], w1) + "  " + right(c2[k + 1], w2) + "\n";
  out += left("Intercept", lw) + right(c1[nvar + 1], w1) + "\n\n";

  out += left("Multiple R", lw) + right(num(r.r), w1) + "\n";
  out += left("R squared", lw) + right(num(r.r2), w1) + "\n\n";

  // The partial correlation matrix, labelled on both sides.
  out += "Partial correlations (dependent variable first)\n";
  std::size_t mw = 0, nw = 0;
  for (float v : r.pcorr) mw = std::max(mw, width(num(v)));
  for (const auto& n : names) {
    mw = std::max(mw, width(n));
    nw = std::max(nw, width(n));
  }
  out += std::string(nw, ' ');
  for (const auto& n : names) out += "  " + right(n, mw);
  out += "\n";
  for (int v = 0; v < r.ncol; ++v) {
    out += left(names[v], nw);
    for (int j = 0; j < r.ncol; ++j) out += "  " + right(num(r.pcorr[v * r.ncol + j]), mw);
    out += "\n";
  }
  return out;
}

std::string json_report(const Origin& origin, const Dataset& ds, const Results& r) {
  Json j;
  j["file"] = ds.file;
  if (origin.bundled) j["bundled_example"] = origin.description;
  j["dependent"] = ds.names[0];
  j["independent"] = Json::array();
  for (int k = 0; k < ds.nvar(); ++k) j["independent"].push_back(ds.names[k + 1]);
  j["cases_read"] = ds.cases_read;
  j["cases_used"] = ds.cases_used;
  // NaN and infinities print as null.
  j["coefficients"] = r.coef;
  j["standardized_coefficients"] = r.std_coef;
  j["intercept"] = r.intercept;
  j["r"] = r.r;
  j["r_squared"] = r.r2;
  Json rows = Json::array();
  for (int v = 0; v < r.ncol; ++v)
    rows.push_back(std::vector<float>(r.pcorr.begin() + v * r.ncol,
                                      r.pcorr.begin() + (v + 1) * r.ncol));
  j["partial_correlations"] = {{"columns", ds.names}, {"matrix", rows}};
  j["warnings"] = r.warnings;
  // Names that are not valid UTF-8 print with replacement characters.
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
}

}  // namespace regfit_cli
