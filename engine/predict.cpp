#include "predict.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <boost/math/distributions/students_t.hpp>
#include <fmt/format.h>

namespace regfit_engine {

namespace {

std::string csv_text(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::vector<Prediction> predict(std::string_view bytes, const std::string& file_name, char decimal,
                                const Dataset& ds, const Fit& r, double level) {
  const std::string file = printable(to_utf8(file_name), 200);
  std::string decoded;
  bytes = text_of(bytes, decoded, file);
  const char sep = detect_separator(bytes);
  if (!decimal) decimal = sep == ';' ? ',' : '.';
  if (decimal == sep)
    throw InputError(file + ": the decimal mark and the separator are both " +
                     quoted(std::string(1, sep)));
  CsvReader csv(bytes, file, sep);
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;
  csv.limit_fields(MAX_NAME_BYTES, "column name");
  if (!csv.next(fields, std::vector<bool>(CsvReader::MAX_COLUMNS, true), count, line))
    throw InputError(file + ": empty file: a header row naming the independent variables is needed");
  std::vector<std::string> header;
  for (std::size_t i = 0; i < count; ++i) header.push_back(to_utf8(fields[i].text));
  csv.limit_fields(CsvReader::MAX_FIELD_BYTES, "field");
  const bool labelled = header.size() > 1 && header[0].empty();

  // Where each kept independent variable is; a factor's indicator reads
  // the factor's column and compares it with its level.
  std::vector<std::size_t> where;
  std::vector<const std::string*> level_of(r.kept.size(), nullptr);
  std::vector<const Term*> term_of(r.kept.size(), nullptr);
  std::vector<bool> keep(header.size(), false);
  if (labelled) keep[0] = true;
  for (std::size_t j = 0; j < r.kept.size(); ++j) {
    const int k = r.kept[j];
    std::string name = ds.names[k];
    for (const Term& t : r.terms)
      for (std::size_t l = 0; l < t.columns.size(); ++l)
        if (t.columns[l] == k) {
          name = t.name;
          level_of[j] = &t.levels[l + 1];
          term_of[j] = &t;
        }
    std::size_t found = header.size();
    for (std::size_t i = labelled ? 1 : 0; i < header.size(); ++i)
      if (header[i] == name) found = i;
    if (found == header.size())
      throw InputError(file + ": no column " + regfit_engine::quoted(name) +
                       ", an independent variable of the model");
    where.push_back(found);
    keep[found] = true;
  }

  namespace bm = boost::math;
  const double df = r.df_resid, mse = r.sigma * r.sigma;
  const double q = df > 0 ? bm::quantile(bm::complement(bm::students_t(df), (1 - level) / 2))
                          : std::numeric_limits<double>::quiet_NaN();
  const std::size_t p = r.kept.size() + 1;
  std::vector<Prediction> out;
  while (csv.next(fields, keep, count, line)) {
    if (count != header.size())
      throw InputError(file + ", line " + std::to_string(line) + ": " + std::to_string(count) +
                       (count == 1 ? " field" : " fields") + ", but the header has " +
                       std::to_string(header.size()) + " columns");
    Prediction pr;
    pr.line = line;
    if (labelled) pr.label = to_utf8(fields[0].text);
    // z = (1, x - mean) as the fit saw x: the float, or for a shifted
    // column the file's value.
    std::vector<double> z(p, 1.0);
    bool complete = true;
    for (std::size_t j = 0; j < where.size(); ++j) {
      const Field& f = fields[where[j]];
      float v;
      double d;
      const CellKind kind = parse_cell(f.text, decimal, v, d);
      if (kind == CellKind::missing) {
        complete = false;
        continue;
      }
      if (level_of[j]) {
        const auto& lv = term_of[j]->levels;
        if (std::find(lv.begin(), lv.end(), f.text) == lv.end())
          throw InputError(file + ", line " + std::to_string(f.line) + ", column " +
                           std::to_string(where[j] + 1) + " (" + printable(header[where[j]], 24) +
                           "): " + quoted(f.text) + " is no level of the factor (levels: " +
                           [&] {
                             std::string s;
                             for (const auto& l : lv) s += (s.empty() ? "" : ", ") + quoted(l);
                             return s;
                           }() + ")");
        z[j + 1] = (f.text == *level_of[j] ? 1.0 : 0.0) - r.mean[r.kept[j]];
        continue;
      }
      if (kind != CellKind::number)
        throw InputError(file + ", line " + std::to_string(f.line) + ", column " +
                         std::to_string(where[j] + 1) + " (" + printable(header[where[j]], 24) +
                         "): " + quoted(f.text) +
                         (kind == CellKind::not_a_number ? " is not a number nor a missing value"
                                                         : " is beyond the float range"));
      const int k = r.kept[j];
      z[j + 1] = (r.offset[k] != 0 ? d : static_cast<double>(v)) - r.mean[k];
    }
    if (complete && r.xtx_inv.size() == p * p) {
      double fit = r.b_centered, var = 0;
      for (std::size_t j = 0; j + 1 < p; ++j) fit += r.b[r.kept[j] - 1] * z[j + 1];
      for (std::size_t a = 0; a < p; ++a)
        for (std::size_t e = 0; e < p; ++e) var += z[a] * r.xtx_inv[a * p + e] * z[e];
      pr.fit = fit;
      pr.se_fit = std::sqrt(mse * var);
      pr.conf_lo = fit - q * pr.se_fit;
      pr.conf_hi = fit + q * pr.se_fit;
      const double se_new = std::sqrt(mse + pr.se_fit * pr.se_fit);
      pr.pred_lo = fit - q * se_new;
      pr.pred_hi = fit + q * se_new;
    }
    out.push_back(pr);
  }
  return out;
}

std::string predictions_csv(const std::vector<Prediction>& p) {
  bool labels = false;
  for (const auto& x : p) labels = labels || !x.label.empty();
  auto value = [](double v) { return std::isfinite(v) ? fmt::format("{}", v) : std::string(); };
  std::string out = labels ? "line,label," : "line,";
  out += "fit,se_fit,conf_lower,conf_upper,pred_lower,pred_upper\n";
  for (const auto& x : p) {
    out += std::to_string(x.line);
    if (labels) out += "," + csv_text(x.label);
    for (double v : {x.fit, x.se_fit, x.conf_lo, x.conf_hi, x.pred_lo, x.pred_hi})
      out += "," + value(v);
    out += "\n";
  }
  return out;
}

}  // namespace regfit_engine
