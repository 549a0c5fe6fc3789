// data.txt in the current folder: listing it, numbering a new record and
// appending one.
#include "store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/internal/append.h"
#include "store/internal/data_file.h"
#include "store/internal/file_names.h"
#include "store/internal/store_reader.h"
#include "store/internal/store_session.h"
#include "store/material.h"
#include "support/failure_printer.h"
#include "support/reader_paths.h"
#include "support/record_names.h"
#include "support/record_text.h"
#include "support/test_folder.h"

namespace pol {
namespace {

using ::pol::testing::kCrLf;
using ::pol::testing::kLf;
using ::pol::testing::number_line;
using ::pol::testing::record_text;
using ::pol::testing::record_words;
using ::pol::testing::records_text;
using ::pol::testing::written_words;

using ::pol::testing::file_exists;
using ::pol::testing::in_test_folder;
using ::pol::testing::read_file;
using ::pol::testing::write_file;

// The names of the entries of `folder`, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every record of data.txt with its fields, then how reading ended.
std::string read_back(reading_mode mode = {}) {
  data_file_reader reader(reader_paths::purpose(mode));
  if (reader.open(kDataFileName) != platform::open_status::opened) {
    return "cannot open\n";
  }
  std::string transcript;
  for (int count = 0; count < 1000; ++count) {
    const read_result result = reader.read_material();
    if (result.status != read_status::record) {
      transcript +=
          result.status == read_status::end
              ? "end\n"
              : "stop at line " + std::to_string(result.failure.line) + "\n";
      break;
    }
    const material& r = *result.record;
    transcript += std::to_string(r.get_number()) + " " +
                  (r.is_fuel() ? "1" : "0") + " " + std::to_string(r.price()) +
                  " " + std::to_string(r.volume()) + " [" + r.name() + "]\n";
  }
  reader.close();
  return transcript;
}

class StoreFileReading : public in_test_folder {};

// The number words and the fuel flag word of data.txt, in a record that is
// in the written form but for that word, so that it goes through both of
// the reader's paths (checked whole, then byte by byte); the reader's own
// tests read them byte by byte alone too. The flag is taken as the console
// takes it: "-0" is 0.
TEST_F(StoreFileReading, NumberAndFlagWordsThroughBothPaths) {
  const std::string first_read = " 45 1000 [Diesel fuel ]\n";
  const std::string second_read = "8 1 1 1 [A ]\nend\n";
  const std::string damaged = "stop at line 1\n";
  const struct {
    record_words first;  // the first record
    std::string transcript;
  } cases[] = {
      {{"7", "1", "45", "1000", "Diesel fuel "},
       "7 1" + first_read + second_read},
      {{"7", "0", "45", "1000", "Diesel fuel "},
       "7 0" + first_read + second_read},
      {{"7", "+1", "45", "1000", "Diesel fuel "},
       "7 1" + first_read + second_read},
      {{"7", "+0", "45", "1000", "Diesel fuel "},
       "7 0" + first_read + second_read},
      {{"7", "-0", "45", "1000", "Diesel fuel "},
       "7 0" + first_read + second_read},
      {{"7", "-00", "45", "1000", "Diesel fuel "},
       "7 0" + first_read + second_read},
      {{"7", "01", "45", "1000", "Diesel fuel "},
       "7 1" + first_read + second_read},
      {{"7", "-1", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "-01", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "2", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "-", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "+", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "+-0", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "-+0", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "--0", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "0-", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", ":", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "/", "45", "1000", "Diesel fuel "}, damaged},
      // ':' and '/' stand right after and before the digits.
      {{"7:", "1", "45", "1000", "Diesel fuel "}, damaged},
      {{"/7", "1", "45", "1000", "Diesel fuel "}, damaged},
      {{"7", "1", "4:", "1000", "Diesel fuel "}, damaged},
      {{"7", "1", "4/5", "1000", "Diesel fuel "}, damaged},
      {{"7", "1", "45", "1000:", "Diesel fuel "}, damaged},
      {{"7", "1", "45", "/1000", "Diesel fuel "}, damaged},
      {{"7", "1", "45", "-0", "Diesel fuel "}, damaged},
  };
  for (const std::string_view line_break : {"\n", "\r\n"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "[" << number_line(c.first) << "]"
                   << (line_break == "\n" ? ", LF" : ", CR LF"));
      write_file(
          kDataFileName,
          records_text({c.first, {"8", "1", "1", "1", "A "}}, line_break));
      EXPECT_EQ(read_back({.line_break = line_break}), c.transcript);
    }
  }
}

class StoreFileNumbering : public in_test_folder {};

// The add numbers its record 1 + the largest number stored.
TEST_F(StoreFileNumbering, NewNumberIsOneMoreThanTheLargestStored) {
  struct {
    const char* what;
    std::optional<std::string> data;  // no data.txt when unset
    std::uint32_t number;
    std::optional<store_failure> failure;
  } const cases[] = {
      {"missing", std::nullopt, 1, std::nullopt},
      {"empty", "", 1, std::nullopt},
      {"white space only", " \n\r\n\t\n", 1, std::nullopt},
      {"numbered 1 to 3",
       record_text(written_words(1, true, 45, 1000, "Diesel fuel ")) +
           record_text(written_words(2, false, 120, 0, "Motor oil ")) +
           record_text(written_words(3, true, 50, 10, "Petrol ")),
       4, std::nullopt},
      {"gaps and duplicates",
       record_text(written_words(5, true, 1, 1, "A ")) +
           record_text(written_words(2, true, 1, 1, "B ")) +
           record_text(written_words(9, false, 1, 1, "C ")) +
           record_text(written_words(2, false, 1, 1, "D ")) +
           record_text(written_words(9, true, 1, 1, "E ")),
       10, std::nullopt},
      {"only record 0", record_text(written_words(0, true, 1, 1, "Zero ")), 1,
       std::nullopt},
      {"largest but one stored",
       record_text(written_words(3, true, 1, 1, "A ")) +
           record_text(written_words(4294967294u, false, 1, 1, "B ")),
       4294967295u, std::nullopt},
      {"terminator at the very end",
       record_text(written_words(6, true, 1, 1, "A ")) +
           number_line({"7", "0", "1", "1"}) + "\nB\n<br/>",
       8, std::nullopt},
      {"largest number stored",
       record_text(written_words(4294967295u, true, 1, 1, "A ")) +
           record_text(written_words(2, true, 1, 1, "B ")),
       0, store_failure{failure_kind::numbers_exhausted}},
      {"damaged record after good ones",
       record_text(written_words(1, true, 45, 1000, "Diesel fuel ")) + "\n" +
           record_text({"2", "0", "x", "0", "Motor oil"}) +
           record_text(written_words(3, true, 1, 1, "C ")),
       0, store_failure{failure_kind::data_damaged, 5}},
      {"damage before the largest number",
       record_text({"1", "2", "1", "1", "A"}) +
           record_text(written_words(4294967295u, true, 1, 1, "B ")),
       0, store_failure{failure_kind::data_damaged, 1}},
      {"last record cut short",
       record_text(written_words(1, true, 1, 1, "A ")) +
           record_text(written_words(2, true, 1, 1, "B ")) +
           number_line({"3", "0", "1", "1"}) + "\nC\n",
       0, store_failure{failure_kind::data_damaged, 7}},
      // A last byte 0x1A is the end-of-file mark, not data; a second one
      // before it is.
      {"end-of-file mark at the end",
       record_text(written_words(1, true, 1, 1, "A ")) + "\x1A", 2,
       std::nullopt},
      {"two end-of-file marks at the end",
       record_text(written_words(1, true, 1, 1, "A ")) + "\x1A\x1A", 0,
       store_failure{failure_kind::data_damaged, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.data) {
      write_file(kDataFileName, *c.data);
    } else {
      std::filesystem::remove(kDataFileName);
    }
    EXPECT_EQ(add_to_store(testing::name_of("New"), false, 7), c.failure);
    if (c.failure) {
      // An add that cannot number its record changes nothing.
      EXPECT_EQ(read_file(kDataFileName), c.data);
    } else {
      // The new record carries the number, on a line of its own, in place
      // of an end-of-file mark.
      std::string before = c.data.value_or("");
      if (!before.empty() && before.back() == '\x1A') before.pop_back();
      if (!before.empty() && before.back() != '\n') before += '\n';
      EXPECT_EQ(
          read_file(kDataFileName),
          before + record_text(written_words(c.number, false, 7, 0, "New")));
    }
    EXPECT_FALSE(file_exists(kTempFileName));
  }
}

class StoreFileAppend : public in_test_folder {};

// Appends `record` as an add does, in a session of its own that makes
// data.txt when it is missing.
std::optional<store_failure> append_in_session(const material& record) {
  store_session session;
  if (std::optional<store_failure> refused = session.begin_add()) {
    return refused;
  }
  return append_to_store(record, session);
}

// The entries of the folder, which every change adds the lock file to.
const std::vector<std::string> kDataAndLock{kDataFileName, kLockFileName};

TEST_F(StoreFileAppend, AppendsTheRecordsBytesAtTheEnd) {
  const std::string first =
      record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
  struct {
    const char* what;
    std::optional<std::string> before;  // no data.txt when unset
    std::string after;
    std::string read;
  } const cases[] = {
      {"missing file is created", std::nullopt,
       record_text({"7", "0", "120", "0", "Motor  oil"}),
       "7 0 120 0 [Motor oil ]\nend\n"},
      {"empty file", "", record_text({"7", "0", "120", "0", "Motor  oil"}),
       "7 0 120 0 [Motor oil ]\nend\n"},
      {"after existing records",
       first + record_text(written_words(3, false, 5, 6, "G ")),
       first + record_text(written_words(3, false, 5, 6, "G ")) +
           record_text({"7", "0", "120", "0", "Motor  oil"}),
       "1 1 45 1000 [Diesel fuel ]\n3 0 5 6 [G ]\n7 0 120 0 [Motor oil ]\n"
       "end\n"},
      {"line ended first after a bare terminator",
       number_line({"1", "1", "45", "1000"}) + "\nDiesel\n<br/>",
       records_text({
           {"1", "1", "45", "1000", "Diesel"},
           {"7", "0", "120", "0", "Motor  oil"},
       }),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"line ended first after trailing blanks", first + "  ",
       first + "  \n" + record_text({"7", "0", "120", "0", "Motor  oil"}),
       "1 1 45 1000 [Diesel fuel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      // A file keeps its own line breaks: those of its last line break.
      {"CR LF file already ends its line",
       record_text({"1", "1", "45", "1000", "Diesel"}, kCrLf),
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel"},
               {"7", "0", "120", "0", "Motor  oil"},
           },
           kCrLf),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"CR LF ended first after a bare terminator",
       number_line({"1", "1", "45", "1000"}) + "\r\nDiesel\r\n<br/>",
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel"},
               {"7", "0", "120", "0", "Motor  oil"},
           },
           kCrLf),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"CR LF cut after its CR is completed",
       number_line({"1", "1", "45", "1000"}) + "\r\nDiesel\r\n<br/>\r",
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel"},
               {"7", "0", "120", "0", "Motor  oil"},
           },
           kCrLf),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"the last line break decides in a mixed file",
       number_line({"1", "1", "45", "1000"}) + "\r\nDiesel\r\n<br/>\n",
       number_line({"1", "1", "45", "1000"}) + "\r\nDiesel\r\n<br/>\n" +
           record_text({"7", "0", "120", "0", "Motor  oil"}),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"a CR LF just inside the looked-at end",
       std::string(5000, ' ') + "\r\n" + std::string(4094, ' '),
       std::string(5000, ' ') + "\r\n" + std::string(4094, ' ') + "\r\n" +
           record_text({"7", "0", "120", "0", "Motor  oil"}, kCrLf),
       "7 0 120 0 [Motor oil ]\nend\n"},
      {"a CR LF that the looked-at end cuts after its CR",
       std::string(5000, ' ') + "\r\n" + std::string(4095, ' '),
       std::string(5000, ' ') + "\r\n" + std::string(4095, ' ') + "\r\n" +
           record_text({"7", "0", "120", "0", "Motor  oil"}, kCrLf),
       "7 0 120 0 [Motor oil ]\nend\n"},
      // The end-of-file mark is no part of the data: the record goes in its
      // place, after the data's own last line break.
      {"in place of an end-of-file mark", first + "\x1A",
       first + record_text({"7", "0", "120", "0", "Motor  oil"}),
       "1 1 45 1000 [Diesel fuel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"in place of a mark right after a bare terminator",
       number_line({"1", "1", "45", "1000"}) + "\nDiesel\n<br/>\x1A",
       records_text({
           {"1", "1", "45", "1000", "Diesel"},
           {"7", "0", "120", "0", "Motor  oil"},
       }),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"in place of a mark after a CR LF file",
       record_text({"1", "1", "45", "1000", "Diesel"}, kCrLf) + "\x1A",
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel"},
               {"7", "0", "120", "0", "Motor  oil"},
           },
           kCrLf),
       "1 1 45 1000 [Diesel ]\n7 0 120 0 [Motor oil ]\nend\n"},
      {"a mark alone", "\x1A",
       record_text({"7", "0", "120", "0", "Motor  oil"}),
       "7 0 120 0 [Motor oil ]\nend\n"},
      {"no line break near the end: the system's own",
       std::string(5000, ' ') + "\r\n" + std::string(4096, ' '),
       std::string(5000, ' ') + "\r\n" + std::string(4096, ' ') + "\n" +
           record_text({"7", "0", "120", "0", "Motor  oil"}),
       "7 0 120 0 [Motor oil ]\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) {
      write_file(kDataFileName, *c.before);
    } else {
      std::filesystem::remove(kDataFileName);
    }
    EXPECT_EQ(append_in_session(
                  material(7, testing::name_of("Motor  oil"), false, 120, 0)),
              std::nullopt);
    EXPECT_EQ(read_file(kDataFileName), c.after);
    EXPECT_EQ(read_back(), c.read);
    EXPECT_EQ(entries("."), kDataAndLock);
  }
}

