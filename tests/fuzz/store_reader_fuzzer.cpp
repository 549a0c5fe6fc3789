// The data file reader under libFuzzer. Whatever the bytes, they are read as
// a data file in every way the reader offers, and what holds for every store
// is checked; a property that fails stops the run with a line that names it,
// and libFuzzer keeps the input.
//
// - The reader ends: it stops after at most one record per ten bytes (the
//   shortest record, "0 0 0 0 <", and a blank), asks its source for no more
//   reads than the bytes allow, and holds no name longer than the bytes.
//   libFuzzer's -timeout and -rss_limit_mb (see tests/fuzz/run) bound its
//   time and memory.
// - It reads what the grammar's word rules (store/format.h) make of the
//   bytes parted into words at white space: every record's four number
//   words, its name words and the word that ends the name; the end where no
//   word is left; and otherwise damage on the line of the first word of the
//   record that cannot be read.
// - Damage at line L is there. Cut at that record's first byte, the store
//   reads as the same records and its end. Cut just before line L, it reads
//   as the records that end before line L, then its end; but a record that
//   begins before line L and ends on it is split by the cut, and the cut
//   store is damaged at that record's line.
// - The fast path and the full reader agree: records checked whole from the
//   marks of the buffer (for either line break), at
//   buffers of one byte up and from sources that hand out a few bytes a
//   read, reading without names and for every purpose (each record whole,
//   none, or those of one number), give the same records and the same end
//   as reading byte by byte. A record is given whole exactly where the
//   purpose wants it whole or it has no written form, and then its values
//   are those of its written form; a record given out as it stands is its
//   own bytes in the store and what a pass writes for it, and tells the
//   control characters of its name as they are; read from one buffer,
//   every record in that form is given out so.
// - The records, written back by the store's writer, read again as the same
//   records, each given out as it stands.
// - A source that fails at a read gives some of the records, then
//   data_unreadable, or the damage that its bytes already showed; never the
//   end, nor a record that is not there.
// - Nothing past the data is read: every read of the source leaves bytes
//   that look like data (line feeds, CR LF, digits, "<br/>") in the buffer
//   past what it brings, a pattern chosen for each way of reading (or the
//   bytes of earlier fills), and every property above holds all the same.
//   The store is also read cut just before one of its line feeds (a record
//   cut off after its last byte but one, or after the CR of a CR LF), with
//   blanks in front, which the reader moves past, and, for some inputs,
//   repeated to past the reader's window, where it is also read for the
//   largest number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "store/failure.h"
#include "store/format.h"
#include "store/internal/store_reader.h"
#include "store/material.h"
#include "support/reader_paths.h"
#include "support/string_source.h"

namespace pol {
namespace {

constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// The store and the reading being checked, for the line that names a
// property that fails.
std::string_view checked_store = "";
std::string_view checking = "";

// Stops the run, libFuzzer keeping the input, unless `holds`.
void require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "store_reader_fuzzer: %.*s (%.*s; %.*s)\n",
               static_cast<int>(property.size()), property.data(),
               static_cast<int>(checked_store.size()), checked_store.data(),
               static_cast<int>(checking.size()), checking.data());
  std::abort();
}

// A word of the store: a run of bytes that are not white space.
struct word {
  std::string_view text;
  std::size_t offset;
  std::uint64_t line;
};

std::vector<word> words_of(std::string_view bytes) {
  std::vector<word> words;
  std::uint64_t line = 1;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (is_white_space(bytes[at])) {
      if (bytes[at] == '\n') ++line;
      ++at;
      continue;
    }
    const std::size_t from = at;
    while (at < bytes.size() && !is_white_space(bytes[at])) ++at;
    words.push_back({bytes.substr(from, at - from), from, line});
  }
  return words;
}

// The offset of the first byte of line `line` (1-based), which must be
// there.
std::size_t start_of_line(std::string_view bytes, std::uint64_t line) {
  std::size_t at = 0;
  for (std::uint64_t l = 1; l < line; ++l) {
    const std::size_t line_feed = bytes.find('\n', at);
    require(line_feed != std::string_view::npos,
            "damage is reported at a line the store does not have");
    at = line_feed + 1;
  }
  return at;
}

