// The add's append (see append.h).
#include "store/internal/append.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/format.h"
#include "store/internal/file_names.h"

namespace pol {
namespace {

// How many of data.txt's last bytes an append looks at for the file's own
// line breaks.
constexpr std::size_t kTailSize = 4096;

// What an append writes: first `completion`, which ends the file's last line
// when it is not ended, then the record with `line_break` after each line.
struct append_style {
  std::string_view completion;
  std::string_view line_break;
};

// The style of the last line break among the bytes `tail` (the end of the
// file, with `before` the byte in front of it, or 0 at the file's start), or
// the system's own when there is none.
append_style style_of(std::string_view tail, char before) {
  if (!tail.empty() && tail.back() == '\r') {
    // A CR LF cut after its CR.
    return {kLineFeed, kCarriageReturnLineFeed};
  }
  const std::size_t last = tail.rfind('\n');
  std::string_view line_break = platform::text_line_break();
  if (last != std::string_view::npos) {
    const char ahead = last > 0 ? tail[last - 1] : before;
    line_break = ahead == '\r' ? kCarriageReturnLineFeed : kLineFeed;
  }
  const bool ended = last != std::string_view::npos && last + 1 == tail.size();
  return {ended ? std::string_view() : line_break, line_break};
}

// The style of the data of `data`, `length` bytes long, into `*style`; false
// when its end cannot be read.
bool style_of_file(platform::file& data, std::uint64_t length,
                   append_style* style) {
  *style = {std::string_view(), platform::text_line_break()};
  if (length == 0) return true;
  const std::uint64_t from =
      length - std::min<std::uint64_t>(length, kTailSize);
  char tail[kTailSize];
  std::size_t got = 0;
  if (!data.read_at(from, tail, static_cast<std::size_t>(length - from),
                    &got) ||
      got != length - from) {
    return false;
  }
  char before = 0;
  if (from > 0 && !data.read_byte_at(from - 1, &before)) return false;
  *style = style_of(std::string_view(tail, got), before);
  return true;
}

// Where the record `text`, just written through `data`, stands in it.
enum class placement {
  after_data,   // right behind the `length` bytes read, as numbered
  behind_edit,  // at the end, behind bytes another program wrote meanwhile
  elsewhere,    // neither of those, or its end cannot be read
  untold,       // the bytes behind the data read cannot be read
};
// For behind_edit, `*end` is the file's size at which the record was found
// last.
placement placement_of(platform::file& data, std::uint64_t length,
                       std::string_view text, std::uint64_t* end) {
  std::string found(text.size(), '\0');
  // Whether the record stands at `offset`; nothing when that cannot be read.
  const auto stands_at = [&](std::uint64_t offset) -> std::optional<bool> {
    std::size_t got = 0;
    if (!data.read_at(offset, found.data(), found.size(), &got)) {
      return std::nullopt;
    }
    return got == found.size() && found == text;
  };
  const std::optional<bool> after_data = stands_at(length);
  if (!after_data) return placement::untold;
  if (*after_data) return placement::after_data;
  if (data.size(end) && *end > length + text.size() &&
      stands_at(*end - text.size()).value_or(false)) {
    return placement::behind_edit;
  }
  return placement::elsewhere;
}

}  // namespace

std::optional<store_failure> append_to_store(const material& record,
                                             store_session& session) {
  const store_failure unwritable{failure_kind::data_unwritable};
  platform::file& data = session.data();
  const std::uint64_t length = session.data_length();
  const bool marked = session.ends_in_mark();
  // A data.txt that the session made is removed again on failure, while the
  // name is still its own. When part of the record may still be in
  // data.txt, the failure says so.
  auto fail = [&](bool record_cut_away = true) {
    const bool still_named = !session.name_refusal();
    if (data.is_open()) static_cast<void>(data.close());
    if (session.created_data() && still_named &&
        platform::remove_file(kDataFileName)) {
      return unwritable;
    }
    return record_cut_away ? unwritable
                           : store_failure{failure_kind::append_not_undone};
  };
  // The record's lines end as the file's own do, so that a file written on
  // another system keeps one style.
  append_style style;
  if (!style_of_file(data, length, &style)) return fail();
  std::string text(style.completion);
  record.append_store_text(&text, style.line_break);
  // Puts `file` back as it was: its data, and the mark behind them.
  const auto cut_back = [&](platform::file& file) {
    if (!file.truncate(length)) return false;
    // A mark that cannot be put back leaves the same records.
    if (marked) static_cast<void>(file.write_all(&kEndOfFileMark, 1));
    static_cast<void>(file.sync());
    return true;
  };
  // Asked last, right before data.txt changes. A copy that has taken the
  // lock over may have written to data.txt since it was opened here, even
  // made it; another program may have moved a file over the name, or
  // written into the file: each is left as it is, for the record's number
  // was taken from the file as it was read.
  if (std::optional<store_failure> refused = session.commit_refusal()) {
    static_cast<void>(data.close());
    return refused;
  }
  // The record takes the place of the mark.
  if (marked) {
    if (!data.truncate(length)) return fail();
    if (std::optional<store_failure> refused = session.name_refusal()) {
      static_cast<void>(cut_back(data));
      static_cast<void>(data.close());
      return refused;
    }
  }
  if (!data.write_all(text.data(), text.size()) || !data.sync()) {
    // Cut away what part of the record reached the file.
    return fail(cut_back(data));
  }
  // Another program that wrote into data.txt between the look above and the
  // write (an editor saving in place, a `>>`) put its bytes in front of the
  // record, which was numbered without them: the record is taken out again,
  // and their bytes stay.
  std::uint64_t end = 0;
  switch (placement_of(data, length, text, &end)) {
    // The write went through whole and synced: a look that fails after it
    // takes nothing back.
    case placement::after_data:
    case placement::untold:
      break;
    case placement::behind_edit: {
      // Cut only while nothing has come behind the record since it was
      // found there: what another program writes later is not cut away.
      std::uint64_t size = 0;
      const bool cut_away = data.size(&size) && size == end &&
                            data.truncate(end - text.size()) && data.sync();
      static_cast<void>(data.close());
      if (!cut_away) return store_failure{failure_kind::append_not_undone};
      return store_failure{failure_kind::data_edited};
    }
    case placement::elsewhere:
      static_cast<void>(data.close());
      return store_failure{failure_kind::append_not_undone};
  }
  // A file moved over the name during the write has the name now: the
  // record went to a file that is no longer the store.
  if (std::optional<store_failure> refused = session.name_refusal()) {
    // Not known to be another file: taken out as after a failed write.
    if (refused->kind != failure_kind::data_replaced) {
      return fail(cut_back(data));
    }
    static_cast<void>(cut_back(data));
    static_cast<void>(data.close());
    return refused;
  }
  if (!data.close()) {
    // The record was synced, but the system reports that the file may not
    // hold it whole: take it out again rather than leave it in doubt.
    platform::file again;
    platform::file_identity opened;
    const bool cut_away =
        platform::file::open_for_change(
            kDataFileName, platform::file::change_access::appending, &again) ==
            platform::open_status::opened &&
        again.identity(&opened) && opened == session.as_read().identity &&
        cut_back(again);
    return fail(cut_away);
  }
  // A data.txt created just now needs its name made durable too; the record
  // is in the file whether or not that succeeds.
  if (session.created_data()) {
    static_cast<void>(platform::sync_current_folder());
  }
  return std::nullopt;
}

}  // namespace pol