TEST_F(StoreFileAppend, AppendingSeveralKeepsThemInOrder) {
  for (std::uint32_t number = 1; number <= 3; ++number) {
    std::string name = "N";
    name += to_decimal(number);
    ASSERT_EQ(add_to_store(testing::name_of(std::move(name)), number % 2 == 1,
                           number * 10),
              std::nullopt);
  }
  EXPECT_EQ(read_file(kDataFileName), records_text({
                                          {"1", "1", "10", "0", "N1"},
                                          {"2", "0", "20", "0", "N2"},
                                          {"3", "1", "30", "0", "N3"},
                                      }));
}

TEST_F(StoreFileAppend, DataFileThatIsAFolderIsNotWritten) {
  std::filesystem::create_directory(kDataFileName);
  EXPECT_EQ(
      append_in_session(material(1, testing::name_of("Diesel"), true, 45, 0)),
      store_failure{failure_kind::data_unreadable});
  EXPECT_TRUE(std::filesystem::is_directory(kDataFileName));
  EXPECT_TRUE(std::filesystem::is_empty(kDataFileName));
  EXPECT_EQ(entries("."), kDataAndLock);
}

// data.txt as a link to a file that does not exist yet: the append makes
// nothing through it, and leaves the link as it is.
TEST_F(StoreFileAppend, LinkToAMissingFileIsNotWrittenThrough) {
  std::filesystem::create_symlink("stock.txt", kDataFileName);
  EXPECT_EQ(
      append_in_session(material(1, testing::name_of("Diesel"), true, 45, 0)),
      store_failure{failure_kind::data_linked});
  EXPECT_EQ(add_to_store(testing::name_of("Diesel"), true, 45),
            store_failure{failure_kind::data_linked});
  EXPECT_TRUE(std::filesystem::is_symlink(kDataFileName));
  EXPECT_FALSE(file_exists("stock.txt"));
}