// One record as a reader gave it.
struct record_read {
  std::uint32_t number = 0;
  bool is_fuel = false;
  std::uint32_t price = 0;
  std::uint32_t volume = 0;
  std::string name;
  // Its bytes and its name's, when they were given out as they stand.
  std::string written;
  std::string written_name;
  // False: only the number was given (reading without names, a record
  // without its written form).
  bool values_known = true;
};

bool same_fields(const record_read& a, const record_read& b, bool names) {
  return a.number == b.number &&
         (!a.values_known || (a.is_fuel == b.is_fuel && a.price == b.price &&
                              a.volume == b.volume)) &&
         (!names || a.name == b.name);
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

std::string store_text(const record_read& r, std::string_view line_break) {
  std::string text;
  append_record_text(r.number, r.is_fuel, r.price, r.volume, r.name, line_break,
                     &text);
  return text;
}

// What a reader gave: its records, then how it stopped.
struct transcript {
  std::vector<record_read> records;
  read_status status = read_status::record;
  store_failure failure{failure_kind::data_unreadable};
  std::size_t reads = 0;  // of its source
};

// A way to read.
struct reading {
  std::string_view what;
  reading_mode mode = {};
  std::size_t buffer = store_reader::kBufferSize;
  std::size_t chunk = kWhole;    // the most bytes the source gives a read
  std::size_t failing_read = 0;  // the source fails at this read; 0: none
  // What the source leaves in the buffer past the bytes of each read.
  std::string_view poison = ::pol::testing::kPoison;
  reader_path path = reader_path::usual;
};

// `how`, reading every record byte by byte.
reading by_bytes(reading how) {
  how.path = reader_path::by_bytes;
  return how;
}

// The reader's source: the bytes, a few at a time, with its reads counted.
class counted_source : public byte_source {
 public:
  counted_source(std::string_view bytes, std::size_t chunk,
                 std::size_t failing_read, std::string_view poison)
      : bytes_(bytes, chunk, poison), failing_read_(failing_read) {}

  bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
    // A read of no bytes would look like the end of the store.
    require(capacity > 0, "the reader asks its source for no bytes");
    ++reads_;
    if (reads_ == failing_read_) return false;
    return bytes_.read(buffer, capacity, got);
  }

  std::size_t reads() const { return reads_; }

 private:
  ::pol::testing::string_source bytes_;
  std::size_t failing_read_;
  std::size_t reads_ = 0;
};

transcript read_all(std::string_view bytes, const reading& how) {
  checking = how.what;
  counted_source source(bytes, how.chunk, how.failing_read, how.poison);
  store_reader reader =
      reader_paths::make(&source, how.buffer, how.mode, how.path);
  transcript t;
  for (;;) {
    const read_result result = reader.read_material();
    if (result.status != read_status::record) {
      t.status = result.status;
      t.failure = result.failure;
      const read_result again = reader.read_material();
      require(
          again.status == result.status && (result.status == read_status::end ||
                                            again.failure == result.failure),
          "a reader that stopped gives something else on the next call");
      break;
    }
    const written_form& w = result.written;
    const bool written = !w.text.empty();
    // Whole, or not at all: whole where the reading wants it so, or where
    // the record has no written form to be given by.
    const bool whole =
        how.mode.names && (!written || how.mode.gives_whole(w.number));
    require((result.record != nullptr) == whole,
            whole ? "a record not given whole where it is wanted so"
                  : "a record given whole where it is not wanted so");
    record_read copy;
    copy.number = result.number;
    copy.values_known = written || whole;
    copy.written = w.text;
    copy.written_name = w.name;
    if (written) {
      const std::optional<std::uint32_t> price = parse_unsigned(w.price_digits);
      const std::optional<std::uint32_t> volume =
          parse_unsigned(w.volume_digits);
      require(price && volume, "a record given out with digits of no value");
      require(w.number == result.number &&
                  w.number_digits == to_decimal(w.number) &&
                  w.price_digits == to_decimal(*price) &&
                  w.volume_digits == to_decimal(*volume),
              "a record given out as it stands, with other digits");
      require(w.name_has_control ==
                  std::any_of(w.name.begin(), w.name.end(), is_control),
              "a name's control characters told wrongly");
      copy.is_fuel = w.is_fuel;
      copy.price = *price;
      copy.volume = *volume;
      if (how.mode.names) copy.name = w.name;
    } else {
      require(w.number_digits.empty() && w.price_digits.empty() &&
                  w.volume_digits.empty() && w.name.empty(),
              "digits or a name given out without the record's bytes");
    }
    if (whole) {
      const material& r = *result.record;
      require(r.name().size() <= bytes.size(), "a name longer than the store");
      require(
          !written || (r.get_number() == copy.number &&
                       r.is_fuel() == copy.is_fuel && r.price() == copy.price &&
                       r.volume() == copy.volume && r.name() == copy.name),
          "a record whole other than its written form");
      copy.number = r.get_number();
      copy.is_fuel = r.is_fuel();
      copy.price = r.price();
      copy.volume = r.volume();
      copy.name = r.name();
    }
    t.records.push_back(std::move(copy));
    require(t.records.size() * 10 <= bytes.size() + 1,
            "more records than the store's bytes can hold");
  }
  t.reads = source.reads();
  // Every read but the last gives at least one byte.
  require(t.reads <= bytes.size() + 1, "more reads than the store has bytes");
  if (t.status == read_status::failed) {
    const failure_kind kind = t.failure.kind;
    require(kind == failure_kind::data_damaged ||
                (kind == failure_kind::data_unreadable && how.failing_read > 0),
            "a failure that these bytes cannot give");
    require((kind == failure_kind::data_damaged) == (t.failure.line > 0),
            "a failure with a line that is not damage, or damage without");
  }
  return t;
}

