// The list: every record of data.txt as a list line, to the command's sink.
#include <memory>
#include <string>
#include <string_view>

#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/internal/list_line.h"
#include "store/internal/store_reader.h"
#include "store/internal/store_session.h"
#include "store/store.h"

namespace pol {
namespace {

// The list's lines are made in a buffer of this size and given out whole
// when it is full: room for any record that the reader checks whole, as
// those lie in its buffer.
constexpr std::size_t kListBufferSize = 2 * store_reader::kBufferSize;

// The lines of the list on their way to the sink: made in one large buffer,
// which goes out when it is full, or after each line when asked to.
class list_writer {
 public:
  list_writer(const display_form& form, bool each_line, list_sink& sink)
      : form_(form),
        names_as_stored_(!form.converts_names()),
        each_line_(each_line),
        sink_(sink),
        lines_(new char[kListBufferSize + kListLineSlack]) {}
  list_writer(const list_writer&) = delete;
  list_writer& operator=(const list_writer&) = delete;

  // Adds the line of `written`, a record in the written form, from its
  // digits and its name as they stand in data.txt.
  [[gnu::always_inline]] void add(const written_form& written) {
    // A form that only marks control characters shows a name without any
    // as it is stored; the reader has told which names hold one.
    if (names_as_stored_ || (form_.append_name == nullptr &&
                             !written.name_has_control)) [[likely]] {
      add_written(written);
    } else {
      add(list_line::of_written(form_.numero_sign, written,
                                shown_name(written.name, form_, &shown_),
                                nullptr));
    }
    if (each_line_) flush();
  }

  // Adds the line of the record in `result`: from the digits and the name
  // as they stand in data.txt when the record is written as a pass writes
  // it, otherwise from its values.
  void add(const read_result& result) {
    if (!result.written.text.empty()) {
      add(result.written);
      return;
    }
    const material& record = *result.record;
    const record_digits digits(record);
    add(list_line::of_digits(form_.numero_sign, digits,
                             names_as_stored_
                                 ? std::string_view(record.name())
                                 : shown_name(record.name(), form_, &shown_)));
    if (each_line_) flush();
  }

  // Gives the sink what the buffer holds.
  void flush() {
    if (filled_ == 0) return;
    sink_.take(std::string_view(lines_.get(), filled_));
    filled_ = 0;
  }

 private:
  // Writes `line` into the buffer, in place where it is known to fit
  // without being measured, as most lines are.
  [[gnu::always_inline]] void add(const list_line& line) {
    char* const start = lines_.get();
    if (kListBufferSize - filled_ >= list_line::kMostBesideSignAndName +
                                         line.numero_sign.size() +
                                         line.name.size()) [[likely]] {
      filled_ = static_cast<std::size_t>(line.write(start + filled_) - start);
      return;
    }
    add_measured(line);
  }

  // Writes the line of `written`, its name as stored, straight from its
  // text where it is known to fit, as most lines are.
  [[gnu::always_inline]] void add_written(const written_form& written) {
    char* const start = lines_.get();
    if (kListBufferSize - filled_ >= list_line::kMostBesideSignAndName +
                                         form_.numero_sign.size() +
                                         written.name.size()) [[likely]] {
      filled_ = static_cast<std::size_t>(
          write_written_line(start + filled_, form_.numero_sign, written) -
          start);
      return;
    }
    // The name as stored lies in the record's text, which may be read to
    // its end.
    add_measured(
        list_line::of_written(form_.numero_sign, written, written.name,
                              written.text.data() + written.text.size()));
  }

  // Writes `line`, which may not fit in what is left of the buffer.
  [[gnu::noinline]] void add_measured(const list_line& line) {
    char* const start = lines_.get();
    const std::size_t size = line.size();
    if (kListBufferSize - filled_ < size) flush();
    if (size <= kListBufferSize) {
      filled_ = static_cast<std::size_t>(line.write(start + filled_) - start);
      return;
    }
    // A name too long for the buffer goes from where it stands, not copied.
    filled_ = static_cast<std::size_t>(line.write_head(start) - start);
    flush();
    sink_.take(line.name);
    filled_ = static_cast<std::size_t>(line.write_tail(start) - start);
  }

  const display_form& form_;
  const bool names_as_stored_;
  const bool each_line_;
  list_sink& sink_;
  // kListBufferSize bytes of lines, and the slack that writing them needs.
  std::unique_ptr<char[]> lines_;
  std::size_t filled_ = 0;
  // The name as shown, when the form converts it.
  std::string shown_;
};

}  // namespace

std::optional<store_failure> list_store(const display_form& form,
                                        bool each_line, list_sink& sink) {
  store_session session;
  if (const std::optional<store_failure> refused = session.begin_list()) {
    return refused;
  }
  if (!session.has_data()) return std::nullopt;
  // The list takes the names of written records from where they stand.
  data_file_reader data(reading_purpose::list());
  data.read_from(session.data(), session.data_length());
  list_writer lines(form, each_line, sink);
  const read_result& result = data.read_each(
      [&lines](const written_form& written)
          __attribute__((always_inline)) { lines.add(written); },
      [&lines](const read_result& record) {
        lines.add(record);
        return true;
      });
  lines.flush();
  if (result.status == read_status::failed) return result.failure;
  return std::nullopt;
}

}  // namespace pol
