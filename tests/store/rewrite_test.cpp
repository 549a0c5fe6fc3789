// The rewrite pass over data.txt: which records the step is asked about (those
// of the pass's number) and in what order, what data.txt and temp.txt hold
// after each outcome, and that data.txt is never replaced by anything but a
// complete copy.
#include "store/rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/lock.h"
#include "store/internal/file_names.h"
#include "store/material.h"
#include "store/store.h"
#include "support/failure_printer.h"
#include "support/record_names.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol {
namespace {

using ::pol::testing::written_words;

using ::pol::testing::kCrLf;
using ::pol::testing::number_line;
using ::pol::testing::record_text;
using ::pol::testing::records_text;

using ::pol::testing::file_exists;
using ::pol::testing::in_test_folder;
using ::pol::testing::read_file;
using ::pol::testing::write_file;

// Answers for each record of the pass's number, given the record and how
// many were asked before it.
using answer = std::function<rewrite_action(material&, std::size_t)>;

// How a pass ended.
enum class pass_end { completed, abandoned, failed };

struct pass_run {
  std::optional<store_failure> failure;
  rewrite_tally tally;
  std::vector<std::uint32_t> calls;  // the numbers asked about, in order

  pass_end end() const {
    if (failure) return pass_end::failed;
    return tally.abandoned ? pass_end::abandoned : pass_end::completed;
  }
};

// The number of the passes below unless a case says otherwise: two records
// of kData carry it.
constexpr std::uint32_t kNumber = 10;

pass_run run_pass(const answer& decide, std::uint32_t number = kNumber) {
  pass_run run;
  // What a failed pass leaves as it was (see the damage cases below).
  run.tally.matched = 12345;
  run.failure = rewrite_store(
      number,
      [&](material& record) {
        const std::size_t before = run.calls.size();
        run.calls.push_back(record.get_number());
        return decide(record, before);
      },
      &run.tally);
  return run;
}

rewrite_action write_all(material&, std::size_t) {
  return rewrite_action::write_record;
}
rewrite_action drop_all(material&, std::size_t) {
  return rewrite_action::drop_record;
}

// data.txt in several layouts, numbers out of order and 10 twice.
const std::string kData =
    record_text({"30", "1", "45", "1000", "  Diesel   fuel"}) +
    number_line({"10", "0", "120", "50"}) + "\nMotor\toil\r\n<br/>\r\n\n" +
    record_text({"40", "1", "7", "0", ""}) +
    record_text({"20", "0", "5", "5", "Grease \xC0\xFF", "<end>"}) +
    "10 1 1 2 Joined line <br/>\n";

// The same records as the system writes them after reading them.
const std::string kRecord30 =
    record_text({"30", "1", "45", "1000", "Diesel fuel "});
const std::string kRecord10a =
    record_text({"10", "0", "120", "50", "Motor oil "});
const std::string kRecord40 = record_text({"40", "1", "7", "0", ""});
const std::string kRecord20 =
    record_text({"20", "0", "5", "5", "Grease \xC0\xFF "});
const std::string kRecord10b =
    record_text({"10", "1", "1", "2", "Joined line "});
const std::string kReadForm =
    kRecord30 + kRecord10a + kRecord40 + kRecord20 + kRecord10b;

// kReadForm without the records numbered 10.
const std::string kWithout10 = kRecord30 + kRecord40 + kRecord20;

// The step is asked about both records numbered 10, in file order.
const std::vector<std::uint32_t> kCallsOf10 = {10, 10};

class StoreRewrite : public in_test_folder {};

TEST_F(StoreRewrite, StepsThatWriteDropChangeAndAbandon) {
  struct {
    const char* what;
    std::uint32_t number;
    answer decide;
    pass_end outcome;
    std::optional<std::string> data_after;  // unset: as it was
    std::vector<std::uint32_t> calls;
    std::uint64_t matched = 0;  // for `completed`
  } const cases[] = {
      // Every record is written anew once one was taken: the others in the
      // form the store writes.
      {"write both records numbered 10", kNumber, write_all,
       pass_end::completed, kReadForm, kCallsOf10, 2},
      {"write the first record",
       30,
       write_all,
       pass_end::completed,
       kReadForm,
       {30},
       1},
      {"keep both records numbered 10", kNumber,
       [](material&, std::size_t) { return rewrite_action::keep_record; },
       pass_end::completed, std::nullopt, kCallsOf10, 0},
      {"a number no record has",
       11,
       write_all,
       pass_end::completed,
       std::nullopt,
       {},
       0},
      {"drop both records numbered 10", kNumber, drop_all, pass_end::completed,
       kWithout10, kCallsOf10, 2},
      {"drop the record in the middle",
       40,
       drop_all,
       pass_end::completed,
       kRecord30 + kRecord10a + kRecord20 + kRecord10b,
       {40},
       1},
      {"drop the first of the two records numbered 10", kNumber,
       [](material&, std::size_t before) {
         return before == 0 ? rewrite_action::drop_record
                            : rewrite_action::keep_record;
       },
       pass_end::completed, kWithout10 + kRecord10b, kCallsOf10, 1},
      {"change both records numbered 10", kNumber,
       [](material& r, std::size_t) {
         r.set_name_and_price(testing::name_of("  New  name"), 99);
         EXPECT_TRUE(r.increase_volume(5));
         return rewrite_action::write_record;
       },
       pass_end::completed,
       kRecord30 + record_text({"10", "0", "99", "55", "  New  name"}) +
           kRecord40 + kRecord20 +
           record_text({"10", "1", "99", "7", "  New  name"}),
       kCallsOf10, 2},
      {"abandon on the second record numbered 10", kNumber,
       [](material&, std::size_t before) {
         return before == 1 ? rewrite_action::abandon_pass
                            : rewrite_action::write_record;
       },
       pass_end::abandoned, std::nullopt, kCallsOf10},
      {"abandon on the first record numbered 10",
       kNumber,
       [](material&, std::size_t) { return rewrite_action::abandon_pass; },
       pass_end::abandoned,
       std::nullopt,
       {10}},
      {"drop the first record, then abandon on the last", kNumber,
       [](material&, std::size_t before) {
         return before == 1 ? rewrite_action::abandon_pass
                            : rewrite_action::drop_record;
       },
       pass_end::abandoned, std::nullopt, kCallsOf10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, kData);
    std::filesystem::remove(kTempFileName);

    const pass_run run = run_pass(c.decide, c.number);
    EXPECT_EQ(run.end(), c.outcome);
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(read_file(kDataFileName), c.data_after.value_or(kData));
    if (c.outcome == pass_end::completed) {
      EXPECT_EQ(run.tally.matched, c.matched);
      EXPECT_FALSE(file_exists(kTempFileName));
    } else {
      EXPECT_EQ(run.tally.matched, 0u);
      EXPECT_FALSE(file_exists(kTempFileName));
    }
  }
}

// Records that stand as the store writes them: the step gets each of its
// number with every field, and the others are copied as they stand.
TEST_F(StoreRewrite, WrittenRecordsOfTheNumberComeWhole) {
  struct seen {
    std::uint32_t number;
    std::string name;
    bool is_fuel;
    std::uint32_t price;
    std::uint32_t volume;
    bool operator==(const seen&) const = default;
  };
  struct {
    const char* what;
    std::uint32_t number;
    rewrite_action action;
    std::string data_after;
    std::vector<seen> records;
  } const cases[] = {
      {"two records numbered 10",
       kNumber,
       rewrite_action::write_record,
       kRecord30 + record_text({"10", "0", "120", "51", "Motor oil "}) +
           kRecord40 + kRecord20 +
           record_text({"10", "1", "1", "3", "Joined line "}),
       {{10, "Motor oil ", false, 120, 50}, {10, "Joined line ", true, 1, 2}}},
      {"the first record",
       30,
       rewrite_action::write_record,
       record_text({"30", "1", "45", "1001", "Diesel fuel "}) + kRecord10a +
           kRecord40 + kRecord20 + kRecord10b,
       {{30, "Diesel fuel ", true, 45, 1000}}},
      {"a record with no name",
       40,
       rewrite_action::write_record,
       kRecord30 + kRecord10a + record_text({"40", "1", "7", "1", ""}) +
           kRecord20 + kRecord10b,
       {{40, "", true, 7, 0}}},
      {"records kept by the step",
       kNumber,
       rewrite_action::keep_record,
       kReadForm,
       {{10, "Motor oil ", false, 120, 50}, {10, "Joined line ", true, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, kReadForm);
    std::vector<seen> records;
    const pass_run run = run_pass(
        [&](material& r, std::size_t) {
          records.push_back(
              {r.get_number(), r.name(), r.is_fuel(), r.price(), r.volume()});
          EXPECT_TRUE(r.increase_volume(1));
          return c.action;
        },
        c.number);
    EXPECT_EQ(run.end(), pass_end::completed);
    EXPECT_TRUE(records == c.records);
    EXPECT_EQ(read_file(kDataFileName), c.data_after);
  }
}

// Writes data.txt with `data`, and beside it a stale temp.txt of another
// record, or no temp.txt at all.
void write_data_beside_temp(const std::string& data, bool stale_temp) {
  write_file(kDataFileName, data);
  if (stale_temp) {
    write_file(kTempFileName, record_text({"9", "1", "1", "1", "Stale"}));
  } else {
    std::filesystem::remove(kTempFileName);
  }
}

// The file that a name stands for: its device and inode.
std::pair<dev_t, ino_t> file_identity(const char* name) {
  struct stat info {};
  if (stat(name, &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

// A pass whose step takes no record (no record has the operator's number,
// or there is none) changes nothing: data.txt stays the same file with the
// same bytes, however unlike the written form they are, and the pass's
// temp.txt is gone, as is one that stood there before.
TEST_F(StoreRewrite, PassThatTakesNoRecordLeavesDataAsItIs) {
  const struct {
    const char* what;
    std::string data;
    std::vector<std::uint32_t> calls;
  } cases[] = {
      {"records in many layouts", kData, kCallsOf10},
      {"CR LF records",
       record_text({"10", "1", "45", "1000", "Diesel fuel "}, kCrLf),
       {10}},
      {"leading zeros",
       record_text({"010", "1", "045", "1000", "Diesel"}),
       {10}},
      {"no record of the number",
       record_text({"1", "1", "45", "1000", "Diesel fuel "}),
       {}},
      {"an empty file", "", {}},
      {"white space only", " \n\r\n\t  \n", {}},
  };
  for (const bool stale_temp : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (stale_temp ? ", stale temp.txt" : ""));
      write_data_beside_temp(c.data, stale_temp);
      const auto identity = file_identity(kDataFileName);
      ASSERT_NE(identity.second, ino_t{0});

      const pass_run run = run_pass(
          [](material&, std::size_t) { return rewrite_action::keep_record; });
      EXPECT_EQ(run.end(), pass_end::completed);
      EXPECT_EQ(run.tally.matched, 0u);
      EXPECT_EQ(run.calls, c.calls);
      EXPECT_EQ(read_file(kDataFileName), c.data);
      EXPECT_EQ(file_identity(kDataFileName), identity);
      EXPECT_FALSE(file_exists(kTempFileName));
    }
  }
}

TEST_F(StoreRewrite, WrittenFileReadsBackAsWrittenAgain) {
  write_file(kDataFileName, kData);
  ASSERT_EQ(run_pass(write_all).end(), pass_end::completed);
  ASSERT_EQ(read_file(kDataFileName), kReadForm);
  const pass_run again = run_pass(write_all);
  EXPECT_EQ(again.end(), pass_end::completed);
  EXPECT_EQ(again.calls, kCallsOf10);
  EXPECT_EQ(read_file(kDataFileName), kReadForm);
}

TEST_F(StoreRewrite, StaleTempContentNeverReachesData) {
  const std::string stale =
      record_text({"99", "1", "1", "1", "Stale record"}) + "half a rec";
  struct {
    const char* what;
    answer decide;
    pass_end outcome;
    std::optional<std::string> data_after;  // unset: as it was
  } const cases[] = {
      {"write the records", write_all, pass_end::completed, kReadForm},
      {"drop the records", drop_all, pass_end::completed, kWithout10},
      {"abandon on the second record",
       [](material&, std::size_t before) {
         return before == 1 ? rewrite_action::abandon_pass
                            : rewrite_action::write_record;
       },
       pass_end::abandoned, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, kData);
    write_file(kTempFileName, stale);

    const pass_run run = run_pass(c.decide);
    EXPECT_EQ(run.end(), c.outcome);
    EXPECT_EQ(read_file(kDataFileName), c.data_after.value_or(kData));
    if (c.outcome == pass_end::completed) {
      EXPECT_FALSE(file_exists(kTempFileName));
    } else {
      EXPECT_FALSE(file_exists(kTempFileName));
    }
  }
}

TEST_F(StoreRewrite, MissingDataLeavesItMissingAndTempEmpty) {
  for (const std::optional<std::string>& temp_before :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(
            record_text({"5", "1", "1", "1", "Stale"}))}) {
    SCOPED_TRACE(temp_before ? "temp.txt [" + *temp_before + "]"
                             : "no temp.txt");
    std::filesystem::remove(kDataFileName);
    if (temp_before) {
      write_file(kTempFileName, *temp_before);
    } else {
      std::filesystem::remove(kTempFileName);
    }

    const pass_run run = run_pass(write_all);
    // A store without records: the pass completes, none taken.
    EXPECT_EQ(run.end(), pass_end::completed);
    EXPECT_EQ(run.tally.matched, 0u);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_FALSE(file_exists(kDataFileName));
    EXPECT_FALSE(file_exists(kTempFileName));
  }

  // Once data.txt is there again, a pass works as usual.
  write_file(kDataFileName, kData);
  const pass_run run = run_pass(write_all);
  EXPECT_EQ(run.end(), pass_end::completed);
  EXPECT_EQ(run.calls, kCallsOf10);
  EXPECT_EQ(read_file(kDataFileName), kReadForm);
  EXPECT_FALSE(file_exists(kTempFileName));
}

TEST_F(StoreRewrite, DamagedDataStaysByteForByte) {
  struct {
    const char* what;
    std::string data;
    std::uint32_t number;  // of the pass
    std::uint64_t line;
    std::vector<std::uint32_t> calls;
  } const cases[] = {
      {"a name holding a '<' word, then more words",
       records_text({
           {"1", "1", "45", "1000", "Diesel <x fuel"},
           {"2", "0", "120", "0", "Motor oil"},
       }),
       1,
       2,
       {1}},
      {"a last record cut short",
       record_text({"1", "1", "45", "1000", "Diesel"}) +
           record_text({"2", "0", "120", "0", "Motor oil"}) +
           number_line({"3", "1", "50", "60"}) + "\nPetrol",
       2,
       7,
       {2}},
      {"a last record of the number cut short",
       record_text({"1", "1", "45", "1000", "Diesel"}) +
           record_text({"2", "0", "120", "0", "Motor oil"}) +
           number_line({"3", "1", "50", "60"}) + "\nPetrol",
       3,
       7,
       {}},
      {"a last record cut short in its numbers",
       record_text({"1", "1", "45", "1000", "Diesel"}) + "2 0 12",
       1,
       4,
       {1}},
      {"the first record has flag 2",
       records_text({
           {"1", "2", "45", "1000", "Diesel"},
           {"2", "0", "120", "0", "Motor oil"},
       }),
       1,
       1,
       {}},
      {"a minus sign in the middle of the file",
       record_text({"1", "1", "45", "1000", "Diesel"}) + "\n" +
           record_text({"2", "0", "-120", "0", "Motor oil"}) +
           record_text({"3", "1", "50", "60", "Petrol"}),
       1,
       5,
       {1}},
      {"a number above 4294967295 after CR LF lines",
       records_text(
           {
               {"1", "1", "45", "1000", "Diesel"},
               {"4294967296", "0", "1", "1", "Oil"},
           },
           kCrLf),
       1,
       4,
       {1}},
  };
  for (const bool stale_temp : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (stale_temp ? ", stale temp.txt" : ""));
      write_data_beside_temp(c.data, stale_temp);

      // Dropping the records would leave a shorter file if the damage were
      // taken for the end of the data.
      const pass_run run = run_pass(drop_all, c.number);
      EXPECT_EQ(run.end(), pass_end::failed);
      EXPECT_EQ(run.failure,
                (store_failure{failure_kind::data_damaged, c.line}));
      EXPECT_EQ(run.calls, c.calls);
      EXPECT_EQ(read_file(kDataFileName), c.data);
      EXPECT_FALSE(file_exists(kTempFileName));
    }
  }
}

TEST_F(StoreRewrite, TempFileThatIsAFolderStopsThePass) {
  write_file(kDataFileName, kData);
  std::filesystem::create_directory(kTempFileName);

  const pass_run run = run_pass(drop_all);
  EXPECT_EQ(run.end(), pass_end::failed);
  EXPECT_EQ(run.failure, store_failure{failure_kind::temp_unwritable});
  EXPECT_TRUE(run.calls.empty());
  EXPECT_EQ(read_file(kDataFileName), kData);
  EXPECT_TRUE(std::filesystem::is_directory(kTempFileName));
}

// Whatever temp.txt names before the pass, a link to data.txt or to another
// file, nothing it leads to is written: the pass makes its own temp.txt.
TEST_F(StoreRewrite, TempNameThatIsALinkIsNeverWrittenThrough) {
  const std::string kOther = "other.txt";
  const std::string kPrecious = "precious bytes\n";
  struct link_case {
    const char* name;
    bool symbolic;
    const char* target;
  };
  const link_case cases[] = {
      {"symbolic_link_to_data", true, "data.txt"},
      {"symbolic_link_to_another_file", true, "other.txt"},
      {"hard_link_to_another_file", false, "other.txt"},
      {"dangling_symbolic_link", true, "nowhere.txt"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::test_folder folder;
    write_file(kDataFileName, kData);
    write_file(kOther, kPrecious);
    std::error_code error;
    if (c.symbolic) {
      std::filesystem::create_symlink(c.target, kTempFileName, error);
    } else {
      std::filesystem::create_hard_link(c.target, kTempFileName, error);
    }
    ASSERT_FALSE(error) << error.message();

    const pass_run run = run_pass(drop_all);
    EXPECT_EQ(run.end(), pass_end::completed);
    EXPECT_EQ(run.calls, kCallsOf10);
    EXPECT_FALSE(std::filesystem::is_symlink(kDataFileName));
    EXPECT_EQ(read_file(kDataFileName), kWithout10);
    EXPECT_EQ(read_file(kOther), kPrecious);
    EXPECT_FALSE(file_exists(kTempFileName));
    EXPECT_FALSE(file_exists("nowhere.txt"));
  }
}

// temp.txt as a hard link of data.txt makes data.txt a file of two names,
// which the pass refuses before it makes temp.txt anew: both names still
// stand for the one file, unchanged.
TEST_F(StoreRewrite, TempNameThatIsAHardLinkOfDataStopsThePass) {
  write_file(kDataFileName, kData);
  std::filesystem::create_hard_link(kDataFileName, kTempFileName);

  const pass_run run = run_pass(drop_all);
  EXPECT_EQ(run.end(), pass_end::failed);
  EXPECT_EQ(run.failure, store_failure{failure_kind::data_linked});
  EXPECT_TRUE(run.calls.empty());
  EXPECT_EQ(read_file(kDataFileName), kData);
  EXPECT_TRUE(std::filesystem::equivalent(kDataFileName, kTempFileName));
}

// data.txt as a link to temp.txt: the pass refuses a linked data.txt before
// it makes temp.txt anew, so the records keep their one name.
TEST_F(StoreRewrite, DataNameThatIsALinkToTempStopsThePass) {
  for (const answer& decide : {answer(write_all), answer(drop_all)}) {
    testing::test_folder folder;
    write_file(kTempFileName, kData);
    std::filesystem::create_symlink(kTempFileName, kDataFileName);

    const pass_run run = run_pass(decide);
    EXPECT_EQ(run.end(), pass_end::failed);
    EXPECT_EQ(run.failure, store_failure{failure_kind::data_linked});
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(kDataFileName));
    EXPECT_EQ(read_file(kTempFileName), kData);
  }
}

// The new data.txt keeps the access permissions of the one it replaces.
TEST_F(StoreRewrite, NewDataFileKeepsThePermissions) {
  for (const std::filesystem::perms mode :
       {std::filesystem::perms(0600), std::filesystem::perms(0640),
        std::filesystem::perms(0664), std::filesystem::perms(0644)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    testing::test_folder folder;
    write_file(kDataFileName, kData);
    std::filesystem::permissions(kDataFileName, mode);

    const pass_run run = run_pass(write_all);
    EXPECT_EQ(run.end(), pass_end::completed);
    EXPECT_EQ(read_file(kDataFileName), kReadForm);
    EXPECT_EQ(std::filesystem::status(kDataFileName).permissions(), mode);
  }
}

// Whether this process may write a file of `mode` that it owns: root
// whenever any write bit is set, anyone else by the owner's bit alone.
bool owner_may_write(mode_t mode) {
  return geteuid() == 0 ? (mode & 0222) != 0 : (mode & 0200) != 0;
}

TEST_F(StoreRewrite, ReadOnlyDataFileIsNeitherReadNorReplaced) {
  // The mode decides before anything is read: a damaged file and a step
  // that would abandon give the same answer.
  const struct {
    mode_t mode;
    std::string data;
  } cases[] = {
      {0444, kData},
      {0400, kData},
      {0466, kData},  // others may write, the owner may not
      {0444, record_text({"1", "1", "abc", "0", "Damaged"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.data);
    testing::test_folder folder;
    write_file(kDataFileName, c.data);
    ASSERT_EQ(chmod(kDataFileName, c.mode), 0);
    if (owner_may_write(c.mode)) continue;  // root may write 0466

    const pass_run run = run_pass(write_all);
    EXPECT_EQ(run.end(), pass_end::failed);
    EXPECT_EQ(run.failure, store_failure{failure_kind::data_read_only});
    EXPECT_TRUE(run.calls.empty());
    ASSERT_EQ(chmod(kDataFileName, 0600), 0);
    EXPECT_EQ(read_file(kDataFileName), c.data);
    EXPECT_FALSE(file_exists(kTempFileName));
  }
}

TEST_F(StoreRewrite, RootKeepsTheOwnerOfAnotherUsersDataFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const std::optional<testing::user_ids> nobody = testing::unprivileged_user();
  // Any owner but root will do; nobody's ids are only the likeliest.
  const uid_t user = nobody ? nobody->user : 65534;
  const gid_t group = nobody ? nobody->group : 65534;
  write_file(kDataFileName, kData);
  if (chown(kDataFileName, user, group) != 0) {
    GTEST_SKIP() << "this root cannot hand data.txt to user " << user;
  }
  ASSERT_EQ(chmod(kDataFileName, 0640), 0);

  const pass_run run = run_pass(write_all);
  EXPECT_EQ(run.end(), pass_end::completed);
  EXPECT_EQ(read_file(kDataFileName), kReadForm);
  struct stat info {};
  ASSERT_EQ(stat(kDataFileName, &info), 0);
  EXPECT_EQ(info.st_uid, user);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Whether the store's lock is taken by another holder now.
bool store_is_locked() {
  platform::store_lock probe;
  return platform::store_lock::acquire(kLockFileName,
                                       platform::lock_mode::shared,
                                       std::chrono::milliseconds(0),
                                       &probe) == platform::lock_status::busy;
}

TEST_F(StoreRewrite, PassHoldsTheStoreLockWhileItReadsAndWrites) {
  write_file(kDataFileName, kData);
  std::vector<bool> locked;
  const pass_run run = run_pass([&](material&, std::size_t) {
    locked.push_back(store_is_locked());
    return rewrite_action::write_record;
  });
  EXPECT_EQ(run.end(), pass_end::completed);
  EXPECT_EQ(locked, std::vector<bool>(kCallsOf10.size(), true));
  EXPECT_FALSE(store_is_locked());
  // The lock file is made by the pass and left in place, empty.
  EXPECT_EQ(read_file(kLockFileName), "");
}

TEST_F(StoreRewrite, LockFileThatCannotBeUsedRefusesThePass) {
  // A link planted in its place is never followed, and the pass never runs
  // without the lock: it reads and writes nothing, a stale temp.txt
  // included.
  ASSERT_EQ(symlink("elsewhere", kLockFileName), 0);
  write_file(kDataFileName, kData);
  write_file(kTempFileName, "stale");

  const pass_run run = run_pass(write_all);
  EXPECT_EQ(run.end(), pass_end::failed);
  EXPECT_EQ(run.failure, store_failure{failure_kind::lock_unusable});
  EXPECT_TRUE(run.calls.empty());
  EXPECT_EQ(read_file(kDataFileName), kData);
  EXPECT_EQ(read_file(kTempFileName), "stale");
  EXPECT_FALSE(file_exists("elsewhere"));
}

TEST_F(StoreRewrite, PassThatLosesTheLockCommitsNothing) {
  // While the pass runs, the lock file is removed, renamed or replaced, and
  // another copy may now take the lock on the file of that name: the pass
  // leaves data.txt alone, and removes the temp.txt it wrote, which is still
  // its own.
  const struct {
    const char* what;
    void (*change)();
  } cases[] = {
      {"removed", [] { ASSERT_EQ(unlink(kLockFileName), 0); }},
      {"renamed", [] { ASSERT_EQ(rename(kLockFileName, "moved.lock"), 0); }},
      {"replaced",
       [] {
         write_file("new.lock", "");
         ASSERT_EQ(rename("new.lock", kLockFileName), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, kData);
    const pass_run run = run_pass([&](material&, std::size_t before) {
      if (before == 0) c.change();
      return rewrite_action::write_record;
    });
    EXPECT_EQ(run.end(), pass_end::failed);
    EXPECT_EQ(run.failure, store_failure{failure_kind::data_in_use});
    EXPECT_EQ(run.calls, kCallsOf10);
    EXPECT_EQ(read_file(kDataFileName), kData);
    EXPECT_FALSE(file_exists(kTempFileName));
    std::filesystem::remove("moved.lock");
  }
}

TEST_F(StoreRewrite, PassOverADataFileChangedMeanwhileCommitsNothing) {
  // While the pass runs, data.txt is written into in place (an editor, a
  // `>>`), or given a second name (a `cp -al` snapshot): the pass commits
  // nothing, leaves data.txt as it then is, and removes its temp.txt.
  const std::string kHandEdit =
      record_text(written_words(70, false, 3, 0, "Hand edit"));
  const struct {
    const char* what;
    void (*change)(const std::string& edit);
    std::string data_after_edit;  // appended to kData
    store_failure failure;
  } cases[] = {
      {"appended to in place",
       [](const std::string& edit) {
         std::ofstream(kDataFileName, std::ios::app | std::ios::binary) << edit;
       },
       kHandEdit, store_failure{failure_kind::data_edited}},
      {"given a second name",
       [](const std::string&) {
         ASSERT_EQ(link(kDataFileName, "snapshot.txt"), 0);
       },
       "", store_failure{failure_kind::data_linked}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::test_folder folder;
    write_file(kDataFileName, kData);
    const pass_run run = run_pass([&](material&, std::size_t before) {
      if (before == 1) {
        // Past the step of the file system's clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(kHandEdit);
      }
      return rewrite_action::drop_record;
    });
    EXPECT_EQ(run.end(), pass_end::failed);
    EXPECT_EQ(run.failure, c.failure);
    EXPECT_EQ(read_file(kDataFileName), kData + c.data_after_edit);
    EXPECT_FALSE(file_exists(kTempFileName));
  }
}

TEST_F(StoreRewrite, DataFileThatIsAFolderIsUnreadable) {
  std::filesystem::create_directory(kDataFileName);

  const pass_run run = run_pass(write_all);
  EXPECT_EQ(run.end(), pass_end::failed);
  EXPECT_EQ(run.failure, store_failure{failure_kind::data_unreadable});
  EXPECT_TRUE(run.calls.empty());
  EXPECT_TRUE(std::filesystem::is_directory(kDataFileName));
  EXPECT_TRUE(std::filesystem::is_empty(kDataFileName));
  EXPECT_FALSE(file_exists(kTempFileName));
}

// Runs of records that stand as the store writes them go to the new file
// from the reader's buffer: a record read byte by byte that is long enough
// to refill that buffer while it is read (a name of hand-spaced words, many
// times the reader's window), or one that comes where the reader moves its
// last bytes to the buffer's start, must find the run in front of it
// written first, whole and in order. The long record stands right behind
// runs of every length, in stores of several buffers.
TEST_F(StoreRewrite, RunsOfUnchangedRecordsOutliveTheReadersRefills) {
  const struct {
    const char* what;
    std::uint32_t run;       // written records in front of the long one
    std::size_t name_words;  // of the long record's name
    std::uint32_t after;     // written records behind it
  } cases[] = {
      {"a name of 40,000 bytes behind a short run", 3, 10000, 3},
      {"a name of 40,000 bytes across the first buffer's end", 8000, 10000, 10},
      {"a name of 40,000 bytes behind a run across the first buffer's end",
       8600, 10000, 10},
      {"a name longer than the buffer behind a run", 2000, 100000, 2000},
      {"short records only, over several buffers", 30000, 1, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data;
    std::string expected;
    std::uint32_t n = 1;
    const auto add_written = [&](std::uint32_t count) {
      for (std::uint32_t k = 0; k < count; ++k, ++n) {
        const std::string name = "Oil " + std::to_string(n) + " ";
        const std::string text =
            record_text(written_words(n, true, n % 977, 5, name));
        data += text;
        expected += text;
      }
    };
    add_written(c.run);
    // Hand-spaced, so read byte by byte and written anew; literal, as the
    // writer parts words by one blank only.
    std::string spaced = std::to_string(n) + "  0 1 2\n";
    std::string name;
    for (std::size_t w = 0; w < c.name_words; ++w) {
      spaced += "ab  ";
      name += "ab ";
    }
    spaced += "\n<br/>\n";
    data += spaced;
    expected += record_text(written_words(n, false, 1, 2, name));
    ++n;
    add_written(c.after);
    // The pass's own record, last, gains a liter.
    data += record_text(written_words(999999, true, 3, 4, "Last "));
    expected += record_text(written_words(999999, true, 3, 5, "Last "));
    write_file(kDataFileName, data);
    const pass_run run = run_pass(
        [](material& r, std::size_t) {
          EXPECT_TRUE(r.increase_volume(1));
          return rewrite_action::write_record;
        },
        999999);
    EXPECT_EQ(run.end(), pass_end::completed);
    const std::string got = read_file(kDataFileName).value_or("");
    EXPECT_TRUE(got == expected)
        << got.size() << " bytes where " << expected.size()
        << " were expected; first difference at "
        << std::mismatch(got.begin(), got.end(), expected.begin(),
                         expected.end())
                   .first -
               got.begin();
  }
}

TEST_F(StoreRewrite, LargeFileIsRewrittenWhileItIsRead) {
  // Every fifth record carries the pass's number; the others are numbered
  // by their place. The last record is one of the fifth.
  constexpr std::uint32_t kRecords = 20000;
  constexpr std::uint32_t kPassNumber = 50000;
  std::string data;
  std::string expected;
  std::uint32_t taken = 0;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    const bool of_pass = n % 5 == 0;
    const std::uint32_t number = of_pass ? kPassNumber : n;
    const std::string written_name = "Grade " + std::to_string(n) + " mix ";
    // Half of the records stand as the store writes them.
    data += record_text(written_words(
        number, n % 2 == 1, n * 7 % 1000, n,
        n % 4 < 2 ? "Grade  " + std::to_string(n) + "\tmix" : written_name));
    if (of_pass && taken++ % 2 == 0) continue;  // dropped
    const std::uint32_t volume = of_pass ? n + 3 : n;
    expected += record_text(
        written_words(number, n % 2 == 1, n * 7 % 1000, volume, written_name));
  }
  write_file(kDataFileName, data);

  std::optional<std::string> data_seen;
  std::optional<std::string> temp_seen;
  const pass_run run = run_pass(
      [&](material& r, std::size_t before) {
        if (before + 1 == kRecords / 5) {
          data_seen = read_file(kDataFileName);
          temp_seen = read_file(kTempFileName);
        }
        if (before % 2 == 0) return rewrite_action::drop_record;
        EXPECT_TRUE(r.increase_volume(3));
        return rewrite_action::write_record;
      },
      kPassNumber);

  EXPECT_EQ(run.end(), pass_end::completed);
  EXPECT_EQ(run.tally.matched, kRecords / 5);
  EXPECT_EQ(run.calls, std::vector<std::uint32_t>(kRecords / 5, kPassNumber));
  EXPECT_TRUE(read_file(kDataFileName) == expected)
      << "data.txt differs from the expected " << expected.size() << " bytes";
  EXPECT_FALSE(file_exists(kTempFileName));

  // While the last record was being asked about, data.txt was untouched and
  // most of the new copy already stood in temp.txt.
  EXPECT_TRUE(data_seen == data);
  ASSERT_TRUE(temp_seen.has_value());
  EXPECT_FALSE(temp_seen->empty());
  EXPECT_EQ(expected.compare(0, temp_seen->size(), *temp_seen), 0)
      << "temp.txt is not the start of the new copy";
}

TEST_F(StoreRewrite, LargeFileStoppedLateLeavesNoPartialCopy) {
  // Every record carries the pass's number, so the step is asked about
  // each.
  constexpr std::uint32_t kRecords = 20000;
  std::string good;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    good +=
        record_text({"7", "1", "10", "20", "Long  name " + std::to_string(n)});
  }
  const auto lines = static_cast<std::uint64_t>(3 * kRecords);
  struct {
    const char* what;
    std::string data;
    pass_end outcome;
    std::uint64_t line;  // of the damage, for `failed`
    std::size_t calls;
  } const cases[] = {
      {"abandoned on the last record", good, pass_end::abandoned, 0, kRecords},
      {"a last record cut short",
       good + number_line({"7", "0", "1", "1"}) + "\nCut", pass_end::failed,
       lines + 1, kRecords},
      {"a damaged record after one more good one",
       good + records_text({
                  {"7", "0", "1", "1", "X"},
                  {"7", "7", "1", "1", "Y"},
              }),
       pass_end::failed, lines + 4, kRecords + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(kDataFileName, c.data);
    std::optional<std::string> temp_seen;
    const pass_run run = run_pass(
        [&](material&, std::size_t before) {
          if (before + 1 < kRecords) return rewrite_action::write_record;
          temp_seen = read_file(kTempFileName);
          return c.outcome == pass_end::abandoned
                     ? rewrite_action::abandon_pass
                     : rewrite_action::write_record;
        },
        7);
    EXPECT_EQ(run.end(), c.outcome);
    if (c.outcome == pass_end::failed) {
      EXPECT_EQ(run.failure,
                (store_failure{failure_kind::data_damaged, c.line}));
      // The records taken before the damage are not counted.
      EXPECT_EQ(run.tally.matched, 12345u);
    }
    EXPECT_EQ(run.calls.size(), c.calls);
    EXPECT_TRUE(read_file(kDataFileName) == c.data) << "data.txt changed";
    // Part of the copy had reached temp.txt; none of it is left.
    ASSERT_TRUE(temp_seen.has_value());
    EXPECT_FALSE(temp_seen->empty());
    EXPECT_FALSE(file_exists(kTempFileName));
  }
}

}  // namespace
}  // namespace pol