// What the grammar's word rules make of a store's words: its records, the
// words each spans, and the word at which the records stop (one past the
// last word at the end of the store; otherwise the first word of a record
// that cannot be read).
struct word_reading {
  std::vector<record_read> records;
  std::vector<std::size_t> first_word;
  std::vector<std::size_t> last_word;  // the one that ends its name
  std::size_t stop = 0;
};

word_reading read_words(const std::vector<word>& words) {
  word_reading got;
  std::size_t at = 0;
  while (at < words.size()) {
    if (words.size() - at < 4) break;
    const auto number = parse_unsigned(words[at].text);
    const auto flag = parse_flag(words[at + 1].text);
    const auto price = parse_unsigned(words[at + 2].text);
    const auto volume = parse_unsigned(words[at + 3].text);
    if (!number || !flag || !price || !volume) break;
    std::size_t end = at + 4;
    std::string name;
    while (end < words.size() && !ends_name(words[end].text)) {
      name += words[end].text;
      name += ' ';
      ++end;
    }
    if (end == words.size()) break;
    got.records.push_back({*number, *flag, *price, *volume, name, "", ""});
    got.first_word.push_back(at);
    got.last_word.push_back(end);
    at = end + 1;
  }
  got.stop = at;
  return got;
}

// A store, and what the full reader and the word rules make of it; the
// two must agree.
struct store_facts {
  std::string_view bytes;
  std::vector<word> words;
  word_reading by_words;
  transcript full;
};

store_facts facts_of(std::string_view bytes, std::string_view store) {
  checked_store = store;
  store_facts facts{bytes, words_of(bytes), {}, {}};
  facts.by_words = read_words(facts.words);
  // One buffer that holds the whole store: the full reader's buffer ends
  // are read at other sizes below.
  facts.full =
      read_all(bytes, by_bytes({"the full reader", {}, bytes.size() + 1}));
  const std::vector<record_read>& expected = facts.by_words.records;
  const transcript& full = facts.full;
  require(full.records.size() == expected.size(),
          "not the records that the words make");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    require(same_fields(full.records[i], expected[i], true),
            "a record other than its words make");
  }
  if (facts.by_words.stop == facts.words.size()) {
    require(full.status == read_status::end,
            "no end where every word belongs to a record");
  } else {
    require(full.status == read_status::failed &&
                full.failure.kind == failure_kind::data_damaged,
            "no damage where the words make no record");
    require(full.failure.line == facts.words[facts.by_words.stop].line,
            "damage reported away from the line where the record begins");
  }
  return facts;
}