TEST_F(StoreFileAppend, FiftySevenByteExampleComesOutByteForByte) {
  // The first record as a rewrite pass writes it (name in its read form),
  // then the second added by the add command.
  write_file(kDataFileName,
             record_text({"1", "1", "45", "1000", "Diesel fuel "}));
  ASSERT_EQ(add_to_store(testing::name_of("Motor oil"), false, 120),
            std::nullopt);
  const std::string expected = records_text({
      {"1", "1", "45", "1000", "Diesel fuel "},
      {"2", "0", "120", "0", "Motor oil"},
  });
  ASSERT_EQ(expected.size(), 57u);
  EXPECT_EQ(read_file(kDataFileName), expected);
  EXPECT_EQ(read_back(),
            "1 1 45 1000 [Diesel fuel ]\n2 0 120 0 [Motor oil ]\nend\n");
}

TEST_F(StoreFileAppend, AppendUnderALockThatIsLostWritesNothing) {
  // Another copy may hold the lock on the file that has the name now.
  const std::string first =
      record_text(written_words(1, true, 45, 1000, "Diesel fuel "));
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(first), std::optional<std::string>()}) {
    SCOPED_TRACE(before ? "data.txt" : "no data.txt");
    testing::test_folder folder;
    if (before) write_file(kDataFileName, *before);
    store_session session;
    ASSERT_EQ(session.begin_change(change_kind::add), std::nullopt);
    EXPECT_TRUE(session.holds_lock());
    ASSERT_EQ(std::filesystem::remove(kLockFileName), true);
    EXPECT_FALSE(session.holds_lock());

    // Not even an empty data.txt is made.
    const store_failure in_use{failure_kind::data_in_use};
    EXPECT_EQ(
        before ? append_to_store(
                     material(2, testing::name_of("Motor oil"), false, 120, 0),
                     session)
               : session.create_data(),
        in_use);
    EXPECT_EQ(read_file(kDataFileName), before);
    // The copy that holds the new lock is not kept out by anything of this
    // one's (where data.txt exists, this session's lock on it would keep
    // that copy waiting until the session ends).
    if (!before) {
      EXPECT_EQ(add_to_store(testing::name_of("Motor oil"), false, 120),
                std::nullopt);
      EXPECT_EQ(read_file(kDataFileName),
                record_text(written_words(1, false, 120, 0, "Motor oil")));
    }
  }
}

