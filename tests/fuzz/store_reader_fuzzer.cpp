// A libFuzzer target for the store reader. The input's first byte picks
// the buffer size (1 to 64 bytes) and the line break of the records checked
// whole; the rest is the data file. Beyond not crashing, it checks:
// - reading with the whole-record check, with or without the vector check,
//   gives the same records and the same failure as reading byte by byte,
//   whatever the buffer size;
// - reading without names gives the same but the names;
// - a record handed out with its written form is exactly what a pass writes
//   for it, digits included;
// - every record, written again and read back, is the same record, alone;
// - a failure is damage or a record too large on a line of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/failure.h"
#include "store/format.h"
#include "store/material.h"
#include "store/store_reader.h"
#include "support/string_source.h"

namespace {

using pol::read_result;
using pol::read_status;
using pol::reading_mode;
using pol::store_reader;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "store_reader_fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

std::string describe(const pol::material& r, bool with_name) {
  return std::to_string(r.get_number()) + (r.is_fuel() ? " 1 " : " 0 ") +
         std::to_string(r.price()) + " " + std::to_string(r.volume()) + " [" +
         (with_name ? r.name() : std::string()) + "]\n";
}

// The reader's transcript of `bytes`; checks each written form on the way.
std::string transcript(std::string_view bytes, std::size_t buffer,
                       const reading_mode& mode, std::string_view line_break) {
  pol::testing::string_source source(bytes);
  store_reader reader(&source, buffer, mode);
  std::string text;
  for (std::size_t count = 0;; ++count) {
    if (count > bytes.size()) fail("the reader does not stop", text);
    const read_result result = reader.read_material();
    if (result.status == read_status::end) return text + "end\n";
    if (result.status == read_status::failed) {
      return text + pol::failure_sentence(result.failure) + "\n";
    }
    const pol::material& r = *result.record;
    text += describe(r, mode.names);
    const pol::written_form& w = result.written;
    if (!w.text.empty()) {
      if (mode.names && w.text != r.to_store_text(line_break)) {
        fail("a written form that a pass would not write", std::string(w.text));
      }
      if (w.number_digits != pol::to_decimal(r.get_number()) ||
          w.price_digits != pol::to_decimal(r.price()) ||
          w.volume_digits != pol::to_decimal(r.volume())) {
        fail("written digits that are not the record's", std::string(w.text));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t buffer = 1 + (data[0] & 0x3F);
  const std::string_view line_break = (data[0] & 0x40) != 0 ? "\r\n" : "\n";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1,
                               size - 1);

  const reading_mode by_bytes{.whole_record_check = false};
  const std::string expected =
      transcript(bytes, store_reader::kBufferSize, by_bytes, line_break);
  for (const bool vector : {true, false}) {
    const reading_mode whole{.vector_check = vector, .line_break = line_break};
    for (const std::size_t size_of_buffer :
         {store_reader::kBufferSize, buffer}) {
      const std::string got =
          transcript(bytes, size_of_buffer, whole, line_break);
      if (got != expected)
        fail("the two ways disagree", got + "--\n" + expected);
    }
  }
  const std::string without_names = transcript(
      bytes, buffer, {.names = false, .line_break = line_break}, line_break);
  const std::string by_bytes_without_names =
      transcript(bytes, store_reader::kBufferSize,
                 {.names = false, .whole_record_check = false}, line_break);
  if (without_names != by_bytes_without_names) {
    fail("reading without names disagrees", without_names);
  }

  // Every record written again reads back as itself.
  pol::testing::string_source source(bytes);
  store_reader reader(&source, buffer);
  for (;;) {
    const read_result result = reader.read_material();
    if (result.status != read_status::record) {
      if (result.status == read_status::failed &&
          result.failure.kind != pol::failure_kind::data_damaged &&
          result.failure.kind != pol::failure_kind::record_too_large) {
        fail("a failure that is not damage",
             pol::failure_sentence(result.failure));
      }
      break;
    }
    const std::string text = result.record->to_store_text(line_break);
    const std::string again =
        transcript(text, store_reader::kBufferSize, {.line_break = line_break},
                   line_break);
    if (again != describe(*result.record, true) + "end\n") {
      fail("a record written again reads otherwise", text + "--\n" + again);
    }
  }
  return 0;
}
