// The command-line host's system calls on Windows.  Inside, every string is
// UTF-8 as on Linux; at the edges the wide-character API takes over: the
// command line (CommandLineToArgvW), file names (CreateFileW) and text for a
// console (WriteConsoleW), so a name prints whatever the console's code page.
// Text for a file or pipe is written as bytes: UTF-8 with the engine's LF
// line ends, the same bytes as on Linux.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "csv.h"

namespace regfit_cli {

using regfit_engine::InputError;
using regfit_engine::printable;

namespace {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

// The reason for a system error code.  The common ones read as on Linux, so
// that a missing file gets the same message on both; others as Windows says.
std::string reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string s = n ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s.empty() ? "system error " + std::to_string(code) : s;
}

[[noreturn]] void fail(const std::string& path, const char* what, DWORD code) {
  throw InputError(printable(path, 200) + ": " + what + ": " + reason(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; false (with the error code set) when closing fails.
  bool close() {
    const bool closed = ::CloseHandle(h_) != 0;
    h_ = nullptr;
    return closed;
  }

 private:
  HANDLE h_;
};

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// UTF-8 to a console as UTF-16, in pieces that never split a surrogate pair.
bool write_console(HANDLE h, std::string_view text) {
  const std::wstring w = widen(text);
  constexpr std::size_t PIECE = 8192;
  for (std::size_t at = 0; at < w.size();) {
    std::size_t n = std::min(PIECE, w.size() - at);
    if (at + n < w.size() && IS_HIGH_SURROGATE(w[at + n - 1])) --n;
    DWORD written = 0;
    if (!::WriteConsoleW(h, w.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0)
      return false;
    at += written;
  }
  return true;
}

bool write_bytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), n, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

bool write_std(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  return is_console(h) ? write_console(h, text) : write_bytes(h, text);
}

}  // namespace

Arguments::Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide) {
    for (int i = 0; i < n; ++i) args_.push_back(narrow(wide[i]));
    ::LocalFree(wide);
  } else {
    args_.assign(argv, argv + argc);  // in the code page, as the C runtime gives them
  }
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

InputFile::InputFile(const std::string& path) {
  const std::wstring name = widen(path);
  // A folder opens on Linux and fails to read; say the same here.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw InputError(printable(path, 200) + ": cannot read: Is a directory");
  Handle file(::CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.ok()) fail(path, "cannot open", ::GetLastError());
  LARGE_INTEGER size;
  if (::GetFileType(file.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(file.get(), &size) &&
      size.QuadPart > 0) {
    // A 32-bit process cannot map (or hold) a file of 4 GB or more.
    if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX)
      fail(path, "cannot map", ERROR_NOT_ENOUGH_MEMORY);
    Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.ok()) fail(path, "cannot map", ::GetLastError());
    const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) fail(path, "cannot map", ::GetLastError());
    map_ = static_cast<const char*>(view);
    size_ = static_cast<std::size_t>(size.QuadPart);
    return;  // the view keeps the file and the mapping open
  }
  // A pipe, a device or an empty file: read it whole.
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;  // the writer is done
      fail(path, "cannot read", code);
    }
    if (n == 0) break;
    copy_.append(buf, n);
  }
}

InputFile::~InputFile() {
  if (map_) ::UnmapViewOfFile(map_);
}

void InputFile::done_with(std::size_t begin, std::size_t end) const {
  if (!map_) return;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  // Unlocking pages that are not locked takes them out of the working set.
  if (end > begin) ::VirtualUnlock(const_cast<char*>(map_) + begin, end - begin);
}

// Parts are gathered up to this size and written in one call.
constexpr std::size_t OUTPUT_BUFFER = std::size_t(1) << 20;

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = static_cast<int>(::GetLastError());
    fail();
  }
  file_ = h;
}

OutputFile::~OutputFile() {
  if (!file_) return;
  ::CloseHandle(file_);
  ::DeleteFileW(widen(path_).c_str());
}

void OutputFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() < OUTPUT_BUFFER) return;
  if (!write_bytes(file_, buffer_)) {
    error_ = static_cast<int>(::GetLastError());
    fail();
  }
  buffer_.clear();
}

void OutputFile::finish() {
  bool ok = write_bytes(file_, buffer_);
  if (!ok) error_ = static_cast<int>(::GetLastError());
  buffer_.clear();
  const HANDLE h = file_;
  file_ = nullptr;
  if (!::CloseHandle(h) && ok) ok = false, error_ = static_cast<int>(::GetLastError());
  if (ok) return;
  ::DeleteFileW(widen(path_).c_str());
  fail();
}

void OutputFile::fail() {
  throw InputError(printable(path_, 200) + ": cannot write: " +
                   reason(static_cast<DWORD>(error_)));
}

bool write_stdout(std::string_view text) { return write_std(STD_OUTPUT_HANDLE, text); }
bool write_stderr(std::string_view text) { return write_std(STD_ERROR_HANDLE, text); }

bool stderr_is_terminal() { return is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

void status_line(std::string_view text) {
  // A console without escape sequences: back to the line's start, and blanks
  // over what is left of the line shown before.
  static std::size_t shown = 0;
  std::wstring w = L"\r" + widen(text);
  const std::size_t length = w.size() - 1;
  if (length < shown) w.append(shown - length, L' ');
  if (text.empty()) w += L'\r';
  shown = length;
  const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!is_console(h)) return;
  DWORD written;
  ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
}

unsigned usable_cpus() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace regfit_cli
