#include "store/store_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/files.h"
#include "store/format.h"

namespace pol {
namespace {

// Why a record stops, as the store reports it: damage, and a record too
// large for memory, are named by the line on which the record began.
store_failure failure_of(failure_kind kind, std::uint64_t record_line) {
  if (kind == failure_kind::data_damaged ||
      kind == failure_kind::record_too_large) {
    return {kind, record_line};
  }
  return {kind};
}

// The one place where a name grows. False when memory cannot hold it; the
// name's memory is then given back.
bool grow_name(std::string* name, const char* bytes, std::size_t count) {
  try {
    name->append(bytes, count);
    return true;
  } catch (const std::bad_alloc&) {
    std::string().swap(*name);
    return false;
  }
}

// The number that a pass writes, at `p`: 1 to 10 digits without a leading
// zero (but for "0" itself), of value at most kLargestValue. Gives its
// length and stores its value, or gives 0.
std::size_t written_number(const char* p, const char* end,
                           std::uint32_t* value) {
  const char* q = p;
  std::uint64_t sum = 0;
  const char* const last = end - p > 11 ? p + 11 : end;
  while (q != last && is_digit(*q)) {
    sum = sum * 10 + static_cast<std::uint64_t>(*q - '0');
    ++q;
  }
  const std::size_t length = static_cast<std::size_t>(q - p);
  if (length == 0 || length > 10 || (length > 1 && *p == '0') ||
      sum > kLargestValue) {
    return 0;
  }
  *value = static_cast<std::uint32_t>(sum);
  return length;
}

// True when [p, end) is a name line as a pass writes it: empty, or words
// that do not begin with '<', each followed by one space.
bool is_written_name(const char* p, const char* end) {
  if (p == end) return true;
  if (end[-1] != ' ' || *p == ' ' || *p == kNameEnd) return false;
  // Every white space byte is at most ' '; other bytes need no look.
  for (const char* q = p; q != end - 1; ++q) {
    const char c = *q;
    if (static_cast<unsigned char>(c) > ' ') continue;
    if (c == ' ') {
      if (q[1] == ' ' || q[1] == kNameEnd) return false;
    } else if (is_white_space(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

store_reader::store_reader(byte_source* source, std::size_t buffer_size,
                           reading_mode mode)
    : source_(source),
      buffer_(new char[std::max<std::size_t>(buffer_size, 1)]),
      capacity_(std::max<std::size_t>(buffer_size, 1)),
      mode_(mode),
      line_break_(mode.line_break.empty() ? platform::text_line_break()
                                          : mode.line_break),
      record_(0, std::string(), false, 0, 0) {}

bool store_reader::refill() {
  position_ = 0;
  filled_ = 0;
  if (source_failed_ || source_ended_) return false;
  if (!source_->read(buffer_.get(), capacity_, &filled_)) {
    source_failed_ = true;
    filled_ = 0;
    return false;
  }
  source_ended_ = filled_ == 0;
  return filled_ > 0;
}

void store_reader::fill_window() {
  const std::size_t left = filled_ - position_;
  if (left >= std::min(kWindow, capacity_) || source_failed_ || source_ended_) {
    return;
  }
  std::memmove(buffer_.get(), buffer_.get() + position_, left);
  position_ = 0;
  filled_ = left;
  while (filled_ < capacity_) {
    std::size_t got = 0;
    if (!source_->read(buffer_.get() + filled_, capacity_ - filled_, &got)) {
      source_failed_ = true;
      return;
    }
    if (got == 0) {
      source_ended_ = true;
      return;
    }
    filled_ += got;
  }
}

bool store_reader::skip_white_space() {
  for (;;) {
    if (position_ == filled_ && !refill()) return false;
    const char c = buffer_[position_];
    if (!is_white_space(c)) return true;
    if (c == '\n') ++line_;
    ++position_;
  }
}

bool store_reader::skip_word() {
  for (;;) {
    while (position_ < filled_ && !is_white_space(buffer_[position_])) {
      ++position_;
    }
    if (position_ < filled_) return true;
    if (!refill()) return !source_failed_;
  }
}

bool store_reader::read_written_record(read_result* result) {
  const char* const start = buffer_.get() + position_;
  const char* const end = buffer_.get() + filled_;
  const char* p = start;
  std::uint32_t number = 0;
  std::uint32_t flag = 0;
  std::uint32_t price = 0;
  std::uint32_t volume = 0;
  const std::size_t number_length = written_number(p, end, &number);
  if (number_length == 0) return false;
  p += number_length;
  if (end - p < 4 || p[0] != ' ' || (p[1] != '0' && p[1] != '1') ||
      p[2] != ' ') {
    return false;
  }
  flag = static_cast<std::uint32_t>(p[1] - '0');
  p += 3;
  const char* const price_digits = p;
  const std::size_t price_length = written_number(p, end, &price);
  if (price_length == 0) return false;
  p += price_length;
  if (p == end || *p != ' ') return false;
  ++p;
  const char* const volume_digits = p;
  const std::size_t volume_length = written_number(p, end, &volume);
  if (volume_length == 0) return false;
  p += volume_length;
  const std::size_t break_length = line_break_.size();
  if (static_cast<std::size_t>(end - p) < break_length ||
      std::memcmp(p, line_break_.data(), break_length) != 0) {
    return false;
  }
  p += break_length;

  const char* const name = p;
  const void* const found =
      std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  if (found == nullptr) return false;
  const char* const line_feed = static_cast<const char*>(found);
  const char* const name_end = line_feed + 1 - break_length;
  if (name_end < name ||
      std::memcmp(name_end, line_break_.data(), break_length) != 0 ||
      !is_written_name(name, name_end)) {
    return false;
  }
  p = line_feed + 1;
  if (static_cast<std::size_t>(end - p) < kTerminator.size() + break_length ||
      std::memcmp(p, kTerminator.data(), kTerminator.size()) != 0 ||
      std::memcmp(p + kTerminator.size(), line_break_.data(), break_length) !=
          0) {
    return false;
  }
  p += kTerminator.size() + break_length;

  record_.reset(number, flag == 1, price, volume);
  std::string& held = record_.name_to_fill();
  held.clear();
  if (mode_.names &&
      !grow_name(&held, name, static_cast<std::size_t>(name_end - name))) {
    return false;
  }
  line_ += 3;
  position_ = static_cast<std::size_t>(p - buffer_.get());
  result->status = read_status::record;
  result->record = &record_;
  result->written = {
      std::string_view(start, static_cast<std::size_t>(p - start)),
      std::string_view(start, number_length),
      std::string_view(price_digits, price_length),
      std::string_view(volume_digits, volume_length)};
  return true;
}

std::optional<failure_kind> store_reader::read_number_word(
    std::uint32_t* value) {
  bool first = true;
  bool digits = false;
  std::uint64_t sum = 0;
  for (;; ++position_) {
    if (position_ == filled_ && !refill()) {
      if (source_failed_) return failure_kind::data_unreadable;
      break;
    }
    const char c = buffer_[position_];
    if (is_white_space(c)) break;
    const bool sign = first && c == '+';
    first = false;
    if (sign) continue;
    if (!is_digit(c)) return failure_kind::data_damaged;
    sum = sum * 10 + static_cast<std::uint64_t>(c - '0');
    if (sum > kLargestValue) return failure_kind::data_damaged;
    digits = true;
  }
  if (!digits) return failure_kind::data_damaged;
  *value = static_cast<std::uint32_t>(sum);
  return std::nullopt;
}

std::optional<failure_kind> store_reader::read_name(std::string* name) {
  for (;;) {
    if (!skip_white_space()) {
      return source_failed_ ? failure_kind::data_unreadable
                            : failure_kind::data_damaged;
    }
    if (buffer_[position_] == kNameEnd) {
      if (!skip_word()) return failure_kind::data_unreadable;
      return std::nullopt;
    }
    for (;;) {
      const std::size_t from = position_;
      while (position_ < filled_ && !is_white_space(buffer_[position_])) {
        ++position_;
      }
      if (name != nullptr &&
          !grow_name(name, buffer_.get() + from, position_ - from)) {
        return failure_kind::record_too_large;
      }
      if (position_ < filled_) break;
      if (!refill()) {
        if (source_failed_) return failure_kind::data_unreadable;
        break;
      }
    }
    if (name != nullptr && !grow_name(name, " ", 1)) {
      return failure_kind::record_too_large;
    }
  }
}

read_result store_reader::read_record_by_bytes() {
  const std::uint64_t record_line = line_;
  std::uint32_t values[4] = {};
  for (std::uint32_t& value : values) {
    if (&value != values && !skip_white_space()) {
      return stop(source_failed_ ? failure_kind::data_unreadable
                                 : failure_kind::data_damaged,
                  record_line);
    }
    if (const auto failure = read_number_word(&value)) {
      return stop(*failure, record_line);
    }
    if (&value == &values[1] && !flag_of(value)) {
      return stop(failure_kind::data_damaged, record_line);
    }
  }
  record_.reset(values[0], values[1] == 1, values[2], values[3]);
  std::string& name = record_.name_to_fill();
  name.clear();
  if (const auto failure = read_name(mode_.names ? &name : nullptr)) {
    return stop(*failure, record_line);
  }
  return read_result{read_status::record, &record_};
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
  std::string().swap(record_.name_to_fill());
  return read_result{read_status::failed, nullptr, {}, failure};
}

read_result store_reader::stop(failure_kind kind, std::uint64_t record_line) {
  return stop(failure_of(kind, record_line));
}

read_result store_reader::read_material() {
  if (stopped_) return read_result{stop_status_, nullptr, {}, stop_failure_};
  if (!skip_white_space()) {
    if (source_failed_)
      return stop(store_failure{failure_kind::data_unreadable});
    return stop_at_end();
  }
  // Most records are in the form a pass writes and lie whole in the buffer;
  // they are checked in one sweep. All others, and every damaged one, are
  // read byte by byte.
  if (mode_.whole_record_check) {
    fill_window();
    read_result result{read_status::record};
    if (read_written_record(&result)) return result;
  }
  return read_record_by_bytes();
}

}  // namespace pol
