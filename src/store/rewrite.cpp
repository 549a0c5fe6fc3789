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
#include "store/internal/store_session.h"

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

// The run of unchanged records in the written form that the pass has read
// and not yet written: the bytes of consecutive records in the reader's
// buffer, written from there when a record that is not part of it comes, or
// right before the reader writes over its buffer, or at the end.
class unchanged_run : public view_keeper {
 public:
  explicit unchanged_run(file_replacement* temp) : temp_(temp) {}

  // Adds `text`, a record's bytes in the reader's buffer; those of the
  // record that follows the run's last one there join it.
  void add(std::string_view text) {
    if (run_.data() + run_.size() == text.data()) [[likely]] {
      run_ = std::string_view(run_.data(), run_.size() + text.size());
      return;
    }
    // A write that fails is given by the next write_out.
    static_cast<void>(write_out());
    run_ = text;
  }

  // Writes the run out; false when this or an earlier write failed.
  [[nodiscard]] bool write_out() {
    if (!run_.empty()) {
      // A short run, between records written anew, is gathered with them
      // rather than written in a call of its own.
      failed_ =
          failed_ || !(run_.size() < kShortRun ? temp_->write(run_)
                                               : temp_->write_in_place(run_));
      run_ = {};
    }
    return !failed_;
  }

  void before_buffer_changes() override { static_cast<void>(write_out()); }

 private:
  static constexpr std::size_t kShortRun = std::size_t{4} * 1024;

  file_replacement* temp_;
  std::string_view run_;
  bool failed_ = false;
};

// What a failure of the replacement of data.txt means for the pass; `kept`
// is the kept file's number, for the failures that keep one; for
// not_allowed, `refused` is why the session refused the commit, if it did.
store_failure pass_failure(replacement_failure failure, std::uint32_t kept,
                           const std::optional<store_failure>& refused) {
  switch (failure) {
    case replacement_failure::temp_unwritable:
      return {failure_kind::temp_unwritable};
    case replacement_failure::not_replaced:
      return {failure_kind::data_not_replaced};
    case replacement_failure::target_replaced:
      return {failure_kind::data_replaced};
    case replacement_failure::target_edited:
      return {failure_kind::data_edited};
    case replacement_failure::target_linked:
      return {failure_kind::data_linked};
    case replacement_failure::kept_after_move:
      return {.kind = failure_kind::moved_in_kept_change_saved, .kept = kept};
    case replacement_failure::kept_instead:
      return {.kind = failure_kind::moved_in_kept, .kept = kept};
    case replacement_failure::not_allowed:
      if (refused) return *refused;
      break;
    case replacement_failure::target_in_use:
      break;
  }
  // Another copy has taken the lock over, made temp.txt anew, or still
  // reads data.txt.
  return {failure_kind::data_in_use};
}

}  // namespace

std::optional<store_failure> rewrite_store(std::uint32_t number,
                                           const rewrite_step& step,
                                           rewrite_tally* tally) {
  // Held until the move and every clean-up of temp.txt are done: the
  // session outlives the files below.
  store_session session;
  if (const std::optional<store_failure> refused =
          session.begin_change(change_kind::pass)) {
    return refused;
  }
  // A missing data.txt holds no record of the number. What a pass that
  // stopped short left under the name temp.txt goes, as with every pass.
  if (!session.has_data()) {
    if (session.holds_lock()) {
      // Made anew and removed: whatever the name stood for goes, a link
      // included, and a folder of that name stays. Nothing is moved.
      file_replacement stale(kDataFileName, kTempFileName,
                             [] { return false; });
      if (!stale.create()) stale.discard();
    }
    *tally = rewrite_tally{};
    return std::nullopt;
  }
  // Asked right before each try of the move.
  std::optional<store_failure> refused;
  file_replacement temp(kDataFileName, kTempFileName, [&] {
    refused = session.commit_refusal();
    return !refused;
  });
  if (temp.create() || !temp.take_owner_and_permissions_of(session.data())) {
    return store_failure{failure_kind::temp_unwritable};
  }
  // Of the other records, only one that is not in the written form is
  // needed whole, to write it anew; one in that form is copied as it
  // stands.
  data_file_reader data(reading_purpose::pass_of(number));
  data.read_from(session.data(), session.data_length());

  std::uint64_t matched = 0;
  std::string text;  // a changed record's written form
  // The unchanged records in the written form go out from where the reader
  // holds them, in runs.
  unchanged_run run(&temp);
  data.keep_views_with(&run);
  const auto write_anew = [&](const material& record) {
    return run.write_out() && write_record(record, &text, &temp);
  };
  // Why the pass stopped short of the end, when it did.
  std::optional<store_failure> failure;
  bool abandoned = false;
  const read_result& last = data.read_each(
      // Of another number, for the fast path gives no record of the
      // number as its written form alone.
      [&run](const written_form& written) { run.add(written.text); },
      [&](const read_result& result) {
        const std::string_view written = result.written.text;
        if (result.number != number) {
          if (!written.empty()) {
            run.add(written);
          } else if (!write_anew(*result.record)) {
            failure = store_failure{failure_kind::temp_unwritable};
            return false;
          }
          return true;
        }
        material& record = *result.record;
        const rewrite_action action = step(record);
        if (action == rewrite_action::abandon_pass) {
          abandoned = true;
          return false;
        }
        if (action != rewrite_action::keep_record) ++matched;
        // A kept record that stands as the store writes it is copied as it
        // is.
        if (action == rewrite_action::keep_record && !written.empty()) {
          run.add(written);
        } else if (action != rewrite_action::drop_record &&
                   !write_anew(record)) {
          failure = store_failure{failure_kind::temp_unwritable};
          return false;
        }
        return true;
      });
  if (abandoned) {
    *tally = rewrite_tally{.abandoned = true};
    return std::nullopt;
  }
  if (failure) return failure;
  if (last.status == read_status::failed) return last.failure;
  data.keep_views_with(nullptr);
  if (!run.write_out()) return store_failure{failure_kind::temp_unwritable};
  // A pass that took no record changes nothing: data.txt stays the file it
  // was, byte for byte.
  if (matched == 0) {
    temp.discard();
    *tally = rewrite_tally{};
    return std::nullopt;
  }
  // The move replaces only the file read here, held open until then.
  temp.replace_only(std::move(session.data()), session.as_read());
  // The lock's wait bounds the tries of a move that a list of another copy
  // keeps from being made.
  if (const std::optional<replacement_failure> not_replaced =
          temp.commit(session.wait_ends())) {
    return pass_failure(*not_replaced, temp.kept(), refused);
  }
  *tally = rewrite_tally{.matched = matched};
  return std::nullopt;
}

}  // namespace pol