// Reading `how` gives what the full reader gave, and every record that it
// gives out as it stands is the record's own bytes. Gives what it read.
transcript check_agrees(const store_facts& facts, const reading& how) {
  const transcript got = read_all(facts.bytes, how);
  const transcript& full = facts.full;
  require(got.records.size() == full.records.size(),
          "not as many records as the full reader gives");
  require(got.status == full.status &&
              (got.status == read_status::end || got.failure == full.failure),
          "another end than the full reader's");
  const std::string_view line_break = how.mode.line_break.empty()
                                          ? platform::text_line_break()
                                          : how.mode.line_break;
  // Read from one buffer, every record that a pass would write so is
  // checked whole.
  const bool one_buffer = how.path == reader_path::usual &&
                          reader_paths::gives_written_forms(how.mode) &&
                          how.buffer >= facts.bytes.size() &&
                          how.chunk == kWhole;
  for (std::size_t i = 0; i < full.records.size(); ++i) {
    const record_read& r = got.records[i];
    // The name is read into the record when names are read, but for a
    // record given out as it stands, when its name is left where it stands
    // (that of the record whose values are all wanted is read all the same).
    const bool named = how.mode.names;
    require(same_fields(r, full.records[i], named),
            "a record other than the full reader's");
    require(named || r.name.empty(), "a name where no name is read");
    require(r.written.empty() || r.written_name == full.records[i].name,
            "a record given out as it stands, with another name");
    const std::string written = store_text(full.records[i], line_break);
    const std::string_view stored =
        facts.bytes.substr(facts.words[facts.by_words.first_word[i]].offset);
    if (!r.written.empty()) {
      require(r.written == written,
              "a record given out as it stands, but not as a pass writes it");
      require(stored.starts_with(r.written),
              "a record given out as it stands, but not as it stands");
    } else if (one_buffer) {
      require(!stored.starts_with(written),
              "a record as a pass writes it, not given out as it stands");
    }
  }
  return got;
}

// Reading only for the largest number gives the largest of the full
// reader's numbers and its end, and the same end again on the next call.
void check_largest_number(const store_facts& facts, const reading& how) {
  checking = how.what;
  counted_source source(facts.bytes, how.chunk, how.failing_read, how.poison);
  store_reader reader =
      reader_paths::make(&source, how.buffer, how.mode, how.path);
  std::uint32_t largest = 1;
  const read_result& result = reader.read_largest_number(&largest);
  const transcript& full = facts.full;
  std::uint32_t expected = 0;
  for (const record_read& r : full.records) {
    expected = std::max(expected, r.number);
  }
  require(largest == expected, "another largest number than the full reader's");
  require(result.status == full.status && (full.status == read_status::end ||
                                           result.failure == full.failure),
          "another end than the full reader's, reading for the largest number");
  const read_status status = result.status;
  require(reader.read_material().status == status,
          "a reader that stopped gives something else on the next call");
}

// Reading from a source that fails at a read gives part of what the full
// reader gave, then data_unreadable; or, where the bytes already read show
// the damage, that damage.
void check_failing_source(const store_facts& facts, const reading& how) {
  const transcript got = read_all(facts.bytes, how);
  const transcript& full = facts.full;
  if (got.reads < how.failing_read) {
    require(got.records.size() == full.records.size() &&
                got.status == full.status &&
                (got.status == read_status::end || got.failure == full.failure),
            "a failure of a read that was never made");
    return;
  }
  require(got.records.size() <= full.records.size(),
          "more records from a failing source than the store holds");
  for (std::size_t i = 0; i < got.records.size(); ++i) {
    require(same_fields(got.records[i], full.records[i], how.mode.names),
            "a record from a failing source other than the full reader's");
  }
  require(got.status == read_status::failed,
          "the end of a store whose source failed");
  const bool shown = got.failure.kind == failure_kind::data_damaged &&
                     got.records.size() == full.records.size() &&
                     got.failure == full.failure;
  require(got.failure == store_failure{failure_kind::data_unreadable} || shown,
          "a source that failed, told as damage the bytes do not show");
}