class StoreList : public in_test_folder {};

// Takes the list's pieces as they come.
class taken_pieces : public list_sink {
 public:
  void take(std::string_view lines) override { pieces.emplace_back(lines); }

  std::string joined() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }

  std::vector<std::string> pieces;
};

// A record's list line, as the list shows it in the single-byte form.
std::string list_line_text(std::uint32_t number, bool is_fuel,
                           std::uint32_t price, std::uint32_t volume,
                           const std::string& name) {
  return "POL \xB9" + std::to_string(number) + ".\t" + name + "\t" +
         (is_fuel ? "Fuel" : "Lubricant") +
         ".\tPrice: " + std::to_string(price) +
         ".\tVolume: " + std::to_string(volume) + "\n";
}

// A store whose list is many times the size of any buffer, records written
// as a pass writes them among others that are not (a '+', leading zeros,
// blanks), comes out whole and in order: in large pieces of whole lines, or
// one piece a line when each line is asked for.
TEST_F(StoreList, GivesEveryLineInWholeLinesOrOneByOne) {
  std::string data;
  std::string expected;
  constexpr std::uint32_t kRecords = 30000;
  for (std::uint32_t number = 1; number <= kRecords; ++number) {
    const std::string name = "Oil " + std::string(number % 40 + 1, 'x') + " " +
                             std::to_string(number) + " ";
    const bool is_fuel = number % 3 == 0;
    const std::uint32_t price = number * 7919u;
    const std::uint32_t volume = number % 11 == 0 ? 4294967295u : number;
    if (number % 5 == 0) {
      data += record_text({"+" + std::to_string(number) + " ",
                           is_fuel ? "1" : "0", "00" + std::to_string(price),
                           std::to_string(volume), "  " + name});
    } else {
      data += record_text(written_words(number, is_fuel, price, volume, name));
    }
    expected += list_line_text(number, is_fuel, price, volume, name);
  }
  write_file(kDataFileName, data);
  for (const bool each_line : {false, true}) {
    SCOPED_TRACE(each_line ? "each line" : "in pieces");
    taken_pieces sink;
    EXPECT_EQ(list_store(display_form{}, each_line, sink), std::nullopt);
    EXPECT_TRUE(sink.joined() == expected)
        << sink.joined().size() << " bytes of " << expected.size();
    for (const std::string& piece : sink.pieces) {
      ASSERT_FALSE(piece.empty());
      ASSERT_EQ(piece.back(), '\n') << "a piece ends inside a line";
      if (each_line) {
        ASSERT_EQ(std::count(piece.begin(), piece.end(), '\n'), 1);
      }
    }
    if (!each_line) {
      EXPECT_GT(sink.pieces.size(), 1u);
      EXPECT_LT(sink.pieces.size(), kRecords / 100);
    }
  }
  // The list changed nothing, and made no lock file.
  EXPECT_EQ(read_file(kDataFileName), data);
  EXPECT_FALSE(file_exists(kLockFileName));
}

