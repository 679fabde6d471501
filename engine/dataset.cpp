#include "dataset.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "regfit.h"

namespace regfit_engine {

namespace {

// "y, x1, x2" for messages, shortened when the header is long.
std::string column_list(const std::vector<std::string>& names, std::size_t first) {
  std::string s;
  const std::size_t count = names.size() - first;
  const std::size_t show = count > 12 ? 10 : count;
  for (std::size_t i = 0; i < show; ++i) s += (i ? ", " : "") + printable(names[first + i], 24);
  if (show < count) s += ", ... (" + std::to_string(count) + " columns)";
  return s;
}

}  // namespace

std::vector<std::size_t> resolve(const Table& table, const Selection& sel) {
  const std::string& file = table.shown();
  const std::vector<std::string>& header = table.names();
  const std::size_t first = table.first();
  auto find = [&](const std::string& name, const char* option) {
    const std::size_t i = table.find(name, option);
    if (i == Table::npos)
      throw InputError(file + ": " + option + " names " + quoted(name) +
                       ", which is not a column (columns: " + column_list(header, first) + ")");
    return i;
  };

  std::vector<std::size_t> cols;
  if (first >= header.size())
    throw InputError(file + ": no variable: the file has only the column of case labels");
  cols.push_back(sel.y ? find(*sel.y, "--y") : first);
  if (sel.x) {
    std::vector<bool> taken(header.size(), false);
    taken[cols[0]] = true;
    auto add = [&](const std::string& name) {
      const std::size_t c = find(name, "--x");
      if (c == cols[0])
        throw InputError(file + ": the dependent variable " + quoted(header[c]) +
                         " is also among the independent variables (--x)");
      if (taken[c]) throw InputError(file + ": --x names " + quoted(header[c]) + " twice");
      taken[c] = true;
      cols.push_back(c);
    };
    for (const std::string& entry : *sel.x) {
      if (entry.find(',') == std::string::npos || table.find(entry, "--x") != Table::npos) {
        add(entry);
      } else {
        // A list: every comma separates two names, none may be empty.
        std::size_t start = 0;
        for (;;) {
          const std::size_t comma = entry.find(',', start);
          const std::string name = entry.substr(start, comma - start);
          if (trimmed(name).empty())
            throw InputError(file + ": --x: empty name in " + quoted(entry, 200));
          add(name);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    }
  } else {
    for (std::size_t i = first; i < header.size(); ++i)
      if (i != cols[0]) cols.push_back(i);
  }
  const std::size_t nvar = cols.size() - 1;
  if (nvar == 0)
    throw InputError(file + ": no independent variable: the file has no column besides " +
                     quoted(header[cols[0]]));
  if (nvar > REGFIT_MAX_VARS)
    throw InputError(file + ": " + std::to_string(nvar) +
                     " independent variables; the library analyses at most " +
                     std::to_string(REGFIT_MAX_VARS) + " (choose them with --x)");
  return cols;
}

namespace {

// ---------------------------------------------------------------- pieces

// A piece of the data rows, cut right after a line feed.
struct Piece {
  std::size_t begin = 0, end = 0;  // in the data rows' bytes
  int64_t first_line = 0;          // line number of its first byte
  int64_t lines = 0;               // line ends in it (LF, CRLF or CR)
  std::size_t records = 0;         // records that end in it
  bool ends_in_quotes = false;     // its last line feed lies inside a quoted field
  std::size_t first_case = 0;
};

// Counts what a piece holds, as CsvReader reads it: its line ends, and the
// records that end in it (blank lines are none) when it starts at the start
// of a record or, with in_quotes, inside a quoted field.  `last`: the piece
// ends the file, which ends its last record.
// Counts the lines and records of a piece from its start for as long as
// there are no quotes and no bare CRs, a line at a time: a line is a record
// unless it holds blanks only.  Returns where it stopped, at the start of a
// line, and how far it gave bytes back.
std::size_t count_plain_lines(std::string_view data, char sep, bool last, Piece& piece,
                              std::size_t& released,
                              const std::function<void(std::size_t, std::size_t)>& release) {
  const char* const s = data.data();
  std::size_t i = piece.begin;
  if (std::memchr(s + i, '"', piece.end - i)) return i;
  const auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
  while (i != piece.end) {
    const char* lf = static_cast<const char*>(std::memchr(s + i, '\n', piece.end - i));
    if (!lf && !last) return i;
    const std::size_t stop = lf ? static_cast<std::size_t>(lf - s) : piece.end;
    std::size_t text_end = stop;
    if (text_end != i && s[text_end - 1] == '\r') --text_end;  // CRLF, or a CR at the end
    if (std::memchr(s + i, '\r', text_end - i)) return i;
    std::size_t q = i;
    while (q != text_end && blank(s[q])) ++q;
    piece.records += q != text_end;
    piece.lines += lf || text_end != stop;
    i = lf ? stop + 1 : stop;
    if (release && ((i - released) >> 23)) {
      release(released, i);
      released = i;
    }
  }
  return i;
}

// Counts what a piece holds, as CsvReader reads it: its line ends, and the
// records that end in it (blank lines are none) when it starts at the start
// of a record or, with in_quotes, inside a quoted field.  `last`: the piece
// ends the file, which ends its last record.
void count_piece(std::string_view data, char sep, bool in_quotes, bool last, Piece& piece,
                 const std::function<void(std::size_t, std::size_t)>& release) {
  piece.lines = 0;
  piece.records = 0;
  std::size_t released = piece.begin;
  const std::size_t plain =
      in_quotes ? piece.begin : count_plain_lines(data, sep, last, piece, released, release);
  enum State { FIELD_START, UNQUOTED, QUOTED, QUOTE_IN_QUOTED, AFTER_QUOTED };
  unsigned char special[256] = {};
  for (const char c : {sep, '\n', '\r', '"'}) special[static_cast<unsigned char>(c)] = 1;
  const auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
  State state = in_quotes ? QUOTED : FIELD_START;
  bool content = in_quotes;  // the record has a separator or a non-blank field
  std::size_t records = piece.records;
  int64_t lines = piece.lines;
  const char* const s = data.data();
  std::size_t i = plain;
  const std::size_t end = piece.end;
  while (i < end) {
    if ((i - released) >> 23) {
      if (release) release(released, i);
      released = i;
    }
    const char c = s[i];
    switch (state) {
      case UNQUOTED:
        while (i < end && !special[static_cast<unsigned char>(s[i])]) ++i;
        if (i == end) continue;
        if (s[i] == sep) {
          state = FIELD_START;
          ++i;
          continue;
        }
        if (s[i] == '"') {  // a quote inside unquoted text is text
          ++i;
          continue;
        }
        break;  // a line end, below
      case QUOTED:
        if (c == '"') state = QUOTE_IN_QUOTED;
        break;
      case QUOTE_IN_QUOTED:
        if (c == '"') {
          state = QUOTED;
          break;
        }
        state = AFTER_QUOTED;
        continue;  // this byte again, after the closing quote
      case FIELD_START:
      case AFTER_QUOTED:
        if (blank(c) || c == '\n' || c == '\r') break;
        content = true;
        if (c == sep) {
          state = FIELD_START;
        } else if (c == '"' && state == FIELD_START) {
          state = QUOTED;
        } else {
          state = UNQUOTED;  // (text after a closing quote: the reader refuses it)
        }
        break;
    }
    if (s[i] == '\n' || s[i] == '\r') {
      if (s[i] == '\n' || i + 1 == end || s[i + 1] != '\n') ++lines;
      if (state != QUOTED) {
        records += content;
        content = false;
        state = FIELD_START;
      }
    }
    ++i;
  }
  if (last && state != QUOTED) records += content;
  if (release && end > released) release(released, end);
  piece.lines = lines;
  piece.records = records;
  piece.ends_in_quotes = state == QUOTED;
}

// Where the data rows are cut for n threads: after a line feed near each
// n-th of the bytes.
std::vector<Piece> cut(std::string_view data, std::size_t n) {
  std::vector<Piece> pieces;
  std::size_t begin = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    std::size_t end = data.size();
    if (k < n) {
      const std::size_t at = data.size() / n * k;
      if (at < begin) continue;
      const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
      if (!lf) continue;
      end = static_cast<std::size_t>(static_cast<const char*>(lf) - data.data()) + 1;
    }
    if (end <= begin) continue;
    Piece p;
    p.begin = begin;
    p.end = end;
    pieces.push_back(p);
    begin = end;
  }
  if (pieces.empty()) pieces.push_back(Piece{0, data.size()});
  pieces.back().end = data.size();
  return pieces;
}

// Runs job(k) for every piece, on up to `threads` threads; on this thread
// alone when there is one.  Calls tick now and then on this thread.
template <typename Job>
void for_each_piece(std::size_t pieces, unsigned threads, Job job, const std::function<void()>& tick) {
  if (threads <= 1 || pieces <= 1) {
    for (std::size_t k = 0; k < pieces; ++k) job(k);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> running{0};
  std::mutex m;
  std::condition_variable done;
  std::vector<std::thread> pool;
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads, pieces));
  const auto work = [&] {
    for (std::size_t k; (k = next++) < pieces;) job(k);
  };
  running = count;
  for (unsigned t = 0; t < count; ++t) {
    try {
      pool.emplace_back([&] {
        work();
        std::lock_guard<std::mutex> lock(m);
        --running;
        done.notify_one();
      });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there (and this one) do it all.
      std::lock_guard<std::mutex> lock(m);
      running -= count - t;
      break;
    }
  }
  if (pool.empty()) work();
  {
    std::unique_lock<std::mutex> lock(m);
    while (running > 0) {
      done.wait_for(lock, std::chrono::milliseconds(200));
      if (tick && running > 0) {
        lock.unlock();
        tick();
        lock.lock();
      }
    }
  }
  for (std::thread& t : pool) t.join();
}

// What reading one piece's rows gives besides the columns.
struct PieceResult {
  std::exception_ptr error;
  std::size_t error_case = 0;  // the case whose record raised it
  int64_t used = 0;
  std::vector<double> rounding;
  std::vector<FileFigures> figures;
  std::atomic<std::size_t> done{0};  // bytes read
  // Per analysed column: the texts met, by their code in this piece; whether
  // a cell held a number; the first cell that is no number.
  std::vector<std::unordered_map<std::string, uint32_t>> codes;
  std::vector<std::vector<std::string>> texts;
  std::vector<char> numbers;
  std::vector<Parsed::Cell> bad;
};

struct Layout {
  const Table* table;
  std::vector<std::size_t> cols;
  std::vector<bool> by_value;  // per analysed column: numbers are levels too
  const std::vector<int32_t>* keep = nullptr;
  char sep, decimal;
};

// Reads the rows of one piece into their cases, from piece.first_case on.
void read_piece(std::string_view data, const Piece& piece, const Layout& lay, Dataset& ds,
                PieceResult& out, bool report, const std::function<void(std::size_t)>& tick,
                const std::function<void(std::size_t, std::size_t)>& release) {
  const Table& table = *lay.table;
  const std::vector<std::string>& header = table.names();
  const std::size_t ncol = lay.cols.size();
  out.rounding.assign(ncol, 0.0);
  out.figures.assign(ncol, FileFigures());
  std::vector<double> file(ncol);
  const std::vector<int32_t>* keep_case = lay.keep;
  out.codes.resize(ncol);
  out.texts.resize(ncol);
  out.numbers.assign(ncol, 0);
  out.bad.resize(ncol);
  CsvReader csv(data.substr(piece.begin, piece.end - piece.begin), table.shown(), lay.sep,
                piece.first_line);
  std::vector<bool> keep(header.size(), false);
  for (std::size_t c : lay.cols) keep[c] = true;
  if (table.labelled()) keep[0] = true;
  std::vector<Span> spans;
  std::vector<double> moved(ncol);
  // Rows go through a small tile, column after column, into the block: a
  // run of TILE values per column at a time instead of one value in each
  // of ncol far-apart places per row.
  constexpr std::size_t TILE = 512;
  std::vector<float> tile(ncol * TILE);
  std::size_t tile_first = piece.first_case;
  const auto flush = [&](std::size_t upto) {
    const std::size_t n = upto - tile_first;
    for (std::size_t k = 0; k < ncol; ++k)
      std::memcpy(ds.values[k] + tile_first, tile.data() + k * TILE, n * sizeof(float));
    tile_first = upto;
  };
  std::string scratch;
  std::size_t count = 0;
  int64_t line = 0;
  std::size_t c = piece.first_case;
  const std::size_t stop = piece.first_case + piece.records;
  std::size_t released = 0;
  // A text's code in this piece.
  const auto code = [&](std::size_t k, std::string text) {
    const auto [it, fresh] =
        out.codes[k].emplace(std::move(text), static_cast<uint32_t>(out.texts[k].size()));
    if (fresh) out.texts[k].push_back(it->first);
    float cell;
    std::memcpy(&cell, &it->second, sizeof cell);
    return cell;
  };
  for (;;) {
    out.error_case = c;
    if (!csv.next(spans, keep, count, line)) break;
    if (count != header.size()) throw InputError(field_count_error(table, line, count));
    if (c == stop) throw std::logic_error("the rows of a piece outnumber its count");
    if (table.labelled()) {
      std::string label = to_utf8(spans[0].text());
      if (label.size() > MAX_NAME_BYTES)
        throw InputError(table.line(line) + ", column 1: case label longer than " +
                         std::to_string(MAX_NAME_BYTES) + " bytes in UTF-8");
      ds.labels[c] = std::move(label);
    }
    int32_t complete = 1;
    for (std::size_t k = 0; k < ncol; ++k) {
      const Span& f = spans[lay.cols[k]];
      std::string_view text = f.raw();
      if (f.doubled_quotes) text = scratch = f.text();
      float v = std::numeric_limits<float>::quiet_NaN();
      double d = std::numeric_limits<double>::quiet_NaN();
      const CellKind kind = parse_cell(text, lay.decimal, v, d);
      moved[k] = 0;
      if (kind == CellKind::missing) {
        complete = 0;
      } else if (lay.by_value[k]) {
        v = code(k, level_text(text, lay.decimal, true));
        d = std::numeric_limits<double>::quiet_NaN();
      } else if (kind != CellKind::number) {
        out.numbers[k] |= kind == CellKind::out_of_range;
        if (!out.bad[k].message.size())
          out.bad[k] = {c, cell_error(table, f.line, lay.cols[k], text, kind)};
        v = kind == CellKind::not_a_number ? code(k, std::string(text)) : 0.0f;
      } else {
        out.numbers[k] = 1;
        moved[k] = std::fabs(static_cast<double>(v) - d);
      }
      tile[k * TILE + (c - tile_first)] = v;
      file[k] = d;
      if (!ds.exact.empty()) ds.exact[k][c] = d;
    }
    if (complete) {
      for (std::size_t k = 0; k < ncol; ++k) out.rounding[k] = std::max(out.rounding[k], moved[k]);
      if (!keep_case || keep_case->empty() || (c < keep_case->size() && (*keep_case)[c]))
        for (std::size_t k = 0; k < ncol; ++k)
          if (!std::isnan(file[k])) out.figures[k].add(tile[k * TILE + (c - tile_first)], file[k]);
    }
    ds.use_case[c] = complete;
    ds.line[c] = line;
    out.used += complete;
    ++c;
    if (c - tile_first == TILE) flush(c);
    if ((c & 1023) == 0) {
      const std::size_t at = csv.position();
      out.done.store(at, std::memory_order_relaxed);
      if (report && tick) tick(at);
      // Everything before this record's end has been read for good.
      if (release && ((at - released) >> 23)) {
        release(piece.begin + released, piece.begin + at);
        released = at;
      }
    }
  }
  flush(c);
  if (c != stop) throw std::logic_error("the rows of a piece fall short of its count");
  out.done.store(piece.end - piece.begin, std::memory_order_relaxed);
  if (release) release(piece.begin + released, piece.end);
}

}  // namespace

Parsed parse_columns(const Table& table, const Selection& sel, const std::vector<bool>& by_value) {
  Parsed parsed;
  Dataset& ds = parsed.ds;
  ds.file = table.file();
  const std::string& file = table.shown();  // for messages
  ds.sep = table.sep();
  ds.decimal = table.decimal();
  Layout lay;
  lay.table = &table;
  lay.cols = resolve(table, sel);
  parsed.cols = lay.cols;
  lay.by_value = by_value;
  lay.keep = sel.keep;
  lay.by_value.resize(lay.cols.size(), false);
  lay.sep = ds.sep;
  lay.decimal = ds.decimal;
  for (std::size_t c : lay.cols) ds.names.push_back(table.names()[c]);

  // The data rows; the input's bytes are let go of only when they are the
  // caller's own.
  const std::string_view data = table.data();
  const std::size_t offset = table.data_offset();
  std::function<void(std::size_t, std::size_t)> release;
  if (sel.done_with && offset != Table::npos)
    release = [&](std::size_t b, std::size_t e) { sel.done_with(offset + b, offset + e); };

  // Cut the rows into pieces, count the records of each, then read every
  // piece straight into its cases.
  // The pieces are the same for any number of threads, and so are the
  // figures summed piece by piece.
  const std::size_t wanted =
      std::max<std::size_t>(1, data.size() / std::max<std::size_t>(sel.piece_bytes, 1));
  std::vector<Piece> pieces = cut(data, std::min<std::size_t>(wanted, 4096));
  for_each_piece(
      pieces.size(), sel.threads,
      [&](std::size_t k) {
        count_piece(data, ds.sep, false, k + 1 == pieces.size(), pieces[k], release);
      },
      nullptr);
  // A cut inside a quoted field is no cut: that piece joins the one before.
  std::vector<Piece> joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!joined.empty() && joined.back().ends_in_quotes) {
      Piece rest = pieces[k];
      count_piece(data, ds.sep, true, k + 1 == pieces.size(), rest, release);
      joined.back().end = rest.end;
      joined.back().lines += rest.lines;
      joined.back().records += rest.records;
      joined.back().ends_in_quotes = rest.ends_in_quotes;
    } else {
      joined.push_back(pieces[k]);
    }
  }
  pieces.swap(joined);
  std::size_t cases = 0;
  int64_t line = table.data_line();
  for (Piece& p : pieces) {
    p.first_case = cases;
    p.first_line = line;
    cases += p.records;
    line += p.lines;
  }
  if (cases > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw InputError(file + ": " + std::to_string(cases) + " cases; the library takes at most " +
                     std::to_string(std::numeric_limits<int32_t>::max()));

  const std::size_t ncol = lay.cols.size();
  ds.values = ColumnBlock<float>(ncol, cases);
  if (sel.exact) ds.exact = ColumnBlock<double>(ncol, cases);
  ds.use_case.resize(cases);
  ds.line.resize(cases);
  if (table.labelled()) ds.labels.resize(cases);

  std::vector<PieceResult> results(pieces.size());
  const auto report = [&](std::size_t) {
    std::size_t done = 0;
    for (const PieceResult& r : results) done += r.done.load(std::memory_order_relaxed);
    sel.progress(done, data.size());
  };
  std::function<void(std::size_t)> tick;
  if (sel.progress) tick = report;
  const bool alone = sel.threads <= 1 || pieces.size() <= 1;
  for_each_piece(
      pieces.size(), sel.threads,
      [&](std::size_t k) {
        try {
          read_piece(data, pieces[k], lay, ds, results[k], alone, tick, release);
        } catch (...) {
          results[k].error = std::current_exception();
        }
      },
      sel.progress ? std::function<void()>([&] { report(0); }) : nullptr);
  // The first error in the file: pieces before it read without one.
  parsed.levels.resize(ncol);
  parsed.numbers.assign(ncol, false);
  parsed.bad.resize(ncol);
  for (const PieceResult& r : results) {
    if (r.error) {
      parsed.error = r.error;
      parsed.error_case = r.error_case;
      break;
    }
  }
  if (sel.progress) sel.progress(data.size(), data.size());

  ds.rounding.assign(ncol, 0.0);
  ds.figures.assign(ncol, FileFigures());
  if (!parsed.error)
    for (const PieceResult& r : results) {
      ds.cases_used += r.used;
      for (std::size_t k = 0; k < ncol; ++k) {
        ds.rounding[k] = std::max(ds.rounding[k], r.rounding[k]);
        ds.figures[k].add(r.figures[k]);
      }
    }
  ds.cases_read = static_cast<int64_t>(cases);

  // Per column: its texts as one list of levels (UTF-8) and every cell's
  // code in it; the first cell that is no number.
  for (std::size_t k = 0; k < ncol; ++k) {
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const PieceResult& r = results[p];
      if (r.bad.size() > k && !r.bad[k].message.empty() && parsed.bad[k].message.empty())
        parsed.bad[k] = r.bad[k];
      if (r.numbers.size() > k && r.numbers[k]) parsed.numbers[k] = true;
    }
    // Numbers with texts that are errors, or rows not all read: nothing to
    // code.
    if ((parsed.numbers[k] && !lay.by_value[k]) || parsed.error) continue;
    std::unordered_map<std::string, uint32_t> global;
    std::vector<std::string>& levels = parsed.levels[k];
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const PieceResult& r = results[p];
      if (r.texts.size() <= k || r.texts[k].empty()) continue;
      std::vector<uint32_t> to(r.texts[k].size());
      for (std::size_t i = 0; i < to.size(); ++i) {
        const auto [it, fresh] =
            global.emplace(to_utf8(r.texts[k][i]), static_cast<uint32_t>(levels.size()));
        if (fresh) levels.push_back(it->first);
        to[i] = it->second;
      }
      if (levels.size() > (std::size_t(1) << 30))
        throw InputError(file + ": column " + quoted(ds.names[k]) + " holds more than 2^30 texts");
      float* cell = ds.values[k];
      const std::size_t end = std::min(pieces[p].first_case + pieces[p].records, cases);
      for (std::size_t c = pieces[p].first_case; c < end; ++c) {
        if (std::isnan(cell[c])) continue;
        uint32_t local;
        std::memcpy(&local, &cell[c], sizeof local);
        std::memcpy(&cell[c], &to[local], sizeof local);
      }
    }
  }
  return parsed;
}

