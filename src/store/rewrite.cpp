#include "store/rewrite.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "store/format.h"
#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/internal/replacing_file.h"

namespace pol {
namespace {

// A record's written form is written to the new file in one piece unless its
// name is this long or longer: a long name is written from where it stands,
// not copied.
constexpr std::size_t kLongName = std::size_t{64} * 1024;

// Adds `record` to `temp` in the form the store writes, built in `*text`.
bool write_record(const material& record, std::string* text,
                  file_replacement* temp) {
  const std::string_view line_break = platform::text_line_break();
  text->clear();
  if (record.name().size() < kLongName) {
    record.append_store_text(text, line_break);
    return temp->write(*text);
  }
  const std::size_t name_at =
      record.append_store_text_around_name(text, line_break);
  const std::string_view whole = *text;
  return temp->write(whole.substr(0, name_at)) && temp->write(record.name()) &&
         temp->write(whole.substr(name_at));
}

// What a failure of the replacement of data.txt means for the pass.
failure_kind pass_failure(replacement_failure failure) {
  switch (failure) {
    case replacement_failure::temp_unwritable:
      return failure_kind::temp_unwritable;
    case replacement_failure::not_replaced:
      return failure_kind::data_not_replaced;
    case replacement_failure::target_replaced:
      return failure_kind::data_replaced;
    case replacement_failure::not_allowed:
    case replacement_failure::target_in_use:
      break;
  }
  // Another copy has taken the lock over, or still reads data.txt.
  return failure_kind::data_in_use;
}

}  // namespace

std::optional<store_failure> rewrite_store(std::uint32_t number,
                                           const rewrite_step& step,
                                           rewrite_tally* tally) {
  // Decided before the lock is asked for, so that it comes at once: a
  // data.txt that this user may not write is not replaced either.
  if (data_file_is_read_only()) {
    return store_failure{failure_kind::data_read_only};
  }
  // Held until the move and every clean-up of temp.txt are done: the lock
  // outlives the files below.
  change_lock lock;
  if (const std::optional<store_failure> not_held = lock.take()) {
    return not_held;
  }
  // Of the other records, only one that is not in the written form is
  // needed whole, to write it anew; one in that form is copied as it
  // stands.
  data_file_reader data(reading_purpose::pass_of(number));
  const platform::open_status data_opened = data.open(kDataFileName);
  // Another data.txt may have come in meanwhile; and a data.txt that is a
  // link, or one of several names of its file, would be split from its
  // other names by the move.
  if (data_opened == platform::open_status::opened) {
    if (const std::optional<store_failure> refused =
            refusal_of_data_file(data.file())) {
      return refused;
    }
  } else if (platform::is_symbolic_link(kDataFileName)) {
    return store_failure{failure_kind::data_linked};
  }
  // temp.txt is touched only while the lock is kept: once it is lost, the
  // name may be the new holder's.
  file_replacement temp(kDataFileName, kTempFileName,
                        [&lock] { return lock.is_kept(); });
  const bool temp_made = !temp.create();
  // A missing data.txt holds no record of the number.
  if (data_opened == platform::open_status::missing) {
    *tally = rewrite_tally{};
    return std::nullopt;
  }
  if (data_opened == platform::open_status::failed) {
    return store_failure{failure_kind::data_unreadable};
  }
  if (!temp_made) {
    return store_failure{lock.is_kept() ? failure_kind::temp_unwritable
                                        : failure_kind::data_in_use};
  }
  if (!temp.take_owner_and_permissions_of(data.file())) {
    return store_failure{failure_kind::temp_unwritable};
  }

  std::uint64_t matched = 0;
  std::string text;  // a changed record's written form
  for (;;) {
    const read_result& result = data.read_material();
    if (result.status == read_status::end) break;
    if (result.status == read_status::failed) return result.failure;
    material& record = *result.record;
    const std::string_view written = result.written.text;
    if (record.get_number() != number) [[likely]] {
      if (!(written.empty() ? write_record(record, &text, &temp)
                            : temp.write(written))) {
        return store_failure{failure_kind::temp_unwritable};
      }
      continue;
    }
    const rewrite_action action = step(record);
    if (action == rewrite_action::abandon_pass) {
      *tally = rewrite_tally{.abandoned = true};
      return std::nullopt;
    }
    if (action != rewrite_action::keep_record) ++matched;
    // A kept record that stands as the store writes it is copied as it is.
    const bool done = action == rewrite_action::drop_record ||
                      (action == rewrite_action::keep_record && !written.empty()
                           ? temp.write(written)
                           : write_record(record, &text, &temp));
    if (!done) return store_failure{failure_kind::temp_unwritable};
  }
  // A pass that took no record changes nothing: data.txt stays the file it
  // was, byte for byte.
  if (matched == 0) {
    data.close();
    temp.discard();
    *tally = rewrite_tally{};
    return std::nullopt;
  }
  // The move replaces only the file read here, held open until then.
  if (!temp.replace_only(std::move(data.file()))) {
    return store_failure{failure_kind::data_unreadable};
  }
  // The lock's wait bounds the tries of a move that a list of another copy
  // keeps from being made.
  if (const std::optional<replacement_failure> not_replaced =
          temp.commit(lock.wait_ends())) {
    return store_failure{pass_failure(*not_replaced)};
  }
  *tally = rewrite_tally{.matched = matched};
  return std::nullopt;
}

}  // namespace pol