// A display form that converts names, as the Windows console's code page
// does: here 0x82 (a letter of the stored code page) becomes "e'", and
// every other byte stays.
void append_converted(std::string_view name, std::string* out) {
  for (const char c : name) {
    if (c == '\x82') {
      *out += "e'";
    } else {
      *out += c;
    }
  }
}

// Each record's line in the list's display forms, for records in the
// written form (LF, as this build writes them) and in others (hand-spaced,
// CR LF, a number with a leading zero): the name converted where the form
// converts names, whatever form the record stands in; the numero sign in
// the form's; the number without its leading zero.
TEST_F(StoreList, ShowsEveryRecordInTheDisplayForm) {
  const std::string cafe = "Caf\x82 au lait ";
  const struct {
    const char* what;
    std::string data;
    std::string stored_lines;     // with names as stored, the byte sign
    std::string converted_lines;  // with names converted, the UTF-8 sign
  } cases[] = {
      {"in the written form",
       record_text(written_words(7, false, 45, 1000, cafe)),
       list_line_text(7, false, 45, 1000, cafe),
       "POL \xE2\x84\x96"
       "7.\tCaf"
       "e' au lait \tLubricant.\tPrice: "
       "45.\tVolume: 1000\n"},
      {"hand-spaced", "7  0 45 1000\n   Caf\x82  au lait\n<br/>\n",
       list_line_text(7, false, 45, 1000, cafe),
       "POL \xE2\x84\x96"
       "7.\tCaf"
       "e' au lait \tLubricant.\tPrice: "
       "45.\tVolume: 1000\n"},
      {"CR LF", record_text(written_words(7, true, 45, 1000, cafe), kCrLf),
       list_line_text(7, true, 45, 1000, cafe),
       "POL \xE2\x84\x96"
       "7.\tCaf"
       "e' au lait \tFuel.\tPrice: "
       "45.\tVolume: 1000\n"},
      {"ten digits with a leading zero",
       record_text({"0123456789", "1", "1", "1", "A "}) +
           record_text(written_words(1234567890, true, 2, 3, "B ")),
       "POL \xB9"
       "123456789.\tA \tFuel.\tPrice: 1.\tVolume: 1\n" +
           list_line_text(1234567890, true, 2, 3, "B "),
       "POL \xE2\x84\x96"
       "123456789.\tA \tFuel.\tPrice: 1.\tVolume: 1\n"
       "POL \xE2\x84\x96"
       "1234567890.\tB \tFuel.\tPrice: 2.\tVolume: 3\n"},
  };
  const display_form converting{kNumeroSignUtf8, append_converted};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, c.data);
    taken_pieces stored;
    EXPECT_EQ(list_store(display_form{}, false, stored), std::nullopt);
    EXPECT_EQ(stored.joined(), c.stored_lines);
    taken_pieces converted;
    EXPECT_EQ(list_store(converting, false, converted), std::nullopt);
    EXPECT_EQ(converted.joined(), c.converted_lines);
  }
}

