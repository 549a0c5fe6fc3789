// Reading the data file format from bytes: records, the end of the data,
// damage with the line where the damaged record begins, and a failing
// source; the same results whatever the sizes in which the bytes arrive.
#include "store/internal/store_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/material.h"
#include "support/failure_printer.h"
#include "support/reader_paths.h"
#include "support/record_text.h"
#include "support/string_source.h"

namespace pol {
namespace {

using ::pol::testing::kCrLf;
using ::pol::testing::number_line;
using ::pol::testing::record_text;
using ::pol::testing::records_text;
using ::pol::testing::written_words;

using ::pol::testing::string_source;

// The largest size_t. As a chunk size it leaves a read bounded only by the caller's buffer and the
// bytes that remain.
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// One record as the reader gave it, in a form that is easy to compare.
std::string describe(const material& record) {
  // The name goes in brackets so that its trailing blank shows: "Diesel fuel " and "Diesel fuel"
  // give different transcripts. The flag becomes 1 or 0 as in the data file.
  std::ostringstream text;
  text << '#' << record.get_number() << " fuel=" << (record.is_fuel() ? 1 : 0)
       << " price=" << record.price() << " volume=" << record.volume()
       << " name=[" << record.name() << "]\n";
  return text.str();
}

// Gives the last line of a transcript. The line number is printed for damage alone. Callers pass a
// result that is not a record, so "record?" or "?" in a transcript can match no expected text and
// shows up as a failed comparison.
std::string describe_stop(const read_result& result) {
  switch (result.status) {
    case read_status::record:
      return "record?\n";
    case read_status::end:
      return "end\n";
    case read_status::failed:
      if (result.failure.kind == failure_kind::data_damaged) {
        return "damaged at line " + std::to_string(result.failure.line) + "\n";
      }
      return result.failure.kind == failure_kind::data_unreadable
                 ? "unreadable\n"
                 : "?\n";
  }
  return "?\n";
}

// Reads from `reader` until it gives anything but a record; one line of
// the transcript per result. A reader that keeps giving records past any
// sensible count is cut off, so that a loop shows as a failure.
std::string read_all(store_reader& reader, std::size_t most_records) {
  std::string transcript;
  // The count has no bound in the loop header; the check after each record gives up instead. With
  // most_records of 4, the sixth record ends the transcript with "too many records".
  for (std::size_t count = 0;; ++count) {
    const read_result result = reader.read_material();
    if (result.status != read_status::record) {
      // At a stop the result must carry no record, whether the stop is the end or a failure. This
      // is an EXPECT, so the transcript is still finished and compared.
      EXPECT_EQ(result.record, nullptr);
      return transcript + describe_stop(result);
    }
    // Turned into text rather than dereferenced, so that a missing record fails one comparison and
    // does not bring down the whole test program.
    if (result.record == nullptr) return transcript + "record without data\n";
    transcript += describe(*result.record);
    if (count > most_records) return transcript + "too many records\n";
  }
}

// The form most tests use: it reads all of `bytes` through a fresh source and reader. `chunk` and
// `buffer_size` vary how the bytes arrive and must have no influence on the transcript.
std::string read_all(std::string_view bytes, std::size_t chunk = kWhole,
                     std::size_t buffer_size = store_reader::kBufferSize) {
  // Declared before the reader, which is given its address and reads from it on later calls.
  // Locals are destroyed in reverse order, so the source outlives the reader.
  string_source source(bytes, chunk);
  store_reader reader = reader_paths::make(&source, buffer_size);
  // Every record takes at least five words, each with white space after.
  return read_all(reader, bytes.size() / 2 + 1);
}

// The records of `bytes` written again in the data file format.
std::string rewritten(std::string_view bytes) {
  // Stops silently at the end or at damage, so anything behind a damaged record is missing from
  // the result. A caller that needs to know of damage must compare the text, as the round trip
  // test does.
  string_source source(bytes);
  store_reader reader = reader_paths::make(&source);
  std::string text;
  // The bound only guards against a reader that keeps giving records: a record takes several
  // bytes, so there can't be more records than bytes.
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    const read_result result = reader.read_material();
    if (result.status != read_status::record) break;
    text += result.record->to_store_text();
  }
  return text;
}

// A store of two records, 57 bytes: one added and later written again by a
// rewrite pass (its name in the read form), then one added after it.
const std::string kExample = records_text({
    {"1", "1", "45", "1000", "Diesel fuel "},
    {"2", "0", "120", "0", "Motor oil"},
});

// What both records of kExample read as. "Motor oil" is stored without a blank at its end but is
// read as "Motor oil ", because a name is given as its words with one blank after each. Several
// layouts below must come out as this same text.
constexpr std::string_view kExampleRecords =
    "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\n"
    "#2 fuel=0 price=120 volume=0 name=[Motor oil ]\n";

// Has no members and only groups the tests. Each test builds its own sources and readers, so
// nothing carries over between them.
class StoreReaderParse : public ::testing::Test {};

TEST_F(StoreReaderParse, FiftySevenByteExampleGivesItsTwoRecords) {
  // 31 bytes for the first record (12 + 13 + 6 for its three lines) and 26 for the second (10 + 10
  // + 6). A change in the helpers that build the text is caught here, before its reading is
  // judged.
  ASSERT_EQ(kExample.size(), 57u);
  EXPECT_EQ(read_all(kExample), std::string(kExampleRecords) + "end\n");
}

// Layout carries no meaning: items are words divided by any run of white space, and line breaks
// count as white space. A name is rebuilt word by word, so "\t Super \t\t oil   95\t " becomes
// "Super oil 95 ". The first word beginning with '<' ends it, while "A<b" or "d<" belongs to it.
// The limits of the numbers, 0 and 4294967295, are accepted, also with a plus sign or leading
// zeros.
TEST_F(StoreReaderParse, RecordsInEveryLayout) {
  struct {
    const char* what;
    std::string bytes;
    // Closes with the stop line, so a case passes only if the reader also gets through everything
    // behind the last record and calls it the end.
    std::string transcript;
  } const cases[] = {
      {"empty", "", "end\n"},
      {"white space only", " \n\t\r\n\v\f  \n", "end\n"},
      {"lines ended by CR LF",
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel fuel"},
               {"2", "0", "120", "0", "Motor oil"},
           },
           kCrLf),
       std::string(kExampleRecords) + "end\n"},
      {"three lines joined into one",
       "1 1 45 1000 Diesel fuel <br/> 2 0 120 0 Motor oil <br/>\n",
       std::string(kExampleRecords) + "end\n"},
      {"every item on its own line",
       "1\n1\n45\n1000\nDiesel\nfuel\n<br/>\n2\n0\n120\n0\nMotor\noil\n<br/>\n",
       std::string(kExampleRecords) + "end\n"},
      {"extra blank lines",
       "\n\n" + number_line({"1", "1", "45", "1000"}) +
           "\n\n\nDiesel fuel\n\n<br/>\n\n\n" +
           number_line({"2", "0", "120", "0"}) + "\n\nMotor oil\n<br/>\n\n\n\n",
       std::string(kExampleRecords) + "end\n"},
      {"tabs and runs of blanks in the name",
       record_text({"3", "0", "7", "8", "\t Super \t\t oil   95\t "}),
       "#3 fuel=0 price=7 volume=8 name=[Super oil 95 ]\nend\n"},
      {"vertical tab, form feed and CR are white space",
       "4\v1\f5\r6\nA\vB\fC\rD\n<br/>\n",
       "#4 fuel=1 price=5 volume=6 name=[A B C D ]\nend\n"},
      {"a name of only blanks is empty",
       record_text({"5", "1", "1", "1", "     "}),
       "#5 fuel=1 price=1 volume=1 name=[]\nend\n"},
      {"an empty name line", record_text({"5", "1", "1", "1", ""}),
       "#5 fuel=1 price=1 volume=1 name=[]\nend\n"},
      {"any word beginning with '<' ends the name",
       record_text({"6", "0", "2", "3", "Gear oil", "<end>"}) +
           number_line({"7", "1", "4", "5"}) + "\nPetrol <\n",
       "#6 fuel=0 price=2 volume=3 name=[Gear oil ]\n"
       "#7 fuel=1 price=4 volume=5 name=[Petrol ]\nend\n"},
      {"'<' inside a word is part of the name",
       record_text({"8", "1", "1", "1", "A<b c> d<"}),
       "#8 fuel=1 price=1 volume=1 name=[A<b c> d< ]\nend\n"},
      {"bytes 0x80 to 0xFF in the name",
       record_text(
           {"9", "1", "50", "60", "\x80\x81\xB9 \xC0\xC8-92\xA0x \xFE\xFF"}),
       "#9 fuel=1 price=50 volume=60 name=[\x80\x81\xB9 \xC0\xC8-92\xA0x "
       "\xFE\xFF ]\nend\n"},
      {"largest values",
       record_text({"4294967295", "1", "4294967295", "4294967295", "Max"}),
       "#4294967295 fuel=1 price=4294967295 volume=4294967295 name=[Max ]\n"
       "end\n"},
      {"zeros", record_text({"0", "0", "0", "0", "Nothing"}),
       "#0 fuel=0 price=0 volume=0 name=[Nothing ]\nend\n"},
      {"plus signs and leading zeros",
       records_text({
           {"+1", "+0", "0045", "00001000", "X"},
           {"0004294967295", "01", "+0", "+00", "Y"},
       }),
       "#1 fuel=0 price=45 volume=1000 name=[X ]\n"
       "#4294967295 fuel=1 price=0 volume=0 name=[Y ]\nend\n"},
      {"terminator with the end right behind it",
       number_line({"1", "1", "45", "1000"}) + "\nDiesel fuel\n<br/>",
       "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\nend\n"},
      {"white space after the last record",
       record_text({"1", "1", "45", "1000", "Diesel fuel"}) + " \t\r\n\n   ",
       "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\nend\n"},
  };
  for (const auto& c : cases) {
    // EXPECT with the case's description streamed in, so one bad layout is named and the remaining
    // ones still run.
    EXPECT_EQ(read_all(c.bytes), c.transcript) << c.what;
  }
}

