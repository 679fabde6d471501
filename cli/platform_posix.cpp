// The command-line host's system calls on Linux and other POSIX systems.
#include "platform.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "csv.h"

namespace regfit_cli {

using regfit_engine::InputError;
using regfit_engine::printable;

// The pointers point into the strings held by args_, so argv() stays valid while this object lives
// and args_ is not changed; the trailing null matches the argv convention.
Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

InputFile::InputFile(const std::string& path) {
  // The message reads errno when fail is called, so errno must still hold the failing call's code
  // at that moment.
  const auto fail = [&](const char* what) {
    throw InputError(printable(path, 200) + ": " + what + ": " + std::strerror(errno));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open");
  struct stat st;
  // Only a regular file with a nonzero size is mapped. A failed fstat, a pipe, a device or an
  // empty file falls through to the read loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size_ = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    // If mmap fails, map_ stays null, so bytes() returns copy_ even though size_ is already set.
    // The file is then read like a pipe.
    if (p != MAP_FAILED) {
      map_ = static_cast<const char*>(p);
      ::madvise(p, size_, MADV_SEQUENTIAL);
      ::close(fd);
      return;
    }
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      // close may change errno, so the read's error is put back before the message is built.
      errno = err;
      fail("cannot read");
    }
    copy_.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

InputFile::~InputFile() {
  if (map_) ::munmap(const_cast<char*>(map_), size_);
}

// The range is rounded inward to whole pages. For example, with 4096-byte pages, [100, 9000)
// becomes [4096, 8192), one page, so bytes just outside the range are never dropped. For this
// private, read-only mapping, dropped pages are read again from the file when next touched.
void InputFile::done_with(std::size_t begin, std::size_t end) const {
  if (!map_) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  if (end > begin) ::madvise(const_cast<char*>(map_) + begin, end - begin, MADV_DONTNEED);
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = errno;
    fail();
  }
}

// file_ is still set only when finish was never reached, so the partial file is closed and
// removed.
OutputFile::~OutputFile() {
  if (!file_) return;
  std::fclose(static_cast<std::FILE*>(file_));
  std::remove(path_.c_str());
}

void OutputFile::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(file_)) != bytes.size()) {
    error_ = errno;
    fail();
  }
}

void OutputFile::finish() {
  std::FILE* f = static_cast<std::FILE*>(file_);
  // file_ is cleared before fclose, so the destructor neither closes the stream twice nor removes
  // a finished file. fclose flushes the stdio buffer, so late write errors show up here.
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    error_ = errno;
    std::remove(path_.c_str());
    fail();
  }
}

void OutputFile::fail() {
  throw InputError(printable(path_, 200) + ": cannot write: " + std::strerror(error_));
}

namespace {
bool write_all(std::FILE* f, std::string_view text) {
  // Flushing each time makes text appear at once and surfaces write errors in the return value.
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}
}  // namespace

bool write_stdout(std::string_view text) { return write_all(stdout, text); }
bool write_stderr(std::string_view text) { return write_all(stderr, text); }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO); }

void status_line(std::string_view text) {
  // The carriage return goes back to column 0 and ESC [K erases to the end of the line. Empty text
  // therefore just clears the line.
  std::string line = "\r\033[K";
  line += text;
  write_stderr(line);
}

unsigned usable_cpus() {
  cpu_set_t set;
  // This counts the CPUs in this process's affinity mask. The fallback guards against
  // hardware_concurrency returning 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace regfit_cli
