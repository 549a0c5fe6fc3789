// The marks of a buffer's bytes, made with SSE2 where the processor has it
// (and 32 bytes at a time with AVX2 where it has that too), the value of a
// written record's digits, and that of a number's key.
#include "store/internal/written_record.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <immintrin.h>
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

namespace {

bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// The marks of the `groups` groups of 32 bytes at `bytes`, as byte_marks
// makes them, four bytes of each kind a group, at `out[kind]`.
[[gnu::target("avx2")]] void mark_wide(const char* bytes, std::size_t groups,
                                       unsigned char* const out[]) {
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i name_end = _mm256_set1_epi8(kNameEnd);
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i delete_byte = _mm256_set1_epi8(0x7F);
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  unsigned char* const spaces_out = out[byte_marks::spaces];
  unsigned char* const line_feeds_out = out[byte_marks::line_feeds];
  unsigned char* const digits_out = out[byte_marks::digits];
  unsigned char* const others_out = out[byte_marks::others];
  const auto put = [](unsigned char* at, int marks) {
    const auto four = static_cast<std::uint32_t>(marks);
    std::memcpy(at, &four, sizeof four);
  };
  for (std::size_t group = 0; group < groups; ++group) {
    const __m256i v = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(bytes + 32 * group));
    const __m256i value = _mm256_sub_epi8(v, zero);
    const int spaces = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, space));
    const int line_feeds =
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, line_feed));
    const int digits = _mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(value, nine), value));
    const int others = _mm256_movemask_epi8(_mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(v, last_control), v),
                        _mm256_cmpeq_epi8(v, delete_byte)),
        _mm256_cmpeq_epi8(v, name_end)));
    put(spaces_out + 4 * group, spaces);
    put(line_feeds_out + 4 * group, line_feeds);
    put(digits_out + 4 * group, digits);
    put(others_out + 4 * group, others);
  }
}

}  // namespace

[[gnu::target("sse2")]] void byte_marks::mark(const char* bytes,
                                              std::size_t filled) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i name_end = _mm_set1_epi8(kNameEnd);
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i delete_byte = _mm_set1_epi8(0x7F);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  unsigned char* const out = bits_.get();
  unsigned char* const spaces_out = out + spaces * size_;
  unsigned char* const line_feeds_out = out + line_feeds * size_;
  unsigned char* const digits_out = out + digits * size_;
  unsigned char* const others_out = out + others * size_;
  const std::size_t groups = (filled + 15) / 16;
  // The whole groups of 32 bytes with AVX2, where the processor has it; the
  // rest, 16 bytes at a time.
  std::size_t first = 0;
  if (has_avx2()) {
    unsigned char* const outs[] = {spaces_out, line_feeds_out, digits_out,
                                   others_out};
    static_assert(kinds == 4);
    mark_wide(bytes, filled / 32, outs);
    first = 2 * (filled / 32);
  }
  // The marks of 16 bytes, the first in bit 0, are their two bytes.
  const auto put = [](unsigned char* at, int marks) {
    const auto two = static_cast<std::uint16_t>(marks);
    std::memcpy(at, &two, sizeof two);
  };
  for (std::size_t group = first; group < groups; ++group) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * group));
    put(spaces_out + 2 * group, _mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    put(line_feeds_out + 2 * group,
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed)));
    // '0' to '9' are the bytes that, less '0', the unsigned minimum with 9
    // leaves as they are.
    const __m128i value = _mm_sub_epi8(v, zero);
    put(digits_out + 2 * group,
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(value, nine), value)));
    // 0x00 to 0x1F are the bytes that the unsigned minimum with 0x1F leaves
    // as they are.
    put(others_out + 2 * group,
        _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v),
                         _mm_cmpeq_epi8(v, delete_byte)),
            _mm_cmpeq_epi8(v, name_end))));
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

std::uint32_t written_number_of_order(std::uint64_t order) {
  const auto top = static_cast<unsigned>(order >> 60);
  if (top >= 12) return static_cast<std::uint32_t>(order);
  // The digits as text, the last in the lowest byte; the low four bits of
  // each byte are its digit.
  const unsigned count = top == 11 ? 8 : top;
  std::uint32_t value = 0;
  for (unsigned digit = count; digit-- > 0;) {
    value =
        value * 10 + static_cast<std::uint32_t>((order >> (8 * digit)) & 0xF);
  }
  return value;
}

std::uint32_t written_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace pol