void Parsed::check(const std::vector<bool>& numeric) const {
  // The first problem in the file: the record that raised an error, or an
  // earlier cell of a numeric column that is no number (a row's cells in
  // the order of the columns).
  const Cell* first = nullptr;
  for (std::size_t k = 0; k < bad.size(); ++k)
    if (numeric[k] && !bad[k].message.empty() && (!first || bad[k].at < first->at)) first = &bad[k];
  if (first && (!error || first->at < error_case)) throw InputError(first->message);
  if (error) std::rethrow_exception(error);
}

void Parsed::check_cases() const {
  if (ds.cases_read == 0)
    throw InputError(printable(ds.file, 200) + ": no usable case: the file has no data rows");
  if (ds.cases_used == 0)
    throw InputError(printable(ds.file, 200) + ": no usable case: " +
                     each_case_lacks(ds.cases_read) + " a value of an analysed variable");
}

Dataset load_dataset(const Table& table, const Selection& sel) {
  Parsed parsed = parse_columns(table, sel, {});
  parsed.check(std::vector<bool>(parsed.cols.size(), true));
  parsed.check_cases();
  return std::move(parsed.ds);
}

Dataset load_dataset(std::string_view bytes, const std::string& file, const Selection& sel) {
  const Table table(bytes, file, sel.sep, sel.decimal);
  return load_dataset(table, sel);
}

std::vector<std::string> column_names(std::string_view bytes, const std::string& file,
                                      const Selection& sel) {
  const Table table(bytes, file, sel.sep, sel.decimal);
  std::vector<std::string> names = table.names();
  if (table.labelled()) names.erase(names.begin());  // case labels
  return names;
}

}  // namespace regfit_engine
