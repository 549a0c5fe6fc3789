// The store's failure as the operator reads it: the sentence of each kind,
// with the line of a damaged record.
#include "store/failure.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_texts.h"

namespace pol {
namespace {

using ::pol::testing::cat;

// Compares whole sentences, so text after the line number or file name would fail too. The
// numbered rows sit at the edges: 18446744073709551615 is the largest 64-bit unsigned value and
// 4294967295 the largest 32-bit one, so a narrower or signed conversion on the way to the text
// would show.
TEST(StoreFailure, EachKindHasItsSentence) {
  struct {
    // Rows that give a bare second value, such as the 4 of a damaged line, depend on the order of
    // the members in store_failure; the rows with a kept number name their members instead.
    store_failure failure;
    std::string sentence;
  } const cases[] = {
      {{failure_kind::data_unreadable}, std::string(testing::kDataUnreadable)},
      {{failure_kind::data_damaged, 4}, cat(testing::kDamagedAtLine, "4")},
      {{failure_kind::data_damaged, 18446744073709551615u},
       cat(testing::kDamagedAtLine, "18446744073709551615")},
      {{failure_kind::data_unwritable}, std::string(testing::kDataUnwritable)},
      {{failure_kind::append_not_undone},
       std::string(testing::kAppendNotUndone)},
      {{failure_kind::numbers_exhausted},
       std::string(testing::kNumbersExhausted)},
      {{failure_kind::temp_unwritable}, std::string(testing::kTempUnwritable)},
      {{failure_kind::data_not_replaced},
       std::string(testing::kDataNotReplaced)},
      {{failure_kind::lock_unusable}, std::string(testing::kLockUnusable)},
      {{failure_kind::data_replaced}, std::string(testing::kDataReplaced)},
      {{failure_kind::data_linked}, std::string(testing::kDataIsLink)},
      {{failure_kind::data_edited}, std::string(testing::kDataEdited)},
      // The kept file's name, by its number; 0 for the temp file's.
      {{.kind = failure_kind::moved_in_kept_change_saved, .kept = 1},
       cat(testing::kMovedInKeptChangeSaved, "data-kept-1.txt")},
      {{.kind = failure_kind::moved_in_kept, .kept = 4294967295u},
       cat(testing::kMovedInKept, "data-kept-4294967295.txt")},
      {{.kind = failure_kind::moved_in_kept, .kept = 0},
       cat(testing::kMovedInKept, "temp.txt")},
  };
  // Only the kinds listed above are checked, so a new kind needs its own row.
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the printed sentences tell which
    // row failed.
    EXPECT_EQ(failure_sentence(c.failure), c.sentence);
  }
}

}  // namespace
}  // namespace pol
