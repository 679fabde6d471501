/*
 * Predicts the fitted model for each row of another CSV file and writes the predictions as CSV.
 * predict first maps each kept regressor to a column of the new file, then for each row builds z,
 * a leading 1 followed by the row's values less the fit's means. It gets the fit from the
 * coefficients and its variance from z' (X'X)^-1 z, and both intervals use one t quantile on the
 * fit's residual degrees of freedom.
 */
#include "predict.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <boost/math/distributions/students_t.hpp>
#include <fmt/format.h>

#include "factors.h"

namespace regfit_engine {

namespace {

// Quotes a field only if it holds a comma, a quote or a line break, doubling inner quotes: a"b
// becomes "a""b".
std::string csv_text(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::vector<Prediction> predict(const Table& table, const Dataset& ds, const Fit& r,
                                double level) {
  const std::string& file = table.shown();
  const std::vector<std::string>& header = table.names();
  const char decimal = table.decimal();
  const bool labelled = table.labelled();
  CsvReader csv(table.data(), file, table.sep(), table.data_line());
  std::vector<Field> fields;
  std::size_t count = 0;
  int64_t line = 0;

  // Where each kept independent variable is, by the name rule of every
  // file; a factor's indicator reads the factor's column and compares it
  // with its level.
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
          // Column l of a term carries level l + 1, so the term's first level has no column of its
          // own.
          level_of[j] = &t.levels[l + 1];
          term_of[j] = &t;
        }
    const std::size_t found = table.find(name, file);
    // With row names, column 0 holds the labels, so a match there is no variable.
    if (found == Table::npos || (labelled && found == 0))
      throw InputError(file + ": no column " + regfit_engine::quoted(name) +
                       ", an independent variable of the model");
    where.push_back(found);
    keep[found] = true;
  }

  namespace bm = boost::math;
  const double df = r.df_resid, mse = r.sigma * r.sigma;
  // Two-sided: at level 0.95 the upper tail is 0.025, near 1.96 for many degrees of freedom; with
  // none, q is NaN and so is every interval.
  const double q = df > 0 ? bm::quantile(bm::complement(bm::students_t(df), (1 - level) / 2))
                          : std::numeric_limits<double>::quiet_NaN();
  const std::size_t p = r.kept.size() + 1;
  std::vector<Prediction> out;
  while (csv.next(fields, keep, count, line)) {
    if (count != header.size()) throw InputError(field_count_error(table, line, count));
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
        // The row gets no prediction, but the loop goes on, so later cells are still checked and
        // can throw.
        complete = false;
        continue;
      }
      if (level_of[j]) {
        const auto& lv = term_of[j]->levels;
        const std::string cell_level = level_text(f.text, decimal, term_of[j]->numbers);
        if (std::find(lv.begin(), lv.end(), cell_level) == lv.end())
          throw InputError(table.cell(f.line, where[j]) + ": " + quoted(f.text) +
                           " is no level of the factor (levels: " + quoted_list(lv) + ")");
        // An indicator is 1 where the cell's level is this column's and 0 otherwise, then centred
        // by the column's mean as in the fit.
        z[j + 1] = (cell_level == *level_of[j] ? 1.0 : 0.0) - r.mean[r.kept[j]];
        continue;
      }
      if (kind != CellKind::number) throw InputError(cell_error(table, f.line, where[j], f.text, kind));
      const int k = r.kept[j];
      z[j + 1] = (r.offset[k] != 0 ? d : static_cast<double>(v)) - r.mean[k];
    }
    // Without every value, or without the p x p inverse, the row keeps its NaN fields.
    if (complete && r.xtx_inv.size() == p * p) {
      double fit = r.b_centered, var = 0;
      for (std::size_t j = 0; j + 1 < p; ++j) fit += r.b[r.kept[j] - 1] * z[j + 1];
      for (std::size_t a = 0; a < p; ++a)
        for (std::size_t e = 0; e < p; ++e) var += z[a] * r.xtx_inv[a * p + e] * z[e];
      pr.fit = fit;
      pr.se_fit = std::sqrt(mse * var);
      pr.conf_lo = fit - q * pr.se_fit;
      pr.conf_hi = fit + q * pr.se_fit;
      // A new observation adds its own variance: with sigma 2 and se_fit 1.5, se_new = sqrt(4 +
      // 2.25) = 2.5.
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
  // The label column appears when any prediction has a label.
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