// Cut just before the damaged record, or just before its line, the store
// reads as exactly true for its words.
void check_cuts(const store_facts& facts) {
  const transcript& full = facts.full;
  if (full.status != read_status::failed) return;
  const std::vector<word>& words = facts.words;
  const word_reading& by_words = facts.by_words;
  const std::size_t count = full.records.size();

  const store_facts at_record =
      facts_of(facts.bytes.substr(0, words[by_words.stop].offset),
               "the store cut before its damaged record");
  require(at_record.full.records.size() == count &&
              at_record.full.status == read_status::end,
          "cut before the damaged record, not its records and then its end");
  for (std::size_t i = 0; i < count; ++i) {
    require(same_fields(at_record.full.records[i], full.records[i], true),
            "cut before the damaged record, another record");
  }

  const std::uint64_t line = full.failure.line;
  const store_facts at_line =
      facts_of(facts.bytes.substr(0, start_of_line(facts.bytes, line)),
               "the store cut before its damaged record's line");
  std::size_t whole = 0;
  while (whole < count && words[by_words.last_word[whole]].line < line) {
    ++whole;
  }
  require(at_line.full.records.size() == whole,
          "cut before the line, not the records that end before it");
  for (std::size_t i = 0; i < whole; ++i) {
    require(same_fields(at_line.full.records[i], full.records[i], true),
            "cut before the line, another record");
  }
  if (whole < count && words[by_words.first_word[whole]].line < line) {
    require(at_line.full.status == read_status::failed &&
                at_line.full.failure ==
                    store_failure{failure_kind::data_damaged,
                                  words[by_words.first_word[whole]].line},
            "cut before the line, a record it splits not damaged at its line");
  } else {
    require(at_line.full.status == read_status::end,
            "cut before the line, no end");
  }
}

// The records, written back as a pass writes them with `line_break`, read
// as the same records, each given out as it stands.
void check_written_back(const store_facts& facts, std::string_view line_break,
                        std::size_t small_buffer) {
  std::string text;
  for (const record_read& r : facts.full.records) {
    text += store_text(r, line_break);
  }
  const store_facts back = facts_of(text, "the records written back");
  require(back.full.status == read_status::end &&
              back.full.records.size() == facts.full.records.size(),
          "records written back, read as other records");
  for (std::size_t i = 0; i < back.full.records.size(); ++i) {
    require(same_fields(back.full.records[i], facts.full.records[i], true),
            "a record written back, read as another");
  }
  for (const std::size_t buffer : {text.size() + 1, small_buffer}) {
    const transcript got = check_agrees(
        back, {"checked whole", {.line_break = line_break}, buffer});
    if (buffer >= text.size() && reader_paths::gives_written_forms(
                                     reading_mode{.line_break = line_break})) {
      for (const record_read& r : got.records) {
        require(!r.written.empty(),
                "a record written back, not given out as it stands");
      }
    }
  }
}

// A number from the bytes, so that the same input is always read the same
// way: FNV-1a.
std::uint64_t hash_of(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  return hash;
}

// The pattern that reading number `index` of a store poisons with: every
// other reading the first of the test source's patterns, which ends a
// record cut before its last line feed, and the others in turn another
// pattern or none (the bytes of earlier fills), from a place that the
// store's hash chooses.
std::string_view poison_for(std::uint64_t hash, std::size_t index) {
  if (index % 2 == 0) return ::pol::testing::kPoison;
  constexpr std::size_t kPatterns = std::size(::pol::testing::kPoisons);
  const std::size_t pick =
      static_cast<std::size_t>((hash + index / 2) % kPatterns);
  return pick > 0 ? ::pol::testing::kPoisons[pick] : ::pol::testing::kNoPoison;
}

// Every record checked whole, for either line break, at `buffer`, with the
// source poisoning with `poison`, agrees with the full reader.
void check_ways(const store_facts& facts, std::size_t buffer,
                std::string_view poison) {
  const struct {
    std::string_view what;
    reading_mode mode;
  } ways[] = {
      {"checked whole, LF", {.line_break = "\n"}},
      {"checked whole, CR LF", {.line_break = "\r\n"}},
  };
  for (const auto& w : ways) {
    check_agrees(facts, {w.what, w.mode, buffer, kWhole, 0, poison});
  }
}

