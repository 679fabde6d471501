// What the command-line host needs from the operating system, with one
// implementation per system: platform_posix.cpp (Linux and the other
// POSIX systems) and platform_windows.cpp.  Every string here is UTF-8:
// on Windows the command line and file names go through the wide-character
// API, and text goes to a console as UTF-16, so names print as on Linux.
#ifndef REGFIT_CLI_PLATFORM_H
#define REGFIT_CLI_PLATFORM_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace regfit_cli {

// The program's arguments in UTF-8, as main's argc and argv (on Windows,
// from the wide-character command line, whatever the code page).
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // into args_, then a null pointer
};

// A file's bytes, mapped into memory (or read, where it cannot be mapped:
// a pipe, a device, an empty file).  Throws InputError naming the file and
// the system's reason when it cannot be opened or read.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::string_view bytes() const { return map_ ? std::string_view(map_, size_) : copy_; }
  std::size_t size() const { return bytes().size(); }

  // Gives back the memory of bytes [begin, end) that the engine has read for
  // good; the file stays mapped, and the pages come back if read again.
  void done_with(std::size_t begin, std::size_t end) const;

 private:
  const char* map_ = nullptr;
  std::size_t size_ = 0;
  std::string copy_;
};

// A file written a part at a time, replacing any file of that name.  Throws
// InputError naming the file and the reason when it cannot be created or
// written.  A file not finished (an error on the way, an exception) is
// removed, so no half-written file is left.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Writes what is left and closes the file.
  void finish();

 private:
  void fail();
  std::string path_;
  void* file_ = nullptr;  // the system's handle
  std::string buffer_;    // bytes not yet written
  int error_ = 0;         // the system's error code
};

// Writes text to stdout or stderr: bytes as they are to a file or pipe, and
// the same characters to a console.  False when the text could not be
// written whole.
bool write_stdout(std::string_view text);
bool write_stderr(std::string_view text);

// True when stderr is a terminal (a console on Windows), where progress shows.
bool stderr_is_terminal();

// Shows text as the one status line at the end of the terminal on stderr,
// replacing the one shown before; empty text clears it.
void status_line(std::string_view text);

// The CPUs this process may run on.
unsigned usable_cpus();

}  // namespace regfit_cli

#endif
