// The program's memory on data files with huge words: a number word is
// judged at its first byte that cannot belong to it, leading zeros cost
// nothing, a name is held once and not at all for numbering, and a record
// too large for memory is refused with a message, after which the program
// goes on. Each run's peak resident memory is that of the program's own
// process, which starts small whatever the test process holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1024} * 1024;
// Far more than the program holds when it holds no word whole, far less
// than the huge words below.
constexpr long kSmallPeakKib = 16 * 1024;

const std::string kDiesel =
    record_text(written_words(1, true, 45, 1000, "Diesel"));
// The record whose name the tests make huge: `head` ends in its number
// line, `tail` begins after its name.
const record_words kHugeNamed = written_words(2, false, 120, 5, "");
constexpr char kDieselLine[] =
    "POL \xB9"
    "1.\tDiesel \tFuel.\tPrice: 45.\tVolume: 1000\n";

// Why these tests cannot run here, or nothing: they measure and limit the
// memory of the native program itself.
std::optional<std::string> memory_tests_unavailable() {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizers' shadow memory makes the program's memory no measure";
#else
  if (!tested_program().runner.empty() || tested_program().is_windows_build) {
    return "the program runs under a runner, whose memory would be measured";
  }
  return std::nullopt;
#endif
}

// Writes data.txt as `head`, then `count` bytes of `filler`, then `tail`,
// without holding it whole.
void write_huge_data_file(std::string_view head, char filler, std::size_t count,
                          std::string_view tail) {
  std::FILE* file = std::fopen("data.txt", "wb");
  ASSERT_NE(file, nullptr);
  const std::string piece(kMiB, filler);
  bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  for (std::size_t left = count; left > 0;) {
    const std::size_t n = left < piece.size() ? left : piece.size();
    written = written && std::fwrite(piece.data(), 1, n, file) == n;
    left -= n;
  }
  written =
      written && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_TRUE(written);
}

void expect_normal_end(const run_result& result) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
}

// A data file whose second record holds a word of `count` bytes with no
// white space, and what each command does with it, at a small peak.
struct huge_word_case {
  const char* name;
  std::string head;
  char filler;
  std::size_t count;
  std::string tail;
  std::string list_output;
  std::string add_output;
  std::string pass_output;
};

TEST(memory_bound, a_huge_number_word_costs_no_memory) {
  if (const auto reason = memory_tests_unavailable()) GTEST_SKIP() << *reason;
  const std::string pass_dialogue =
      cat(kNumberPrompt, kAddVolumeHeader, "1\n", kAddVolumePrompt);
  const std::string damaged = cat(kDamagedAtLine, "4");
  const huge_word_case cases[] = {
      {"thousands_of_leading_zeros", "", '0', 30 * kMiB, kDiesel,
       cat(kMenu, kDieselLine, kPause, kMenu), cat(kMenu, kAddDialogue, kMenu),
       cat(kMenu, pass_dialogue, kVolumeAdded, kPause, kMenu)},
      {"letters_where_a_number_begins", cat(kDiesel, "2"), 'x', 30 * kMiB, "",
       cat(kMenu, kDieselLine, damaged, kRestNotListed, kPause, kMenu),
       cat(kMenu, kAddDialogue, damaged, kNotAdded, kPause, kMenu),
       cat(kMenu, pass_dialogue, damaged, kNothingChanged, kPause, kMenu)},
      {"digits_past_the_largest_number", cat(kDiesel, "2 0 "), '9', 30 * kMiB,
       "", cat(kMenu, kDieselLine, damaged, kRestNotListed, kPause, kMenu),
       cat(kMenu, kAddDialogue, damaged, kNotAdded, kPause, kMenu),
       cat(kMenu, pass_dialogue, damaged, kNothingChanged, kPause, kMenu)},
  };
  struct command {
    const char* name;
    const char* input;
    std::string huge_word_case::*output;
  };
  const command commands[] = {
      {"list", "2\n0\n", &huge_word_case::list_output},
      {"add", "1\n1\nPetrol\n50\n0\n", &huge_word_case::add_output},
      {"pass", "5\n1\n7\n0\n", &huge_word_case::pass_output},
  };
  for (const huge_word_case& c : cases) {
    for (const command& k : commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + k.name);
      test_folder folder;
      write_huge_data_file(c.head, c.filler, c.count, c.tail);

      const run_result result = run_program(k.input);

      expect_normal_end(result);
      EXPECT_EQ(result.output, c.*k.output);
      EXPECT_LT(result.peak_resident_kib, kSmallPeakKib);
    }
  }
}

