/*
 * Turns a store_failure into the sentence the operator reads. The kind alone picks the text, and
 * most texts are complete as they stand. Two kinds go on with the line number held in the failure,
 * and two with the name of a kept file, worked out from its number. Each call builds a new string,
 * and no state is kept between calls.
 */
#include "store/failure.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "store/internal/file_names.h"

namespace pol {
namespace {

constexpr std::string_view kDataInUse =
    "data.txt is in use by another pol-stock";
constexpr std::string_view kLockUnusable = "data.txt.lock cannot be used";
constexpr std::string_view kDataReadOnly = "data.txt is read-only";
constexpr std::string_view kDataUnreadable = "data.txt cannot be read";
constexpr std::string_view kDataDamagedAtLine = "data.txt is damaged at line ";
constexpr std::string_view kDataUnwritable = "data.txt cannot be written";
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
constexpr std::string_view kDataEdited =
    "data.txt was edited during the change";
// Each followed by the kept file's name.
constexpr std::string_view kMovedInKeptChangeSaved =
    "data.txt was replaced during the change and could not be put back; the "
    "file moved in is kept as ";
constexpr std::string_view kMovedInKept =
    "data.txt was replaced during the change; a file moved in is kept as ";

// The name under which a file moved in is kept, as `kept` tells it.
std::string kept_name(std::uint32_t kept) {
  // Zero is no number of a kept name, so it is sorted out before a name is built; 3 gives the
  // stem, "3" and the extension.
  if (kept == 0) return kTempFileName;
  return kKeptFileStem + std::to_string(kept) + kKeptFileExtension;
}

}  // namespace

std::string failure_sentence(const store_failure& failure) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new kind that was given no sentence here.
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
    case failure_kind::data_edited:
      return std::string(kDataEdited);
    // This kind and the next read `kept` and leave `line` alone; the damaged and too-large records
    // do the reverse.
    case failure_kind::moved_in_kept_change_saved:
      return std::string(kMovedInKeptChangeSaved) + kept_name(failure.kept);
    case failure_kind::moved_in_kept:
      return std::string(kMovedInKept) + kept_name(failure.kept);
  }
  // Every named kind has returned by now. Only a value outside the enumeration gets here, and
  // without this return the function would run off its end, which is undefined.
  return std::string(kDataUnreadable);
}

}  // namespace pol