// How the list ends: with nothing when there is nothing to list, with the
// failure after the lines of the records in front of it.
TEST_F(StoreList, EndsAfterTheRecordsInFrontOfAFailure) {
  const std::string diesel =
      record_text(written_words(1, true, 45, 1000, "Diesel "));
  const std::string diesel_line = list_line_text(1, true, 45, 1000, "Diesel ");
  const struct {
    const char* name;
    std::optional<std::string> data;
    std::string lines;
    std::optional<store_failure> failure;
  } cases[] = {
      {"no data file", std::nullopt, "", std::nullopt},
      {"empty data file", "", "", std::nullopt},
      {"blanks only", " \r\n\n", "", std::nullopt},
      {"damaged record after one",
       diesel + "\n" + record_text({"2", "0", "x", "5", "Oil"}), diesel_line,
       store_failure{failure_kind::data_damaged, 5}},
      {"record cut short",
       diesel + number_line({"2", "0", "120", "5"}) + "\nOil", diesel_line,
       store_failure{failure_kind::data_damaged, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::test_folder folder;
    if (c.data) write_file(kDataFileName, *c.data);
    taken_pieces sink;
    EXPECT_EQ(list_store(display_form{}, false, sink), c.failure);
    EXPECT_EQ(sink.joined(), c.lines);
  }
}

TEST_F(StoreList, DataFileThatIsAFolderIsUnreadable) {
  std::filesystem::create_directory(kDataFileName);
  taken_pieces sink;
  EXPECT_EQ(list_store(display_form{}, false, sink),
            store_failure{failure_kind::data_unreadable});
  EXPECT_TRUE(sink.pieces.empty());
}

// Stands for the Windows console's conversion of a name's text from its
// code page: each piece it is given, in brackets.
void bracketed(std::string_view text, std::string* out) {
  out->append("[").append(text).append("]");
}

// Names stored by hand with control characters, in a record written as a
// pass writes it (read by the fast path), in one spaced by hand (read byte
// by byte) and in one too long for the list's buffer, with LF and CR LF: a
// form that marks them shows each as its mark and converts only the text
// between; every other form shows them as stored, converted or not.
TEST_F(StoreList, ShowsNamesInTheDisplayForm) {
  const std::string long_text(3 * store_reader::kBufferSize, 'x');
  const auto data = [&](std::string_view line_break) {
    return records_text(
        {written_words(1, true, 45, 1000, "Bad\x1B]0;pwned\x07name "),
         written_words(2, false, 120, 300, "  Oil\x7F  \x01grade"),
         written_words(3, true, 5, 0, "Diesel "),
         written_words(4, false, 7, 9, long_text + "\x1B" + long_text + " ")},
        line_break);
  };
  const struct {
    const char* name;
    display_form form;
    std::string shown[4];
  } cases[] = {
      {"as_stored",
       {},
       {"Bad\x1B]0;pwned\x07name ", "Oil\x7F \x01grade ", "Diesel ",
        long_text + "\x1B" + long_text + " "}},
      {"converted",
       {kNumeroSign, bracketed},
       {"[Bad\x1B]0;pwned\x07name ]", "[Oil\x7F \x01grade ]", "[Diesel ]",
        "[" + long_text + "\x1B" + long_text + " ]"}},
      {"marked",
       {kNumeroSign, nullptr, true},
       {"Bad^[]0;pwned^Gname ", "Oil^? ^Agrade ", "Diesel ",
        long_text + "^[" + long_text + " "}},
      {"marked_and_converted",
       {kNumeroSign, bracketed, true},
       {"[Bad]^[[]0;pwned]^G[name ]", "[Oil]^?[ ]^A[grade ]", "[Diesel ]",
        "[" + long_text + "]^[[" + long_text + " ]"}},
  };
  for (const std::string_view line_break : {kLf, kCrLf}) {
    const std::string file = data(line_break);
    write_file(kDataFileName, file);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (line_break == kLf ? " LF" : " CR LF"));
      const std::string expected =
          list_line_text(1, true, 45, 1000, c.shown[0]) +
          list_line_text(2, false, 120, 300, c.shown[1]) +
          list_line_text(3, true, 5, 0, c.shown[2]) +
          list_line_text(4, false, 7, 9, c.shown[3]);
      taken_pieces sink;
      EXPECT_EQ(list_store(c.form, false, sink), std::nullopt);
      const std::string listed = sink.joined();
      EXPECT_TRUE(listed == expected)
          << listed.substr(0, 300) << "\ninstead of\n"
          << expected.substr(0, 300);
    }
    EXPECT_EQ(read_file(kDataFileName), file);
  }
}