// read_each, the loop of the list and the pass, gives the records that
// read_material gives reading `how`, each by its written form where that
// gives it so and whole where that gives it whole, and the same end.
void check_read_each(std::string_view bytes, const reading& how) {
  const transcript by_material = read_all(bytes, how);
  checking = how.what;
  counted_source source(bytes, how.chunk, 0, how.poison);
  store_reader reader = reader_paths::make(&source, how.buffer, how.mode);
  std::size_t at = 0;
  const auto same = [&](std::uint32_t number, std::string_view written,
                        const material* record) {
    require(at < by_material.records.size(),
            "read_each gives more records than read_material");
    const record_read& r = by_material.records[at++];
    require(r.number == number && r.written == written,
            "read_each gives another record than read_material");
    require(record == nullptr
                ? !written.empty() && !how.mode.gives_whole(number)
                : record->price() == r.price && record->volume() == r.volume &&
                      record->is_fuel() == r.is_fuel &&
                      record->name() == r.name,
            "read_each gives a record otherwise than read_material");
  };
  const read_result& last = reader.read_each(
      [&](const written_form& w) {
        // Where no record is wanted whole, the number is not taken: its
        // digits tell it.
        same(how.mode.gives_none_whole()
                 ? parse_unsigned(w.number_digits).value_or(0)
                 : w.number,
             w.text, nullptr);
      },
      [&](const read_result& result) {
        same(result.number, result.written.text, result.record);
        return true;
      });
  require(at == by_material.records.size(),
          "read_each gives fewer records than read_material");
  require(last.status == by_material.status &&
              (last.status == read_status::end ||
               last.failure == by_material.failure),
          "read_each ends otherwise than read_material");
}

// Stores made from the input, each read in every way that checks records
// whole: cut just before one of its line feeds, so that a record may lose
// its last line feed, or a CR LF its LF; behind blanks, which the reader
// moves past before it moves the rest to its buffer's start; and, for one
// input in four, repeated to past the reader's window, read at buffers
// larger and smaller than that store, so that the last fill brings less
// than the one before it.
void check_derived_stores(std::string_view bytes, std::uint64_t hash) {
  std::size_t readings = 0;
  const auto line_feeds =
      static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (line_feeds > 0) {
    std::size_t at = bytes.find('\n');
    for (std::uint64_t k = (hash >> 24) % line_feeds; k > 0; --k) {
      at = bytes.find('\n', at + 1);
    }
    const store_facts cut =
        facts_of(bytes.substr(0, at), "the store cut before a line feed");
    for (const std::size_t buffer :
         {store_reader::kBufferSize, 1 + (hash >> 40) % (at + 1)}) {
      check_ways(cut, buffer, poison_for(hash, readings++));
    }
  }
  const std::string moved =
      std::string(1 + hash % 40, ' ') + std::string(bytes);
  const store_facts behind_blanks = facts_of(moved, "the store behind blanks");
  for (const std::size_t buffer : {store_reader::kBufferSize, moved.size()}) {
    check_ways(behind_blanks, buffer, poison_for(hash, readings++));
  }
  if (bytes.empty() || (hash >> 8) % 4 != 0) return;
  std::string repeated;
  while (repeated.size() <= store_reader::kWindow) repeated += bytes;
  const store_facts long_store =
      facts_of(repeated, "the store repeated past the window");
  for (const std::size_t buffer :
       {store_reader::kBufferSize, repeated.size() - 1,
        store_reader::kWindow / 2 + (hash >> 16) % 4096}) {
    check_ways(long_store, buffer, poison_for(hash, readings++));
  }
  // The list's and the pass's loop over it.
  for (const reading_mode mode :
       {reader_paths::mode_of(reading_purpose::list()),
        reader_paths::mode_of(reading_purpose::pass_of(
            long_store.full.records.empty()
                ? 0
                : long_store.full.records[hash % long_store.full.records.size()]
                      .number)),
        reading_mode{.line_break = "\r\n",
        .whole = reading_mode::whole_records::none}}) {
    check_read_each(long_store.bytes, {"read_each over the repeated store",
                                       mode, store_reader::kBufferSize, kWhole,
                                       0, poison_for(hash, readings++)});
  }
  // The numbering's loop over it, which weighs the numbers of the records
  // with a window ahead against each other.
  for (const reading_mode mode :
       {reader_paths::mode_of(reading_purpose::numbering()),
        reading_mode{.names = false, .line_break = "\r\n"}}) {
    check_largest_number(long_store, {"largest number over the repeated store",
                                      mode, store_reader::kBufferSize, kWhole,
                                      0, poison_for(hash, readings++)});
  }
}