// Record 2's name: one word of kNameSize bytes.
constexpr std::size_t kNameSize = 24 * kMiB;

TEST(memory_bound, a_huge_name_is_held_once_and_not_for_numbering) {
  if (const auto reason = memory_tests_unavailable()) GTEST_SKIP() << *reason;
  const std::string head = cat(kDiesel, number_line(kHugeNamed), kLf);
  const std::string tail = cat(kLf, kHugeNamed.terminator, kLf);
  // The huge texts the program is to write, made only once it has ended: a
  // child forked from this process starts with this process's resident
  // memory.
  const auto name = [] { return std::string(kNameSize, 'N'); };
  // Held once, with the room that growing it leaves; not twice.
  const long once_kib = static_cast<long>(2 * kNameSize / 1024);
  {
    SCOPED_TRACE("list");
    test_folder folder;
    write_huge_data_file(head, 'N', kNameSize, tail);
    const run_result result = run_program("2\n0\n");
    expect_normal_end(result);
    EXPECT_TRUE(result.output == cat(kMenu, kDieselLine,
                                     "POL \xB9"
                                     "2.\t",
                                     name(),
                                     " \tLubricant.\tPrice: 120.\tVolume: 5\n",
                                     kPause, kMenu))
        << "output of " << result.output.size() << " bytes";
    EXPECT_LT(result.peak_resident_kib, once_kib);
  }
  {
    SCOPED_TRACE("pass");
    test_folder folder;
    write_huge_data_file(head, 'N', kNameSize, tail);
    const run_result result = run_program("5\n1\n7\n0\n");
    expect_normal_end(result);
    EXPECT_TRUE(read_file("data.txt") ==
                // The huge name is made once and joined once, as in the add
                // below: each further copy would stay resident in this process
                // and count in the peak of the next program it starts.
                cat(record_text(written_words(1, true, 45, 1007, "Diesel ")),
                    number_line(kHugeNamed), kLf, name(), " ", tail));
    EXPECT_LT(result.peak_resident_kib, once_kib);
  }
  {
    SCOPED_TRACE("add");
    test_folder folder;
    write_huge_data_file(head, 'N', kNameSize, tail);
    const run_result result = run_program("1\n1\nPetrol\n50\n0\n");
    expect_normal_end(result);
    EXPECT_EQ(result.output, cat(kMenu, kAddDialogue, kMenu));
    EXPECT_TRUE(read_file("data.txt") ==
                cat(head, name(), tail,
                    record_text(written_words(3, true, 50, 0, "Petrol"))));
    EXPECT_LT(result.peak_resident_kib, kSmallPeakKib);
  }
}

TEST(memory_bound,
     a_record_too_large_for_memory_is_refused_and_the_program_goes_on) {
  if (const auto reason = memory_tests_unavailable()) GTEST_SKIP() << *reason;
  // The program's address space may hold a few MiB of its own but not the
  // name: growing it needs more than the limit.
  run_options options;
  options.address_space_limit = 32 * kMiB;
  const std::size_t name_size = 40 * kMiB;
  const std::string head = cat(kDiesel, number_line(kHugeNamed), kLf);
  const std::string tail =
      cat(kLf, kHugeNamed.terminator, kLf,
          record_text(written_words(3, true, 52, 300, "Petrol 95")));
  const std::string too_large = cat(kTooLargeAtLine, "4");
  test_folder folder;
  write_huge_data_file(head, 'N', name_size, tail);
  const std::uintmax_t size_before =
      static_cast<std::uintmax_t>(head.size() + name_size + tail.size());

  // The list, a pass and the add in one session: each says what it did not
  // do, and the menu goes on.
  const run_result result =
      run_program("2\n5\n1\n7\n1\n1\nKerosene\n60\n2\n0\n", options);

  expect_normal_end(result);
  const std::string list =
      cat(kDieselLine, too_large, kRestNotListed, kPause, kMenu);
  EXPECT_EQ(result.output,
            cat(kMenu, list, kNumberPrompt, kAddVolumeHeader, "1\n",
                kAddVolumePrompt, too_large, kNothingChanged, kPause, kMenu,
                kAddDialogue, kMenu, list));
  // Numbering holds no name, so the add went through.
  const std::string added =
      record_text(written_words(4, true, 60, 0, "Kerosene"));
  const std::optional<std::string> data = read_file("data.txt");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), size_before + added.size());
  EXPECT_TRUE(data->starts_with(head) && data->ends_with(tail + added));
}

}  // namespace
}  // namespace pol::testing