TEST_F(StoreReaderParse, DamageStopsTheReaderAtTheRecordsFirstLine) {
  struct {
    const char* what;
    std::string bytes;
    std::string transcript;
  } const cases[] = {
      {"number not a number", record_text({"x", "1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"flag not a number", record_text({"1", "y", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"price with a letter", record_text({"1", "1", "4five", "1000", "A"}),
       "damaged at line 1\n"},
      {"volume not a number", record_text({"1", "1", "45", "1000L", "A"}),
       "damaged at line 1\n"},
      {"terminator where the number belongs", "<br/>\n", "damaged at line 1\n"},
      {"number above 4294967295",
       record_text({"4294967296", "1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"price far above 4294967295",
       record_text({"1", "1", "99999999999999999999", "0", "A"}),
       "damaged at line 1\n"},
      {"volume above 4294967295",
       record_text({"1", "1", "45", "4294967296", "A"}), "damaged at line 1\n"},
      {"minus sign on the number", record_text({"-1", "1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"minus zero", record_text({"1", "1", "-0", "1000", "A"}),
       "damaged at line 1\n"},
      {"minus sign behind the digits",
       record_text({"1", "1", "45", "1000-", "A"}), "damaged at line 1\n"},
      {"plus sign alone", record_text({"+", "1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"two plus signs", record_text({"++1", "1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"flag 2", record_text({"1", "2", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"flag 10", record_text({"1", "10", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"flag minus one", record_text({"1", "-1", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"flag as a word", record_text({"1", "true", "45", "1000", "A"}),
       "damaged at line 1\n"},
      {"a later record, after blank lines and indent",
       record_text({"1", "1", "45", "1000", "A"}) + "\n\n   " +
           record_text({"2", "2", "1", "1", "B"}),
       "#1 fuel=1 price=45 volume=1000 name=[A ]\ndamaged at line 6\n"},
      {"fields over several lines: the line of the first one",
       "\n\n  7\n0\n12 x\nB\n<br/>\n", "damaged at line 3\n"},
      {"lines counted over CR LF",
       record_text({"1", "1", "45", "1000", "A"}, kCrLf) + "\r\n" +
           record_text({"5", "0", "1", "-2", "B"}, kCrLf),
       "#1 fuel=1 price=45 volume=1000 name=[A ]\ndamaged at line 5\n"},
      {"a name with a '<' word whose rest fails",
       records_text({
           {"1", "1", "45", "1000", "Diesel <x fuel"},
           {"2", "0", "120", "0", "Motor oil"},
       }),
       "#1 fuel=1 price=45 volume=1000 name=[Diesel ]\ndamaged at line 2\n"},
      {"a '<' word whose rest fails on a later line",
       number_line({"1", "1", "45", "1000"}) + "\nDiesel <x\nfuel\n<br/>\n",
       "#1 fuel=1 price=45 volume=1000 name=[Diesel ]\ndamaged at line 3\n"},
      {"last record cut short in its name",
       record_text({"1", "1", "45", "1000", "A"}) + "\n" +
           number_line({"2", "0", "120", "0"}) + "\nMotor oil\n",
       "#1 fuel=1 price=45 volume=1000 name=[A ]\ndamaged at line 5\n"},
      {"last record cut short after its numbers",
       record_text({"1", "1", "45", "1000", "A"}) +
           number_line({"2", "0", "120", "0"}) + "\n",
       "#1 fuel=1 price=45 volume=1000 name=[A ]\ndamaged at line 4\n"},
      {"last record cut short in its numbers",
       record_text({"1", "1", "45", "1000", "A"}) + "2 0 12",
       "#1 fuel=1 price=45 volume=1000 name=[A ]\ndamaged at line 4\n"},
      {"a lone number", "\n\n7", "damaged at line 3\n"},
      {"a lone word", "  word  \n", "damaged at line 1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.bytes), c.transcript) << c.what;
  }
}

// After the end or damage, each further call must give the same answer again. The reader must not
// look for the next good record: the records B and C behind the damage are there to show up if it
// did.
TEST_F(StoreReaderParse, ReaderStaysStoppedAfterEndOrDamage) {
  struct {
    const char* what;
    std::string bytes;
    read_status stop;
    std::optional<store_failure> failure;  // for `failed`
  } const cases[] = {
      {"end", record_text({"1", "1", "45", "1000", "A"}), read_status::end,
       std::nullopt},
      {"damage followed by good records",
       record_text({"1", "1", "45", "1000", "A"}) + "x\n" +
           record_text({"2", "0", "1", "1", "B"}) +
           record_text({"3", "0", "1", "1", "C"}),
       read_status::failed, store_failure{failure_kind::data_damaged, 4}},
      {"flag damage followed by good records",
       records_text({
           {"1", "1", "45", "1000", "A"},
           {"2", "5", "1", "1", "B"},
           {"3", "0", "1", "1", "C"},
       }),
       read_status::failed, store_failure{failure_kind::data_damaged, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    string_source source(c.bytes);
    store_reader reader = reader_paths::make(&source);
    const read_result first = reader.read_material();
    // ASSERT, because the next line dereferences the record.
    ASSERT_EQ(first.status, read_status::record);
    EXPECT_EQ(first.record->get_number(), 1u);
    // Several calls, since a reader that resumed might repeat the failure once and only later hand
    // out a following record.
    for (int call = 0; call < 4; ++call) {
      const read_result again = reader.read_material();
      EXPECT_EQ(again.status, c.stop) << "call " << call;
      EXPECT_EQ(again.record, nullptr) << "call " << call;
      if (c.failure) {
        // Compares the failure itself and not only the status, so the line must stay that of the
        // first report and not move on with later calls.
        EXPECT_EQ(again.failure, *c.failure) << "call " << call;
      }
    }
  }
}

// Hands out the first `good` bytes of `bytes`, then fails on every read.
class failing_source : public byte_source {
 public:
  // Keeps a view and no copy, so the caller's bytes must outlive the source. substr cuts a `good`
  // beyond the end down to the size, and a `good` of 0 makes the very first read fail.
  failing_source(std::string_view bytes, std::size_t good, std::size_t chunk)
      : bytes_(bytes.substr(0, good)), chunk_(chunk) {}
  bool read(char* buffer, std::size_t capacity, std::size_t* got) override {
    // The failure comes in a call of its own, after the last good byte has been handed out, and
    // `got` is left untouched. There is no way to signal a normal end here, so a reader that
    // reports one has mistaken the failure for it.
    if (bytes_.empty()) return false;
    // The smallest of the three limits. With 30 good bytes, a chunk of 4 and a large buffer, the
    // reads give seven times 4 and then 2 bytes. `chunk` must be at least 1: with 0 the view would
    // never shrink and the failure would never come.
    const std::size_t count = std::min({capacity, chunk_, bytes_.size()});
    std::copy_n(bytes_.data(), count, buffer);
    // Moves the view forward past what was copied; once it is empty, the check at the top fails
    // this and later reads.
    bytes_.remove_prefix(count);
    *got = count;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

// A failed read must not pass for the end of the data, which would silently drop records, nor for
// damage, which would blame the file. Records completed before the failure are still given. A
// record whose last byte read is the '>' of its terminator is not: the word might go on, and only
// a following byte or a true end can settle that.
TEST_F(StoreReaderParse, FailingSourceGivesUnreadableNeverEndOrDamage) {
  const std::string first =
      record_text({"1", "1", "45", "1000", "Diesel fuel"});
  const std::string bytes =
      first + record_text({"2", "0", "120", "0", "Motor oil"});
  const std::string first_cr_lf =
      record_text({"1", "1", "45", "1000", "Diesel fuel"}, kCrLf);
  const std::string cr_lf =
      first_cr_lf + record_text({"2", "0", "120", "0", "Motor oil"}, kCrLf);
  // The first record reads the same with LF and with CR LF, so one expected text serves both
  // groups of cases.
  const std::string record_1 =
      "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\n";
  // Where the reader stands when the source fails: in a word, or between
  // two, each of the record's parts.
  struct {
    const char* what;
    // A reference to one of the strings above, which outlive the table; the sources then take
    // views of the same bytes.
    const std::string& bytes;
    // An offset into `bytes`. For the LF text, 12 is the number line "1 1 45 1000" with its break,
    // 18 adds "Diesel", 24 is the end of the name line, and first.size() is 30. With CR LF each
    // line is one byte longer, so the same places are 13, 19 and 26.
    std::size_t good;
    std::string transcript;
  } const cases[] = {
      {"fails at once", bytes, 0, "unreadable\n"},
      {"fails in the first number", bytes, 1, "unreadable\n"},
      {"fails inside a number", bytes, 9, "unreadable\n"},
      {"fails right behind the number line's last digit", bytes, 11,
       "unreadable\n"},
      {"fails right after the number line's line break", bytes, 12,
       "unreadable\n"},
      {"fails inside the name", bytes, 16, "unreadable\n"},
      {"fails right behind the name's first word", bytes, 18, "unreadable\n"},
      {"fails between two words of the name", bytes, 19, "unreadable\n"},
      {"fails right after the name line's line break", bytes, 24,
       "unreadable\n"},
      {"fails inside the terminator", bytes, first.size() - 3, "unreadable\n"},
      {"fails right behind the terminator word", bytes, first.size() - 1,
       "unreadable\n"},
      {"fails after a whole record", bytes, first.size(),
       record_1 + "unreadable\n"},
      {"fails inside the second record", bytes, first.size() + 5,
       record_1 + "unreadable\n"},
      {"fails right after the second number line", bytes, first.size() + 10,
       record_1 + "unreadable\n"},
      {"fails between two words of the second name", bytes, first.size() + 16,
       record_1 + "unreadable\n"},
      {"fails before the second terminator", bytes, bytes.size() - 6,
       record_1 + "unreadable\n"},
      {"CR LF: fails between the number line's CR and LF", cr_lf, 12,
       "unreadable\n"},
      {"CR LF: fails right after the number line's line break", cr_lf, 13,
       "unreadable\n"},
      {"CR LF: fails between two words of the name", cr_lf, 20, "unreadable\n"},
      {"CR LF: fails between the name line's CR and LF", cr_lf, 25,
       "unreadable\n"},
      {"CR LF: fails before the terminator", cr_lf, 26, "unreadable\n"},
      {"CR LF: fails after a whole record", cr_lf, first_cr_lf.size(),
       record_1 + "unreadable\n"},
      {"CR LF: fails right after the second number line", cr_lf,
       first_cr_lf.size() + 11, record_1 + "unreadable\n"},
  };
  for (const auto& c : cases) {
    // Each failure point is tried on both ways through the reader and with three chunk sizes. A
    // chunk of 1 makes every byte a read of its own, 4 puts the read borders inside words, and
    // kWhole delivers all the good bytes at once if the buffer holds them.
    for (const reader_path path : {reader_path::usual, reader_path::by_bytes}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{4}, kWhole}) {
        SCOPED_TRACE(::testing::Message()
                     << c.what << " (" << c.good << " bytes), chunk "
                     << (chunk == kWhole ? "whole" : std::to_string(chunk))
                     << (path == reader_path::usual ? "" : ", byte by byte"));
        failing_source source(c.bytes, c.good, chunk);
        store_reader reader = reader_paths::make(
            &source, store_reader::kBufferSize, reading_mode{}, path);
        // At most one whole record comes before the failure, so a limit of 4 is ample and still
        // ends a reader that loops.
        EXPECT_EQ(read_all(reader, 4), c.transcript);
        // The failure must also last: later calls may turn neither into the end nor into a record
        // made of the bytes read so far.
        for (int call = 0; call < 3; ++call) {
          const read_result again = reader.read_material();
          EXPECT_EQ(again.status, read_status::failed);
          EXPECT_EQ(again.failure,
                    store_failure{failure_kind::data_unreadable});
        }
      }
    }
  }
}

// A small store with a record over several lines, CR LF line ends, an
// empty name, blank lines and high bytes, then a damaged record.
const std::string kMixed =
    record_text({"1", "1", "45", "1000", "Diesel fuel"}) +
    "\n22\r\n0\r\n120 7\r\nMotor  \toil\r\n<br/>\r\n" +
    record_text({"333", "1", "0", "4294967295", ""}) +
    record_text({"4", "0", "9", "9", "\xC0\xC8-95 \xFF"});

// Written out by hand and not taken from the reader, so that it can also check expected_for_prefix
// below. The high bytes must come through unchanged.
const std::string kMixedRecords =
    "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\n"
    "#22 fuel=0 price=120 volume=7 name=[Motor oil ]\n"
    "#333 fuel=1 price=0 volume=4294967295 name=[]\n"
    "#4 fuel=0 price=9 volume=9 name=[\xC0\xC8-95 \xFF ]\n";

TEST_F(StoreReaderParse, SameResultsWhateverTheChunkAndBufferSizes) {
  struct {
    const char* what;
    std::string bytes;
    std::string transcript;
  } const cases[] = {
      {"good records then white space", kMixed + "  \n\n",
       kMixedRecords + "end\n"},
      {"good records then damage late in the file",
       kMixed + "\n\n5 1 2\n3x\nName\n<br/>\n",
       kMixedRecords + "damaged at line 18\n"},
      {"a word longer than several buffers",
       number_line({"1", "0", "2", "3"}) + "\n" + std::string(40, 'w') +
           " end\n<br/>\n",
       "#1 fuel=0 price=2 volume=3 name=[" + std::string(40, 'w') +
           " end ]\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The default sizes come first. If they already give a wrong transcript, the many runs below
    // would only repeat the same error, so ASSERT ends the test.
    ASSERT_EQ(read_all(c.bytes), c.transcript);
    // Chunk and buffer are varied one at a time, from a single byte to one more than the whole
    // input, so that every border position and the exact fit are covered.
    for (std::size_t size = 1; size <= c.bytes.size() + 1; ++size) {
      EXPECT_EQ(read_all(c.bytes, size), c.transcript) << "chunk " << size;
      EXPECT_EQ(read_all(c.bytes, kWhole, size), c.transcript)
          << "buffer " << size;
    }
    // Small sizes of both together, 64 pairs, where the borders of reads and of the buffer fall in
    // different places. The word of 40 letters spans at least five buffers of 8 bytes.
    for (std::size_t buffer = 1; buffer <= 8; ++buffer) {
      for (std::size_t chunk = 1; chunk <= 8; ++chunk) {
        EXPECT_EQ(read_all(c.bytes, chunk, buffer), c.transcript)
            << "buffer " << buffer << ", chunk " << chunk;
      }
    }
  }
}

// What a reader must give for the first `length` bytes of `bytes`, whose
// records are `records` and whose only '<' bytes begin "<br/>"
// terminators: the records whose terminator has begun, then the end when
// only white space follows the last terminator word, or else damage on the
// line where the rest begins.
std::string expected_for_prefix(std::string_view bytes, std::size_t length,
                                const std::vector<std::string>& records) {
  const std::string_view prefix = bytes.substr(0, length);
  std::string transcript;
  std::size_t rest = 0;
  std::size_t index = 0;
  // Each '<' stands for one completed record, since the reader ends a name at the first byte of
  // such a word. The call to at() throws if the bytes hold more '<' than there are records, which
  // would break the helper's precondition.
  for (std::size_t at = prefix.find('<'); at != std::string_view::npos;
       at = prefix.find('<', at + 1)) {
    transcript += records.at(index++);
    // 5 is the length of "<br/>". A prefix may stop inside it: for the first 26 bytes of kMixed
    // the '<' is at 24, and min gives 26 instead of 29, so nothing is left over and the end is
    // expected.
    rest = std::min(length, at + 5);
  }
  // Looks for the first word after the last terminator, over the same six white space characters
  // that the reader skips. For the first 33 bytes of kMixed, `rest` is 29 and the word "22" starts
  // at 31.
  const std::size_t first = prefix.find_first_not_of(" \t\n\v\f\r", rest);
  if (first == std::string_view::npos) return transcript + "end\n";
  const auto line =
      1 + std::count(prefix.begin(), prefix.begin() + first, '\n');
  return transcript + "damaged at line " + std::to_string(line) + "\n";
}

// Cuts kMixed after every byte, from nothing to the whole. A cut inside a record must give damage
// at that record's first line and no partial record, even where the last word is a valid number.
// Once the '<' of the terminator is in, the record counts as whole.
TEST_F(StoreReaderParse, EveryTruncationGivesWholeRecordsThenEndOrDamage) {
  const std::vector<std::string> records = {
      "#1 fuel=1 price=45 volume=1000 name=[Diesel fuel ]\n",
      "#22 fuel=0 price=120 volume=7 name=[Motor oil ]\n",
      "#333 fuel=1 price=0 volume=4294967295 name=[]\n",
      "#4 fuel=0 price=9 volume=9 name=[\xC0\xC8-95 \xFF ]\n",
  };
  // Checks the helper against the hand-written transcript before it serves as the measure for the
  // shorter prefixes.
  ASSERT_EQ(expected_for_prefix(kMixed, kMixed.size(), records),
            kMixedRecords + "end\n");
  for (std::size_t length = 0; length <= kMixed.size(); ++length) {
    const std::string prefix = kMixed.substr(0, length);
    const std::string expected = expected_for_prefix(kMixed, length, records);
    EXPECT_EQ(read_all(prefix), expected) << "first " << length << " bytes";
    // Again with reads of 3 bytes into a buffer of 5, so that the cut also meets words split
    // across fillings.
    EXPECT_EQ(read_all(prefix, 3, 5), expected)
        << "first " << length << " bytes, small buffer";
  }
}

// One rewrite brings any accepted layout to a single form: plain digits for "+045", "<br/>" for
// "<end>", one blank after each word of the name. A second rewrite must change nothing. In
// particular the blank at the end of "Diesel fuel " must not grow by one with each pass.
TEST_F(StoreReaderParse, RoundTripReachesTheReadFormAndKeepsIt) {
  const std::string messy =
      "  " +
      record_text({"1", "1", "+045", "1000", "   Diesel    fuel\t"}, kCrLf) +
      "\n2\n0\n120\n0\nMotor\noil\n<end>\n" +
      record_text({"3", "0", "0", "0", "   "}) +
      number_line({"4294967295", "1", "4294967295", "4294967295"}) +
      " \xC0\xFF  x<y <br/>\n\n";
  const std::string read_form = records_text({
      {"1", "1", "45", "1000", "Diesel fuel "},
      {"2", "0", "120", "0", "Motor oil "},
      {"3", "0", "0", "0", ""},
      {"4294967295", "1", "4294967295", "4294967295", "\xC0\xFF x<y "},
  });
  const std::string once = rewritten(messy);
  EXPECT_EQ(once, read_form);
  const std::string twice = rewritten(once);
  EXPECT_EQ(twice, once);
  // The rewrites must change only the layout, so the values read from the last text are those of
  // the messy one.
  EXPECT_EQ(read_all(twice), read_all(messy));
}

// Random bytes from the alphabet that matters to the reader.
std::string random_bytes(std::mt19937& random, std::size_t length) {
  // Blanks, line breaks and '<' are repeated to make them more likely, as a record needs several
  // divided words and a terminator. The string holds no '#', so a '#' in a transcript comes from
  // describe.
  static constexpr std::string_view kAlphabet =
      "0123456789      \n\n\n\r\t<<+-abAB\xB9";
  // The distribution includes both of its bounds, hence size() - 1.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i)
    bytes.push_back(kAlphabet[pick(random)]);
  return bytes;
}

// Random records from the same alphabet: mostly well formed, with a wrong
// word now and then, so that whole records turn up often.
std::string random_records(std::mt19937& random, std::size_t count) {
  // The order in these lists matters: good_or_any takes its usual words from the front, and the
  // calls below say how many of them are good. Here the first six are valid numbers, and the last
  // four are out of range or malformed. A new bad word belongs at the end, and a new good one
  // needs a larger count.
  static const char* const kNumbers[] = {
      "0", "1", "45", "007", "+3", "4294967295", "4294967296", "-1", "x", "+"};
  static const char* const kFlags[] = {"0", "1", "+1", "01", "2", "-0", "a"};
  // The first eight keep the name going, "a<b" among them, since its '<' is not at the start. "<x"
  // ends the name early, so the words behind it are read as the next record.
  static const char* const kNameWords[] = {
      "Diesel", "oil", "a<b", "AB", "-", "+", "9", "\xC0\xFF", "<x", "b>"};
  // The first four end a name, and "<br/>" is listed twice to come up more often. "br/>" does not
  // begin with '<', so the name runs on into the words of the next record.
  static const char* const kTerminators[] = {"<br/>", "<br/>", "<", "<end>",
                                             "br/>"};
  static constexpr std::string_view kSpaces[] = {" ", "\n", "\r\n", "\t",
                                                 "  \n"};
  std::uniform_int_distribution<int> percent(0, 99);
  // Returns a view into the static lists, which stays valid after the lambda returns.
  auto pick = [&](const auto& words) -> std::string_view {
    std::uniform_int_distribution<std::size_t> index(0, std::size(words) - 1);
    return words[index(random)];
  };
  // Well-formed words most of the time, the first few of the list.
  auto good_or_any = [&](const auto& words, std::size_t good) {
    // The other tenth draws from the whole list, good words included. For kNumbers, 4 of the 10
    // are bad, so about 4 in 100 numbers are wrong, and most inputs keep some whole records.
    if (percent(random) < 90) {
      std::uniform_int_distribution<std::size_t> index(0, good - 1);
      // Converted by hand because both returns of this lambda must have the same type, and pick
      // gives a string_view.
      return std::string_view(words[index(random)]);
    }
    return pick(words);
  };
  std::string bytes;
  auto add = [&](std::string_view word) {
    bytes += word;
    bytes += pick(kSpaces);
  };
  for (std::size_t i = 0; i < count; ++i) {
    add(good_or_any(kNumbers, 6));
    add(good_or_any(kFlags, 4));
    add(good_or_any(kNumbers, 6));
    add(good_or_any(kNumbers, 6));
    std::uniform_int_distribution<int> name_words(0, 3);
    for (int w = name_words(random); w > 0; --w) {
      add(good_or_any(kNameWords, 8));
    }
    // Now and then the terminator is left out, so that a name swallows the record behind it.
    if (percent(random) < 97) add(good_or_any(kTerminators, 4));
  }
  // Cuts close to a third of the inputs to about half, often in the middle of a record or a word.
  // An empty string becomes one zero byte instead, because resize pads.
  if (percent(random) < 30) bytes.resize(bytes.size() / 2 + 1);
  return bytes;
}

// The right result of random bytes isn't known in advance, so this checks what must hold for any
// input: the reader stops, it reports damage on a line that exists, each record survives being
// written and read again, and small reads change nothing. ASSERT_LE needs a void function and
// leaves only this one, so callers must check HasFatalFailure.
void check_random_input(const std::string& bytes) {
  string_source source(bytes);
  store_reader reader = reader_paths::make(&source);
  // The number of the last line, the highest one that damage can name.
  const auto lines = 1 + std::count(bytes.begin(), bytes.end(), '\n');
  std::string transcript;
  for (std::size_t count = 0;; ++count) {
    // A record takes at least one byte, so more records than bytes means that the reader is giving
    // records without moving on.
    ASSERT_LE(count, bytes.size()) << "the reader does not stop";
    const read_result result = reader.read_material();
    if (result.status != read_status::record) {
      if (result.status == read_status::failed) {
        // The bytes are in memory, so an unreadable source is not accepted as a reason to stop.
        EXPECT_EQ(result.failure.kind, failure_kind::data_damaged);
        EXPECT_GE(result.failure.line, 1u);
        EXPECT_LE(result.failure.line, static_cast<std::uint64_t>(lines));
      }
      transcript += describe_stop(result);
      break;
    }
    const material& record = *result.record;
    transcript += describe(record);
    // Written again and read back, the record is the same, and alone.
    const std::string text = record.to_store_text();
    EXPECT_EQ(read_all(text), describe(record) + "end\n") << "text " << text;
  }
  // The whole input again with reads of 2 bytes into a buffer of 3, compared with the transcript
  // gathered above under the default sizes.
  EXPECT_EQ(read_all(bytes, 2, 3), transcript);
}

// Two kinds of input: loose bytes, which mostly try the damage paths, and sequences of words
// shaped like records, which get far enough to try the record path. The trace shows the bytes of a
// failing round, so the input can be made into a case of its own.
TEST_F(StoreReaderParse, RandomInputNeverCrashesAndRecordsRoundTrip) {
  // A fixed seed repeats the same inputs in each run with a given standard library. The
  // distributions may differ between libraries, so no check relies on a particular sequence.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> length(0, 80);
  std::uniform_int_distribution<std::size_t> records(0, 6);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = random_bytes(random, length(random));
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    check_random_input(bytes);
    if (HasFatalFailure()) return;
  }
  int records_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = random_records(random, records(random));
    SCOPED_TRACE(::testing::Message() << "bytes [" << bytes << "]");
    check_random_input(bytes);
    if (HasFatalFailure()) return;
    // Adds 1 for an input that gives at least one record, however many it holds.
    records_seen += read_all(bytes).find('#') != std::string::npos;
  }
  // The mix must reach the record path often, or the loop tests little.
  EXPECT_GT(records_seen, 1000);
}

}  // namespace
}  // namespace pol

namespace pol {
namespace {

// What each purpose gives of one record in each form that a data.txt holds
// (a pass's, with LF and with CR LF; the add's, its name as typed; one
// spaced by hand), read as the build of that line break reads: the record
// whole exactly where the purpose wants it whole, or where it has no
// written form and names are read; its written form where it stands as a
// pass writes it; and wherever a record is given, whole or by its written
// form, its five values are those stored.
TEST(StoreReaderPurposes, EachPurposeGivesEachFormWholeOrByItsWrittenForm) {
  // Whether a reader in the default mode gives written forms at all. If it doesn't, none is
  // expected below, and each purpose that reads names must then give the record whole.
  const bool forms = reader_paths::gives_written_forms(reading_mode{});
  const struct {
    const char* what;
    std::string bytes;
    std::string_view line_break;
    // Depends on the exact bytes. The add's record has two blanks inside the name and none at its
    // end, so it is not what a pass writes, though it reads as the same "Motor oil ".
    bool written;  // stands as a pass writes it
  } records[] = {
      {"a pass's, LF",
       record_text(written_words(42, true, 4294967295, 0, "Motor oil ")), "\n",
       true},
      {"a pass's, CR LF",
       record_text(written_words(42, true, 4294967295, 0, "Motor oil "), kCrLf),
       "\r\n", true},
      {"the add's",
       record_text(written_words(42, true, 4294967295, 0, "Motor  oil")), "\n",
       false},
      // Literal: the odd blanks, the tab and the blank line are the point.
      {"spaced by hand", "  42  1 4294967295\t0\n\n   Motor oil\n<br/>  ", "\n",
       false},
  };
  const struct {
    const char* what;
    reading_purpose purpose;
    // Whether the purpose needs names. Numbering does not, so it gets no whole record in any form
    // and must still learn the number.
    bool names;
    // The pass of 42 wants its own record whole, whereas for the pass of 41 record 42 is one to
    // carry over, and its written form is enough.
    bool whole;  // a record of number 42 in the written form
  } purposes[] = {
      {"every record", reading_purpose::every_record(), true, true},
      {"the list", reading_purpose::list(), true, false},
      {"numbering", reading_purpose::numbering(), false, false},
      {"the pass of its number", reading_purpose::pass_of(42), true, true},
      {"the pass of another number", reading_purpose::pass_of(41), true, false},
  };
  for (const auto& r : records) {
    for (const auto& p : purposes) {
      SCOPED_TRACE(::testing::Message() << r.what << ", " << p.what);
      reading_mode mode = reader_paths::mode_of(p.purpose);
      // The written form includes its line breaks, so the mode must name the break that the
      // record's bytes use for the form to be recognised.
      mode.line_break = r.line_break;
      string_source source(r.bytes);
      store_reader reader =
          reader_paths::make(&source, store_reader::kBufferSize, mode);
      const read_result& result = reader.read_material();
      ASSERT_EQ(result.status, read_status::record);
      // Checked on the result itself, since the number must be given for every purpose, also when
      // there is no whole record.
      EXPECT_EQ(result.number, 42u);
      const bool written = forms && r.written;
      EXPECT_EQ(!result.written.text.empty(), written);
      // Three outcomes, if forms are given. The list on a pass's record gets no whole record, only
      // the written form. The list on the add's record gets it whole, as there is no form to use
      // instead. Numbering on the add's record gets neither, only the number.
      EXPECT_EQ(result.record != nullptr, p.names && (p.whole || !written));
      if (result.record != nullptr) {
        const material& m = *result.record;
        EXPECT_EQ(m.get_number(), 42u);
        EXPECT_TRUE(m.is_fuel());
        EXPECT_EQ(m.price(), 4294967295u);
        EXPECT_EQ(m.volume(), 0u);
        EXPECT_EQ(m.name(), "Motor oil ");
      }
      if (written) {
        const written_form& w = result.written;
        // The form covers all the bytes of the record, including the line break after the
        // terminator, so it can stand for the record as stored. The digits are text and must equal
        // what was written, while the number and the flag are also given as values.
        EXPECT_EQ(w.text, r.bytes);
        EXPECT_EQ(w.number, 42u);
        EXPECT_TRUE(w.is_fuel);
        EXPECT_EQ(w.number_digits, "42");
        EXPECT_EQ(w.price_digits, "4294967295");
        EXPECT_EQ(w.volume_digits, "0");
        EXPECT_EQ(w.name, "Motor oil ");
        EXPECT_FALSE(w.name_has_control);
      }
      // Whatever was given, the record must be consumed in full, including the blanks behind the
      // terminator of the one spaced by hand; otherwise the next call would report damage here.
      EXPECT_EQ(reader.read_material().status, read_status::end);
    }
  }
}

}  // namespace
}  // namespace pol