void check_store(std::string_view bytes) {
  const store_facts facts = facts_of(bytes, "the store");
  const std::uint64_t hash = hash_of(bytes);
  // Each reading below poisons with its own pattern.
  std::size_t readings = 0;
  // A buffer of the input's choosing, so that records end at every place in
  // it across the runs.
  const std::size_t own_buffer = 1 + hash % (bytes.size() + 1);

  // The fast path as each build has it, at every kind of buffer.
  struct way {
    std::string_view what;
    reading_mode mode;
  };
  const way ways[] = {
      {"checked whole, LF", {.line_break = "\n"}},
      {"checked whole, CR LF", {.line_break = "\r\n"}},
  };
  const struct {
    std::size_t buffer;
    std::size_t chunk;
  } sizes[] = {
      {store_reader::kBufferSize, kWhole},
      {own_buffer, kWhole},
      {1, kWhole},
      {5, kWhole},
      {64, kWhole},
      {200, kWhole},
      {16, 1},
      {64, 3},
  };
  for (const way& w : ways) {
    for (const auto& size : sizes) {
      check_agrees(facts, {w.what, w.mode, size.buffer, size.chunk, 0,
                           poison_for(hash, readings++)});
    }
  }
  // The store's purposes, among the other ways of reading.
  const reading_mode numbering =
      reader_paths::mode_of(reading_purpose::numbering());
  constexpr auto none_whole = reading_mode::whole_records::none;
  // A record of this number, if there is one, is given whole.
  const std::uint32_t whole_number =
      facts.full.records.empty()
          ? 0
          : facts.full.records[(hash >> 16) % facts.full.records.size()].number;
  const reading others[] = {
      {"without names", {.names = false}, bytes.size() + 1},
      {"without names, own buffer", {.names = false}, own_buffer},
      {"none whole", {.whole = none_whole}, bytes.size() + 1},
      {"none whole, own buffer", {.whole = none_whole}, own_buffer},
      {"none whole, CR LF",
       {.line_break = "\r\n", .whole = none_whole},
       own_buffer},
      by_bytes({"full reader, own buffer", {}, own_buffer}),
      by_bytes({"full reader, a byte a read", {}, 16, 1}),
      {"numbering", numbering, bytes.size() + 1},
      {"numbering, own buffer", numbering, own_buffer},
      {"the list", reader_paths::mode_of(reading_purpose::list()), own_buffer},
      {"the pass of one number",
       reader_paths::mode_of(reading_purpose::pass_of(whole_number)),
       own_buffer},
      {"the pass of one number, CR LF",
       {.line_break = "\r\n",
        .whole = reading_mode::whole_records::of_number,
        .number = whole_number},
       own_buffer},
  };
  for (reading how : others) {
    how.poison = poison_for(hash, readings++);
    check_agrees(facts, how);
  }
  const reading for_largest[] = {
      {"largest number", numbering, bytes.size() + 1},
      {"largest number, own buffer", numbering, own_buffer},
      {"largest number, a few bytes a read", numbering, 16, 3},
      {"largest number, CR LF",
       {.names = false, .line_break = "\r\n"},
       own_buffer},
      by_bytes({"largest number, full reader", {}, own_buffer}),
  };
  for (reading how : for_largest) {
    how.poison = poison_for(hash, readings++);
    check_largest_number(facts, how);
  }

  // Sources that fail: at the first read, at the read behind the first
  // buffer, and at a read of the input's choosing.
  const std::size_t reads =
      read_all(bytes, {"a few bytes a read", {}, 16, 5}).reads;
  const std::size_t failing = 1 + (hash >> 32) % reads;
  const reading failing_sources[] = {
      {"failing at once", {}, 16, kWhole, 1},
      {"failing at read 2", {}, store_reader::kBufferSize, kWhole, 2},
      {"failing later", {}, 16, 5, failing},
      by_bytes({"full reader, failing later", {}, 16, 5, failing}),
  };
  for (const reading& how : failing_sources) {
    check_failing_source(facts, how);
  }

  check_cuts(facts);
  check_written_back(facts, "\n", own_buffer);
  check_written_back(facts, "\r\n", own_buffer);
  check_derived_stores(bytes, hash);
}

}  // namespace
}  // namespace pol

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  pol::check_store(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
