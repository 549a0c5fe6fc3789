/*
 * Turns a failure of the store into the words an operator reads. The kind alone picks one constant
 * phrase, which is copied into a new string. Where the failure concerns one record of data.txt,
 * its line number is added in decimal behind the phrase; for other kinds the line is ignored.
 */
#include "store/failure.h"

#include <string_view>

namespace pol {
namespace {

constexpr std::string_view kDataInUse =
    "data.txt is in use by another pol-stock";
constexpr std::string_view kLockUnusable = "data.txt.lock cannot be used";
constexpr std::string_view kDataReadOnly = "data.txt is read-only";
constexpr std::string_view kDataUnreadable = "data.txt cannot be read";
constexpr std::string_view kDataDamagedAtLine = "data.txt is damaged at line ";
constexpr std::string_view kDataUnwritable = "data.txt cannot be written";
// Kept apart from kDataUnwritable because adding the same POL again after this failure could store
// it twice.
constexpr std::string_view kAppendNotUndone =
    "data.txt cannot be written, and the new POL may be in it";
constexpr std::string_view kNumbersExhausted =
    "No number is left for a new POL";
constexpr std::string_view kTempUnwritable = "temp.txt cannot be written";
constexpr std::string_view kDataNotReplaced = "data.txt cannot be replaced";
constexpr std::string_view kRecordTooLargeAtLine =
    "data.txt holds a record too large for memory at line ";
constexpr std::string_view kDataReplaced =
    "data.txt was replaced during the change";
constexpr std::string_view kDataLinked = "data.txt is a link";

}  // namespace

std::string failure_sentence(const store_failure& failure) {
  // Without a default case, a compiler that warns of unhandled enumerators can point out a new
  // kind that has no sentence.
  switch (failure.kind) {
    case failure_kind::data_in_use:
      return std::string(kDataInUse);
    case failure_kind::lock_unusable:
      return std::string(kLockUnusable);
    case failure_kind::data_read_only:
      return std::string(kDataReadOnly);
    case failure_kind::data_unreadable:
      return std::string(kDataUnreadable);
    case failure_kind::data_damaged:
      return std::string(kDataDamagedAtLine) + std::to_string(failure.line);
    case failure_kind::data_unwritable:
      return std::string(kDataUnwritable);
    case failure_kind::append_not_undone:
      return std::string(kAppendNotUndone);
    case failure_kind::numbers_exhausted:
      return std::string(kNumbersExhausted);
    case failure_kind::temp_unwritable:
      return std::string(kTempUnwritable);
    case failure_kind::data_not_replaced:
      return std::string(kDataNotReplaced);
    case failure_kind::record_too_large:
      return std::string(kRecordTooLargeAtLine) + std::to_string(failure.line);
    case failure_kind::data_replaced:
      return std::string(kDataReplaced);
    case failure_kind::data_linked:
      return std::string(kDataLinked);
  }
  // Reached only when kind holds a value outside the enumerators, as a cast can make; flowing off
  // the end would be undefined behaviour.
  return std::string(kDataUnreadable);
}

}  // namespace pol
