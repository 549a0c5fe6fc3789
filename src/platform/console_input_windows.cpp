#include "platform/console_input_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pol::platform {
namespace {

// The console's end-of-file mark, typed as Ctrl+Z.
constexpr wchar_t kEndOfFileMark = L'\x1A';
// How many characters one ReadConsoleW call takes at most; a longer line
// takes several calls.
constexpr DWORD kChunk = 512;

typed_line unstorable(std::uint32_t code_page) {
  return {typed_line::status::unstorable, {}, code_page};
}

// True when `bytes` in `code_page` read back as `line`.
bool reads_back_as(const std::string& bytes, std::wstring_view line,
                   UINT code_page) {
  const int size = static_cast<int>(bytes.size());
  const int wide_size =
      MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring back(static_cast<std::size_t>(wide_size), L'\0');
  if (MultiByteToWideChar(code_page, 0, bytes.data(), size, back.data(),
                          wide_size) != wide_size) {
    return false;
  }
  return back == line;
}

}  // namespace

typed_line typed_line_in_code_page(std::wstring_view line,
                                   std::uint32_t code_page) {
  if (line.empty()) return {typed_line::status::line, {}, code_page};
  const UINT page = code_page;
  const int size = static_cast<int>(line.size());
  // UTF-8 stores every character; only a lone half of a surrogate pair is
  // refused. Other code pages say whether the default character stood in
  // for one they lack. A few (ISO 2022 and the like) take neither flag, and
  // the text must then read back as it was.
  DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const report = page == CP_UTF8 ? nullptr : &used_default;
  int bytes_size = WideCharToMultiByte(page, flags, line.data(), size, nullptr,
                                       0, nullptr, report);
  bool check_back = false;
  if (bytes_size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    check_back = true;
    bytes_size = WideCharToMultiByte(page, 0, line.data(), size, nullptr, 0,
                                     nullptr, nullptr);
  }
  if (bytes_size <= 0 || used_default) return unstorable(code_page);
  std::string bytes(static_cast<std::size_t>(bytes_size), '\0');
  if (WideCharToMultiByte(page, flags, line.data(), size, bytes.data(),
                          bytes_size, nullptr,
                          check_back ? nullptr : report) != bytes_size ||
      used_default) {
    return unstorable(code_page);
  }
  if (check_back && !reads_back_as(bytes, line, page)) {
    return unstorable(code_page);
  }
  return {typed_line::status::line, std::move(bytes), code_page};
}

bool standard_input_gives_typed_lines() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

typed_line typed_line_reader::read(std::uint32_t code_page) {
  if (ended_) return {};
  std::wstring line;
  // The line comes in one or more pieces, the last one ending in its line
  // break.
  while (line.empty() || line.back() != L'\n') {
    const std::wstring piece = next_piece_();
    if (piece.empty()) {
      ended_ = true;
      break;
    }
    line += piece;
    if (line.find(kEndOfFileMark) != std::wstring::npos) {
      ended_ = true;
      break;
    }
  }
  const std::size_t mark = line.find(kEndOfFileMark);
  if (mark != std::wstring::npos) line.erase(mark);
  // The line break is CR LF, or LF alone.
  if (!line.empty() && line.back() == L'\n') line.pop_back();
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  if (ended_ && line.empty()) return {};
  return typed_line_in_code_page(line, code_page);
}

typed_line read_typed_line() {
  // The console gives lines again after a Ctrl+Z, but the program's input
  // has ended, as it has for a program reading the console as a file.
  static typed_line_reader console([] {
    wchar_t chunk[kChunk];
    DWORD read = 0;
    if (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), chunk, kChunk, &read,
                     nullptr) == 0) {
      return std::wstring();
    }
    return std::wstring(chunk, read);
  });
  return console.read(GetConsoleCP());
}

}  // namespace pol::platform
