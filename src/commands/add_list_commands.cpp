#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/stock_commands.h"
#include "commands/texts.h"
#include "store/store.h"

namespace pol {

void stock_commands::add_command() {
  con_.write(texts::kAddHeader);
  const std::optional<bool> is_fuel = con_.ask_flag(texts::kFlagPrompt);
  if (!is_fuel) return;
  std::optional<std::string> name = con_.ask_name(texts::kNamePrompt);
  if (!name) return;
  const std::optional<std::uint32_t> price =
      con_.ask_unsigned(texts::kPricePrompt);
  if (!price) return;

  const std::optional<store_failure> failure =
      add_to_store(std::move(*name), *is_fuel, *price);
  if (!failure) return;
  write_failure(*failure, failure->kind == failure_kind::append_not_undone
                              ? texts::kSeeTheList
                              : texts::kNotAdded);
  con_.pause();
}

namespace {

// The list goes out in pieces of at most this size: room for any record
// that the reader checks whole, as those lie in its buffer.
constexpr std::size_t kListChunk = 2 * store_reader::kBufferSize;

// The lines of the list on their way to the console: gathered in one large
// buffer, and written when it is full, or after each line where the output
// is a terminal.
class list_writer {
 public:
  explicit list_writer(console& con)
      : con_(con), lines_(new char[kListChunk]) {}
  list_writer(const list_writer&) = delete;
  list_writer& operator=(const list_writer&) = delete;
  ~list_writer() { flush(); }

  void add(const read_result& result) {
    const material& record = *result.record;
    const written_form& written = result.written;
    const list_line_form& form = con_.list_form();
    if (!written.text.empty()) {
      // The stored digits are the ones the list shows.
      const list_line line{form.numero_sign,     written.number_digits,
                           written.name,         record.is_fuel(),
                           written.price_digits, written.volume_digits};
      if (form.append_name == nullptr) {
        add(line);
      } else {
        std::string text;
        append_list_line(line, form.append_name, &text);
        add(text);
      }
    } else if (record.name().size() < store_reader::kBufferSize) {
      std::string text;
      record.append_list_line(form, &text);
      add(text);
    } else {
      // A long name is written from where it stands, not copied.
      flush();
      record.print_line(con_.out(), form);
    }
    if (con_.output_is_terminal()) flush();
  }

  void flush() {
    con_.write(std::string_view(lines_.get(), filled_));
    filled_ = 0;
    con_.out().flush();
  }

 private:
  void add(const list_line& line) {
    if (kListChunk - filled_ < line.size()) flush();
    filled_ = static_cast<std::size_t>(line.write(lines_.get() + filled_) -
                                       lines_.get());
  }

  void add(std::string_view text) {
    if (kListChunk - filled_ < text.size()) flush();
    // A name the console's form made longer may not fit at all.
    if (text.size() > kListChunk) {
      con_.write(text);
      return;
    }
    std::memcpy(lines_.get() + filled_, text.data(), text.size());
    filled_ += text.size();
  }

  console& con_;
  std::unique_ptr<char[]> lines_;
  std::size_t filled_ = 0;
};

}  // namespace

void stock_commands::list_command() {
  list_records();
  con_.pause();
}

void stock_commands::list_records() {
  // The list takes the names of written records from where they stand.
  data_file_reader data(reading_mode{.names_of_written_records = false});
  // What is listed is fixed under the store's lock, which is let go before
  // a single line is written: a list whose output stalls keeps nobody out.
  platform::open_status opened = platform::open_status::missing;
  if (const std::optional<store_failure> in_use =
          open_for_listing(&data, &opened)) {
    write_failure(*in_use, texts::kNoneListed);
    return;
  }
  switch (opened) {
    case platform::open_status::missing:
      return;
    case platform::open_status::failed:
      write_failure(store_failure{failure_kind::data_unreadable},
                    texts::kFullStop);
      return;
    case platform::open_status::opened:
      break;
  }
  list_writer lines(con_);
  for (;;) {
    const read_result result = data.read_material();
    if (result.status == read_status::record) {
      lines.add(result);
      continue;
    }
    lines.flush();
    if (result.status == read_status::failed) {
      // Damage leaves records after it unread; a failed read, nothing more
      // to say.
      const bool records_left =
          result.failure.kind == failure_kind::data_damaged ||
          result.failure.kind == failure_kind::record_too_large;
      write_failure(result.failure,
                    records_left ? texts::kRestNotListed : texts::kFullStop);
    }
    break;
  }
  data.close();
  con_.out().flush();
}

}  // namespace pol
