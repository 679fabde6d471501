// A CSV file as every part of the engine reads it: its text decoded once,
// its dialect (separator and decimal mark), its header, the one rule by
// which a name picks a column, and the one wording of a cell's place in a
// message.  The data set, --subset, --factor and --predict all read a file
// through this.
#ifndef REGFIT_ENGINE_TABLE_H
#define REGFIT_ENGINE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "csv.h"

namespace regfit_engine {

// A column name (and a case label) is at most this long, in UTF-8.
constexpr std::size_t MAX_NAME_BYTES = 1024;

class Table {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Decodes the bytes (see text_of), settles the dialect (sep and decimal
  // as given; 0: detected) and reads the header.  Throws InputError for a
  // problem of the header: none, numbers where names belong, an empty,
  // over-long or repeated name, more than CsvReader::MAX_COLUMNS columns
  // (found without reading the rest of a longer header).  The bytes must
  // outlive the table.
  Table(std::string_view bytes, const std::string& file, char sep = 0, char decimal = 0);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& file() const { return file_; }    // UTF-8, as the report names it
  const std::string& shown() const { return shown_; }  // printable, as messages name it
  char sep() const { return sep_; }
  char decimal() const { return decimal_; }
  // Every column's name, UTF-8; names()[0] is empty when the first column
  // holds the cases' labels (a header whose first cell is empty, as R's
  // write.csv writes).
  const std::vector<std::string>& names() const { return names_; }
  bool labelled() const { return labelled_; }
  std::size_t first() const { return labelled_ ? 1 : 0; }  // the first column of data
  // The data rows and the line they start on.
  std::string_view data() const { return data_; }
  int64_t data_line() const { return data_line_; }
  // Where data() lies in the caller's bytes; npos when the text was decoded
  // into a buffer of the table's own.
  std::size_t data_offset() const { return offset_; }

  // The column (0-based) a name picks: the column it spells exactly;
  // failing that, the one column whose name it matches with blanks
  // trimmed from both.  npos when none; throws InputError, naming `what`
  // (the option or file that gave the name), when it matches several.
  std::size_t find(const std::string& name, const std::string& what) const;

  // Where a reader of the data rows says it is done with data()[begin,
  // end): handed on to `done_with` (in the caller's byte offsets) when the
  // bytes are the caller's own, so that a front end can let go of them.
  void on_release(std::function<void(std::size_t begin, std::size_t end)> done_with) {
    done_with_ = std::move(done_with);
  }
  void release(std::size_t begin, std::size_t end) const {
    if (done_with_ && offset_ != npos) done_with_(offset_ + begin, offset_ + end);
  }

  // "FILE, line L, column C (NAME)": where a cell lies, as every message
  // about a cell starts.
  std::string cell(int64_t line, std::size_t column) const;
  // "FILE, line L": where a record lies.
  std::string line(int64_t line) const;

 private:
  std::string file_, shown_, decoded_;
  char sep_ = ',', decimal_ = '.';
  std::vector<std::string> names_;
  bool labelled_ = false;
  std::string_view data_;
  int64_t data_line_ = 1;
  std::size_t offset_ = npos;
  std::function<void(std::size_t, std::size_t)> done_with_;
  std::unordered_map<std::string, std::size_t> exact_;
  // Trimmed name -> its column, or npos when several columns trim to it.
  std::unordered_map<std::string, std::size_t> trimmed_;
};

// The separator of a text, from its first record (blank lines skipped),
// read as CsvReader reads it with each candidate: the most frequent of ';',
// tab and ',' outside quoted fields (a quote inside unquoted text is text);
// ',' when none occurs or on a tie with ','.
char detect_separator(std::string_view text);

// The decimal mark of a file without --decimal: ',' after ';'; after a tab
// ',' when the first data rows write numbers with a decimal comma and none
// with a decimal point (as a spreadsheet's "Unicode text" export in such a
// locale does); else '.'.
char detect_decimal(std::string_view data, char sep);

// A cell's level: by_value, a number's shortest text (so that 1, 01, 1.0
// and +1 are the level "1", as R's factor() of the number); else the
// cell's text in UTF-8.
std::string level_text(std::string_view cell, char decimal, bool by_value);

// Text with blanks (spaces and tabs) trimmed from both ends.
std::string trimmed(std::string_view s);

// "the one case lacks" / "each of the N cases lacks": how a message says
// that no case is complete.
std::string each_case_lacks(int64_t cases);

// "FILE, line L: N fields, but the header has M columns".
std::string field_count_error(const Table& table, int64_t line, std::size_t count);
// The message for a cell that is no number where a number belongs.
std::string cell_error(const Table& table, int64_t line, std::size_t column, std::string_view text,
                       CellKind kind);

// A list of quoted names or levels for a message, shortened past `show`
// of them to their first few and the count.
std::string quoted_list(const std::vector<std::string>& items, std::size_t show = 12);

}  // namespace regfit_engine

#endif
