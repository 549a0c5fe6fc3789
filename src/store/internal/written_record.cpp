// The marks of a buffer's bytes, made with SSE2 where the processor has it,
// and the value of a written record's digits.
#include "store/internal/written_record.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define POL_STOCK_BYTE_MARKS 1
#else
#define POL_STOCK_BYTE_MARKS 0
#endif

namespace pol {

#if POL_STOCK_BYTE_MARKS
bool byte_marks::available() {
#if defined(__SSE2__)
  return true;
#else
  static const bool has_sse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return has_sse2;
#endif
}

[[gnu::target("sse2")]] void byte_marks::mark(const char* bytes,
                                              std::size_t filled) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i name_end = _mm_set1_epi8(kNameEnd);
  // Tab to CR are the five bytes from 9 on: moved to the bottom of the
  // signed bytes, they are those below -128 + 5.
  const __m128i to_bottom = _mm_set1_epi8(static_cast<char>(0x80 - '\t'));
  const __m128i above_breaks =
      _mm_set1_epi8(static_cast<char>(0x80 + ('\r' - '\t' + 1)));
  unsigned char* const out = bits_.get();
  unsigned char* const spaces_out = out + spaces * size_;
  unsigned char* const name_ends_out = out + name_ends * size_;
  unsigned char* const breaks_out = out + breaks * size_;
  const std::size_t groups = (filled + 15) / 16;
  // The marks of 16 bytes, the first in bit 0, are their two bytes.
  const auto put = [](unsigned char* at, int marks) {
    const auto two = static_cast<std::uint16_t>(marks);
    std::memcpy(at, &two, sizeof two);
  };
  for (std::size_t group = 0; group < groups; ++group) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * group));
    put(spaces_out + 2 * group, _mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    put(name_ends_out + 2 * group,
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, name_end)));
    put(breaks_out + 2 * group, _mm_movemask_epi8(_mm_cmpgt_epi8(
                                    above_breaks, _mm_add_epi8(v, to_bottom))));
  }
  // Clear the marks past the filled part, and the next eight bytes of
  // marks, which windows reach.
  for (unsigned of = 0; of < kinds; ++of) {
    unsigned char* const marks = out + of * size_;
    if (filled % 16 != 0) {
      const unsigned mine = (1u << (filled % 16)) - 1;
      marks[2 * (groups - 1)] &= static_cast<unsigned char>(mine);
      marks[2 * (groups - 1) + 1] &= static_cast<unsigned char>(mine >> 8);
    }
    std::memset(marks + 2 * groups, 0, 8);
  }
}
#else
bool byte_marks::available() { return false; }
void byte_marks::mark(const char*, std::size_t) {}
#endif

std::uint32_t written_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace pol
