#include "platform/console_output.h"

#include <cstring>
#include <iostream>
#include <streambuf>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pol::platform {
namespace {

constexpr std::size_t kBufferSize = 4096;

// The length of the longest start of `bytes` that ends with a whole UTF-8
// character; the bytes after it begin a character that is still to come.
std::size_t whole_characters(const char* bytes, std::size_t size) {
  // A character is at most four bytes: look back for the lead byte of the
  // last one.
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    std::size_t length = 1;
    if (byte >= 0xF0) {
      length = 4;
    } else if (byte >= 0xE0) {
      length = 3;
    } else if (byte >= 0xC0) {
      length = 2;
    }
    return length > back ? size - back : size;
  }
  return size;
}

// Writes UTF-8 text to a console through its wide-character output, so that
// it shows whatever the console's code page. Holds back the start of a
// character split between two writes until the rest of it comes.
class console_buffer final : public std::streambuf {
 public:
  explicit console_buffer(HANDLE console) : console_(console) {
    setp(buffer_, buffer_ + kBufferSize);
  }
  ~console_buffer() override { sync(); }
  console_buffer(const console_buffer&) = delete;
  console_buffer& operator=(const console_buffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (!write_out()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  int sync() override { return write_out() ? 0 : -1; }

 private:
  // Writes the whole characters held and keeps the rest. False when the
  // console refused them; they are dropped then.
  bool write_out() {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t whole = whole_characters(buffer_, held);
    const bool written = write_wide(buffer_, whole);
    std::memmove(buffer_, buffer_ + whole, held - whole);
    setp(buffer_, buffer_ + kBufferSize);
    pbump(static_cast<int>(held - whole));
    return written;
  }

  bool write_wide(const char* bytes, std::size_t size) {
    if (size == 0) return true;
    const int length = static_cast<int>(size);
    const int wide_length =
        MultiByteToWideChar(CP_UTF8, 0, bytes, length, nullptr, 0);
    if (wide_length <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, length, wide.data(), wide_length);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide_length);
    while (left > 0) {
      DWORD done = 0;
      if (WriteConsoleW(console_, next, left, &done, nullptr) == 0 ||
          done == 0) {
        return false;
      }
      next += done;
      left -= done;
    }
    return true;
  }

  HANDLE console_;
  char buffer_[kBufferSize];
};

// A name typed at the console is in the console's code page: as UTF-8 it
// shows as it was typed.
void append_console_name(std::string_view name, std::string* out) {
  if (name.empty()) return;
  const UINT code_page = GetConsoleOutputCP();
  const int length = static_cast<int>(name.size());
  const int wide_length =
      MultiByteToWideChar(code_page, 0, name.data(), length, nullptr, 0);
  if (wide_length <= 0) {
    out->append(name);
    return;
  }
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, 0, name.data(), length, wide.data(),
                      wide_length);
  const int utf8_length = WideCharToMultiByte(
      CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (utf8_length <= 0) {
    out->append(name);
    return;
  }
  const std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(utf8_length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, out->data() + at,
                      utf8_length, nullptr, nullptr);
}

}  // namespace

console_output standard_console_output() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode) == 0) return {&std::cout, false, nullptr};
  static console_buffer buffer(output);
  static std::ostream stream(&buffer);
  return {&stream, true, append_console_name};
}

std::ostream& standard_error_output() { return std::cerr; }

}  // namespace pol::platform
