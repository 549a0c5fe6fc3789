#include "store/store_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "store/format.h"

namespace pol {
namespace {

// Why a record stops, as the store reports it: damage is named by the line
// on which the record began.
store_failure failure_of(failure_kind kind, std::uint64_t record_line) {
  if (kind == failure_kind::data_damaged) return {kind, record_line};
  return {kind};
}

}  // namespace

store_reader::store_reader(byte_source* source, std::size_t buffer_size)
    : source_(source),
      buffer_(new char[std::max<std::size_t>(buffer_size, 1)]),
      capacity_(std::max<std::size_t>(buffer_size, 1)) {}

bool store_reader::refill() {
  position_ = 0;
  filled_ = 0;
  if (source_failed_) return false;
  if (!source_->read(buffer_.get(), capacity_, &filled_)) {
    source_failed_ = true;
    filled_ = 0;
    return false;
  }
  return filled_ > 0;
}

void store_reader::fill_window() {
  const std::size_t left = filled_ - position_;
  if (left >= std::min(kWindow, capacity_) || source_failed_) return;
  std::memmove(buffer_.get(), buffer_.get() + position_, left);
  position_ = 0;
  filled_ = left;
  while (filled_ < capacity_) {
    std::size_t got = 0;
    if (!source_->read(buffer_.get() + filled_, capacity_ - filled_, &got)) {
      source_failed_ = true;
      return;
    }
    if (got == 0) return;
    filled_ += got;
  }
}

std::unique_ptr<material> store_reader::read_whole_record() {
  const char* p = buffer_.get() + position_;
  const char* const end = buffer_.get() + filled_;
  std::uint64_t line = line_;

  auto skip_white_space = [&]() {
    while (p != end && is_white_space(*p)) {
      if (*p == '\n') ++line;
      ++p;
    }
    return p != end;
  };
  // A number word (as parse_unsigned takes it) ended by white space within
  // the window. The sweep is the reader's hot loop: the digits are summed
  // here, and tested as is_digit does but spelled out, and the flag below is
  // checked as flag_of does, which the compiler makes shorter code of.
  auto take_number_word = [&](std::uint32_t* value) {
    if (!skip_white_space()) return false;
    if (*p == '+') ++p;
    const char* const digits = p;
    std::uint64_t sum = 0;
    while (p != end && *p >= '0' && *p <= '9' && sum <= kLargestValue) {
      sum = sum * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
    }
    if (p == digits || p == end || !is_white_space(*p) || sum > kLargestValue) {
      return false;
    }
    *value = static_cast<std::uint32_t>(sum);
    return true;
  };

  if (!skip_white_space()) return nullptr;
  std::uint32_t number = 0;
  std::uint32_t flag = 0;
  std::uint32_t price = 0;
  std::uint32_t volume = 0;
  if (!take_number_word(&number) || !take_number_word(&flag) || flag > 1 ||
      !take_number_word(&price) || !take_number_word(&volume)) {
    return nullptr;
  }
  // Words that are parted by single spaces are taken as one run.
  std::string name;
  const char* run = nullptr;
  const char* run_end = nullptr;
  if (!skip_white_space()) return nullptr;
  for (;;) {
    const char* const word = p;
    while (p != end && !is_white_space(*p)) ++p;
    if (p == end) return nullptr;
    if (*word == kNameEnd) break;
    if (run == nullptr) run = word;
    run_end = p;
    if (*p == ' ' && p + 1 != end && !is_white_space(p[1])) {
      ++p;
      continue;
    }
    name.append(run, static_cast<std::size_t>(run_end - run));
    name.push_back(' ');
    run = nullptr;
    if (!skip_white_space()) return nullptr;
  }
  if (run != nullptr) {
    name.append(run, static_cast<std::size_t>(run_end - run));
    name.push_back(' ');
  }
  position_ = static_cast<std::size_t>(p - buffer_.get());
  line_ = line;
  return std::make_unique<material>(number, std::move(name), flag == 1, price,
                                    volume);
}

store_reader::word_status store_reader::next_word(std::string_view* word,
                                                  std::uint64_t* line) {
  for (;;) {
    if (position_ == filled_ && !refill()) {
      return source_failed_ ? word_status::failed : word_status::end;
    }
    const char c = buffer_[position_];
    if (!is_white_space(c)) break;
    if (c == '\n') ++line_;
    ++position_;
  }
  *line = line_;

  const char* const data = buffer_.get();
  std::size_t start = position_;
  while (position_ < filled_ && !is_white_space(data[position_])) ++position_;
  if (position_ < filled_) {
    *word = std::string_view(data + start, position_ - start);
    return word_status::word;
  }
  // The word runs to the end of the buffer: gather it across refills.
  spill_.assign(data + start, position_ - start);
  while (refill()) {
    start = position_;
    while (position_ < filled_ && !is_white_space(data[position_])) {
      ++position_;
    }
    spill_.append(data + start, position_ - start);
    if (position_ < filled_) break;
  }
  if (source_failed_) return word_status::failed;
  *word = spill_;
  return word_status::word;
}

std::optional<failure_kind> store_reader::next_word_of_record(
    std::string_view* word) {
  std::uint64_t line = 0;
  switch (next_word(word, &line)) {
    case word_status::end:
      return failure_kind::data_damaged;
    case word_status::failed:
      return failure_kind::data_unreadable;
    case word_status::word:
      break;
  }
  return std::nullopt;
}

std::optional<failure_kind> store_reader::read_name(std::string* name) {
  std::string_view word;
  for (;;) {
    if (const auto failure = next_word_of_record(&word)) return failure;
    if (ends_name(word)) return std::nullopt;
    name->append(word);
    name->push_back(' ');
  }
}

read_result store_reader::stop_at_end() {
  stopped_ = true;
  stop_status_ = read_status::end;
  return read_result{read_status::end};
}

read_result store_reader::stop(const store_failure& failure) {
  stopped_ = true;
  stop_status_ = read_status::failed;
  stop_failure_ = failure;
  return read_result{read_status::failed, nullptr, failure};
}

read_result store_reader::stop(failure_kind kind, std::uint64_t record_line) {
  return stop(failure_of(kind, record_line));
}

read_result store_reader::read_material() {
  if (stopped_) return read_result{stop_status_, nullptr, stop_failure_};

  // Most records lie whole in the buffer and are read in one sweep; all
  // others, and every damaged one, are read word by word below.
  fill_window();
  if (std::unique_ptr<material> record = read_whole_record()) {
    return read_result{read_status::record, std::move(record)};
  }

  std::string_view word;
  std::uint64_t record_line = 0;
  switch (next_word(&word, &record_line)) {
    case word_status::end:
      return stop_at_end();
    case word_status::failed:
      return stop(store_failure{failure_kind::data_unreadable});
    case word_status::word:
      break;
  }
  auto next = [&]() { return next_word_of_record(&word); };

  const std::optional<std::uint32_t> number = parse_unsigned(word);
  if (!number) return stop(failure_kind::data_damaged, record_line);
  if (const auto failure = next()) return stop(*failure, record_line);
  const std::optional<bool> is_fuel = parse_flag(word);
  if (!is_fuel) return stop(failure_kind::data_damaged, record_line);
  if (const auto failure = next()) return stop(*failure, record_line);
  const std::optional<std::uint32_t> price = parse_unsigned(word);
  if (!price) return stop(failure_kind::data_damaged, record_line);
  if (const auto failure = next()) return stop(*failure, record_line);
  const std::optional<std::uint32_t> volume = parse_unsigned(word);
  if (!volume) return stop(failure_kind::data_damaged, record_line);

  std::string name;
  if (const auto failure = read_name(&name)) {
    return stop(*failure, record_line);
  }
  return read_result{read_status::record,
                     std::make_unique<material>(*number, std::move(name),
                                                *is_fuel, *price, *volume)};
}

}  // namespace pol