class StoreAdd : public in_test_folder {};

TEST_F(StoreAdd, NumbersAndAppendsTheNewRecord) {
  const struct {
    const char* name;
    std::optional<std::string> data_before;
    std::string appended;
  } cases[] = {
      {"no data file", std::nullopt,
       record_text(written_words(1, true, 50, 0, "Petrol"))},
      {"numbers out of order",
       record_text(written_words(7, false, 1, 2, "A ")) +
           record_text(written_words(3, true, 1, 2, "B ")),
       record_text(written_words(8, true, 50, 0, "Petrol"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::test_folder folder;
    if (c.data_before) write_file(kDataFileName, *c.data_before);

    EXPECT_EQ(add_to_store(testing::name_of("Petrol"), true, 50), std::nullopt);
    EXPECT_EQ(read_file(kDataFileName),
              c.data_before.value_or("") + c.appended);
    // The add made the lock file and left it in place, empty.
    EXPECT_EQ(read_file(kLockFileName), "");
  }
}

TEST_F(StoreAdd, ReadOnlyDataFileIsRefusedBeforeItIsRead) {
  const std::string damaged = record_text({"1", "1", "abc", "0", "Damaged"});
  for (const std::string& data :
       {record_text(written_words(1, true, 45, 0, "Diesel")), damaged}) {
    SCOPED_TRACE(data);
    testing::test_folder folder;
    write_file(kDataFileName, data);
    // No write bit at all: read-only for root too.
    ASSERT_EQ(chmod(kDataFileName, 0444), 0);

    EXPECT_EQ(add_to_store(testing::name_of("Petrol"), true, 50),
              store_failure{failure_kind::data_read_only});
    EXPECT_EQ(read_file(kDataFileName), data);
  }
}

TEST_F(StoreAdd, DataFileThatIsAFolderIsUnreadable) {
  std::filesystem::create_directory(kDataFileName);
  EXPECT_EQ(add_to_store(testing::name_of("Petrol"), true, 50),
            store_failure{failure_kind::data_unreadable});
  EXPECT_TRUE(std::filesystem::is_empty(kDataFileName));
}

}  // namespace
}  // namespace pol
