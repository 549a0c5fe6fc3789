// Several copies of the program working in one folder at once: every change
// reported as done is in data.txt, none reported as not done is, numbers stay
// unique and data.txt reads whole, over many runs of copies that add and
// pass at once. A copy that finds the store locked for the whole wait says
// so and changes nothing; one that finds it locked for a while waits; a
// dialogue left open locks nothing; a list waits no longer in all than a
// change; the lock file is made where it may be and never through a link,
// and is refused at once where it is data.txt itself. A data.txt that is a
// link is listed, and no change parts it from its other names.
//
// POL_STOCK_CONCURRENCY_RUNS sets how many runs the test of copies at once
// makes (a longer run by hand for figures); it prints what it saw.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/held_lock.h"
#include "support/program_texts.h"
#include "support/record_text.h"
#include "support/run_program.h"
#include "support/terminal_session.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kLockFile[] = "data.txt.lock";
// How long the program waits for a lock that another copy holds.
constexpr auto kLockWait = 10s;

// ---------------------------------------------------------------------------
// The store as the test reads it back.

struct stored_record {
  std::uint32_t number = 0;
  bool is_fuel = false;
  std::uint32_t price = 0;
  std::uint32_t volume = 0;
  std::string name;  // its words, each followed by one blank

  friend bool operator==(const stored_record&, const stored_record&) = default;
};

std::ostream& operator<<(std::ostream& out, const stored_record& r) {
  return out << r.number << " " << r.is_fuel << " " << r.price << " "
             << r.volume << " [" << r.name << "]";
}

// A name as the program reads it: each word followed by one blank.
std::string read_form(std::string_view name) {
  std::string words;
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t begin = name.find_first_not_of(" \t\r", at);
    if (begin == std::string_view::npos) break;
    const std::size_t end =
        std::min(name.find_first_of(" \t\r", begin), name.size());
    words.append(name.substr(begin, end - begin));
    words.push_back(' ');
    at = end;
  }
  return words;
}

bool take_number(std::string_view* text, std::uint32_t* value) {
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, *value);
  if (error != std::errc() || stop == text->data()) return false;
  text->remove_prefix(static_cast<std::size_t>(stop - text->data()));
  return true;
}

// The records of `text`, each as the program writes it (its numbers on one
// line, its name on the next, then "<br/>"); nothing when any part of it
// does not read so.
std::optional<std::vector<stored_record>> read_store(std::string_view text) {
  std::vector<stored_record> records;
  auto next_line = [&text](std::string_view* line) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    *line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
  };
  std::string_view numbers;
  while (next_line(&numbers)) {
    stored_record r;
    std::uint32_t flag = 0;
    std::string_view name;
    std::string_view terminator;
    if (!take_number(&numbers, &r.number) || !numbers.starts_with(' ')) {
      return std::nullopt;
    }
    numbers.remove_prefix(1);
    if (!take_number(&numbers, &flag) || flag > 1 ||
        !numbers.starts_with(' ')) {
      return std::nullopt;
    }
    numbers.remove_prefix(1);
    if (!take_number(&numbers, &r.price) || !numbers.starts_with(' ')) {
      return std::nullopt;
    }
    numbers.remove_prefix(1);
    if (!take_number(&numbers, &r.volume) || !numbers.empty() ||
        !next_line(&name) || !next_line(&terminator) || terminator != "<br/>") {
      return std::nullopt;
    }
    r.is_fuel = flag == 1;
    r.name = read_form(name);
    records.push_back(std::move(r));
  }
  if (!text.empty()) return std::nullopt;
  return records;
}

// `count` records numbered 1 to `count`, as the program writes them.
std::string store_text(std::uint32_t count, std::uint32_t volume) {
  std::string text;
  text.reserve(count * 40);
  for (std::uint32_t k = 1; k <= count; ++k) {
    text += record_text(written_words(k, k % 2 == 1, k % 997, volume,
                                      "Grade " + std::to_string(k) + " oil "));
  }
  return text;
}

std::vector<stored_record> store_records(std::uint32_t count,
                                         std::uint32_t volume) {
  std::vector<stored_record> records;
  records.reserve(count);
  for (std::uint32_t k = 1; k <= count; ++k) {
    records.push_back({k, k % 2 == 1, k % 997, volume,
                       "Grade " + std::to_string(k) + " oil "});
  }
  return records;
}

// data.txt read back; fails the test when it does not read whole.
std::vector<stored_record> data_file_records() {
  const std::optional<std::string> bytes =
      as_compared_file(read_file("data.txt"));
  EXPECT_TRUE(bytes.has_value()) << "data.txt is missing";
  if (!bytes) return {};
  std::optional<std::vector<stored_record>> records = read_store(*bytes);
  EXPECT_TRUE(records.has_value()) << "data.txt does not read whole";
  return records.value_or(std::vector<stored_record>{});
}

// ---------------------------------------------------------------------------
// The commands, each with its input and its output when it is done and when
// it finds the store in use. Each output is what stands between two menus.

struct command_run {
  std::string name;
  std::string input;
  std::string done;
  std::string in_use;
};

command_run add_run(const std::string& name, std::uint32_t price) {
  return {"add " + name, "1\n1\n" + name + "\n" + std::to_string(price) + "\n",
          std::string(kAddDialogue),
          cat(kAddDialogue, kDataInUse, kNotAdded, kPause)};
}

// A record command: its choice, its record, its answers, the dialogue
// before its closing message, and that message.
command_run record_run(const std::string& name, char choice,
                       std::uint32_t number, const std::string& answers,
                       const std::string& dialogue, std::string_view done) {
  const std::string n = std::to_string(number);
  const std::string asked = cat(kNumberPrompt, dialogue);
  return {name + " " + n, std::string(1, choice) + "\n" + n + "\n" + answers,
          cat(asked, done, kPause),
          cat(asked, kDataInUse, kNothingChanged, kPause)};
}

command_run add_volume_run(std::uint32_t number, std::uint32_t amount) {
  return record_run(
      "add volume", '5', number, std::to_string(amount) + "\n",
      cat(kAddVolumeHeader, std::to_string(number), "\n", kAddVolumePrompt),
      kVolumeAdded);
}

command_run subtract_volume_run(std::uint32_t number, std::uint32_t amount) {
  return record_run("subtract volume", '6', number,
                    std::to_string(amount) + "\n",
                    cat(kSubtractVolumeHeader, std::to_string(number), "\n",
                        kSubtractVolumePrompt),
                    kVolumeSubtracted);
}

command_run change_run(std::uint32_t number, const std::string& name,
                       std::uint32_t price) {
  return record_run("change", '3', number,
                    name + "\n" + std::to_string(price) + "\n",
                    cat(kChangeHeader, std::to_string(number), "\n",
                        kNewNamePrompt, kNewPricePrompt),
                    kChanged);
}

command_run delete_run(std::uint32_t number) {
  return record_run("delete", '4', number, "", "", kDeleted);
}

// The list: its done output depends on the store, so only its ending is
// known here (see is_done).
command_run list_run() {
  return {"list", "2\n", std::string(kPause),
          cat(kDataInUse, kNoneListed, kPause)};
}

bool is_list(const command_run& command) { return command.name == "list"; }

// Whether `piece` is the output of `command` when it is done: for the list,
// record lines only, their numbers rising (as they do in every store of
// these tests), then the pause.
bool is_done(const command_run& command, std::string_view piece) {
  if (!is_list(command)) return piece == command.done;
  if (!piece.ends_with(kPause)) return false;
  piece.remove_suffix(kPause.size());
  std::uint32_t previous = 0;
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    if (!piece.starts_with(kListLineStart) || end == std::string_view::npos) {
      return false;
    }
    std::string_view number = piece.substr(kListLineStart.size());
    std::uint32_t value = 0;
    if (!take_number(&number, &value) || !number.starts_with('.') ||
        value <= previous) {
      return false;
    }
    previous = value;
    piece.remove_prefix(end + 1);
  }
  return true;
}

// The pieces of a copy's output between its menus, one for each command.
std::vector<std::string> between_menus(const std::string& output) {
  std::vector<std::string> pieces;
  const std::string_view menu = kMenu;
  std::size_t at = output.find(menu);
  if (at != 0) return pieces;
  at += menu.size();
  for (;;) {
    const std::size_t next = output.find(menu, at);
    if (next == std::string::npos) break;
    pieces.push_back(output.substr(at, next - at));
    at = next + menu.size();
  }
  return pieces;
}

// ---------------------------------------------------------------------------
// Copies at once.

// One copy's commands in a run, and what each of them was said to do.
struct copy_plan {
  std::vector<command_run> commands;
  // What each command changes, applied to the expected store once the
  // command is reported done.
  std::vector<std::function<void()>> effects;
};

// The whole number that the environment variable `name` sets, at least 1,
// or `normal` when it is not set.
int setting_or(const char* name, int normal) {
  const char* asked = std::getenv(name);
  if (asked == nullptr || *asked == '\0') return normal;
  return std::max(1, std::atoi(asked));
}

// Removes data.txt.lock from the current folder every `period` until it is
// destroyed, as an operator might who takes it for a stale leftover.
class lock_file_remover {
 public:
  explicit lock_file_remover(std::chrono::milliseconds period)
      : thread_([this, period] {
          while (!stop_.load()) {
            std::this_thread::sleep_for(period);
            if (unlink(kLockFile) == 0) ++removals_;
          }
        }) {}
  ~lock_file_remover() {
    stop_ = true;
    thread_.join();
  }
  lock_file_remover(const lock_file_remover&) = delete;
  lock_file_remover& operator=(const lock_file_remover&) = delete;

  int removals() const { return removals_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> removals_{0};
  std::thread thread_;
};

// By hand, for a longer run (see docs/testing.md): POL_STOCK_CONCURRENCY_RUNS
// runs, or as many as fit in POL_STOCK_CONCURRENCY_SECONDS, of
// POL_STOCK_CONCURRENCY_COPIES copies with POL_STOCK_CONCURRENCY_COMMANDS
// commands each over POL_STOCK_CONCURRENCY_RECORDS records, while
// data.txt.lock is removed every POL_STOCK_LOCK_REMOVAL_MS milliseconds.
TEST(several_copies, changes_made_at_once_are_all_kept) {
  const auto kRecords = static_cast<std::uint32_t>(
      setting_or("POL_STOCK_CONCURRENCY_RECORDS", 100000));
  constexpr std::uint32_t kVolume = 5000;
  const int kCopies = setting_or("POL_STOCK_CONCURRENCY_COPIES", 4);
  const int kCommandsPerCopy = setting_or("POL_STOCK_CONCURRENCY_COMMANDS", 12);
  // Volumes change on a few records, so that copies often change the same
  // one; each copy renames records of its own and deletes others, once
  // each, and none near the end, where numbering starts.
  constexpr std::uint32_t kVolumeRecords = 20;
  constexpr std::uint32_t kChangedFrom = 1000;
  constexpr std::uint32_t kRecordsPerCopy = 100;
  const std::uint32_t kDeletedFrom =
      kChangedFrom + static_cast<std::uint32_t>(kCopies) * kRecordsPerCopy;
  ASSERT_LT(
      kDeletedFrom + static_cast<std::uint32_t>(kCopies) * kRecordsPerCopy,
      kRecords);
  ASSERT_LT(kCommandsPerCopy, static_cast<int>(kRecordsPerCopy));
  const int runs = setting_or("POL_STOCK_CONCURRENCY_RUNS", 4);
  // 0: not set.
  const std::chrono::seconds run_for(
      setting_or("POL_STOCK_CONCURRENCY_SECONDS", 0));
  const std::chrono::milliseconds removal_period(
      setting_or("POL_STOCK_LOCK_REMOVAL_MS", 0));

  const std::string initial = store_text(kRecords, kVolume);
  std::mt19937 random(20261221);
  int commands_run = 0;
  int reported_done = 0;
  int reported_not_done = 0;
  int losses = 0;
  int false_reports = 0;
  int lock_file_removals = 0;
  const auto started = std::chrono::steady_clock::now();
  int run = 0;
  for (;; ++run) {
    const bool enough =
        run_for.count() > 0
            ? run > 0 && std::chrono::steady_clock::now() - started >= run_for
            : run >= runs;
    if (enough) {
      break;
    }
    SCOPED_TRACE("run " + std::to_string(run));
    test_folder folder;
    write_file("data.txt", initial);

    // The expected store: the records kept by number, and the names of the
    // records added.
    std::map<std::uint32_t, stored_record> kept;
    for (stored_record& r : store_records(kRecords, kVolume)) {
      kept.emplace(r.number, std::move(r));
    }
    std::multiset<std::string> added;
    std::vector<copy_plan> plans(kCopies);
    for (int c = 0; c < kCopies; ++c) {
      copy_plan& plan = plans[static_cast<std::size_t>(c)];
      std::uint32_t next_deleted =
          kDeletedFrom + static_cast<std::uint32_t>(c) * kRecordsPerCopy;
      for (int k = 0; k < kCommandsPerCopy; ++k) {
        const std::string tag = std::to_string(c) + "." + std::to_string(k);
        const std::uint32_t amount = random() % 9 + 1;
        const std::uint32_t on = random() % kVolumeRecords + 1;
        switch (random() % 10) {
          case 0:
          case 1:
          case 2: {
            const std::string name = "Added " + tag;
            plan.commands.push_back(add_run(name, amount));
            plan.effects.push_back(
                [&added, name] { added.insert(name + " "); });
            break;
          }
          case 3:
          case 4:
            plan.commands.push_back(add_volume_run(on, amount));
            plan.effects.push_back(
                [&kept, on, amount] { kept[on].volume += amount; });
            break;
          case 5:
          case 6:
            plan.commands.push_back(subtract_volume_run(on, amount));
            plan.effects.push_back(
                [&kept, on, amount] { kept[on].volume -= amount; });
            break;
          case 7:
          case 8: {
            const std::uint32_t number =
                kChangedFrom + static_cast<std::uint32_t>(c) * kRecordsPerCopy +
                random() % 5;
            const std::string name = "Changed " + tag;
            plan.commands.push_back(change_run(number, name, amount));
            plan.effects.push_back([&kept, number, name, amount] {
              kept[number].name = name + " ";
              kept[number].price = amount;
            });
            break;
          }
          default: {
            const std::uint32_t number = next_deleted++;
            plan.commands.push_back(delete_run(number));
            plan.effects.push_back([&kept, number] { kept.erase(number); });
            break;
          }
        }
      }
      // A list among the changes, which must never see one half done.
      plan.commands.insert(plan.commands.begin() + random() % kCommandsPerCopy,
                           list_run());
    }

    // A change lost, or one told falsely; the first few are shown.
    auto lost = [&losses](const std::string& why) {
      if (++losses <= 10) ADD_FAILURE() << why;
    };
    auto told_falsely = [&false_reports](const std::string& why) {
      if (++false_reports <= 10) ADD_FAILURE() << why;
    };
    std::vector<run_result> results;
    {
      std::optional<lock_file_remover> remover;
      std::vector<std::unique_ptr<running_program>> copies;
      if (removal_period.count() > 0) remover.emplace(removal_period);
      for (const copy_plan& plan : plans) {
        std::string input;
        for (const command_run& command : plan.commands) {
          input += command.input;
        }
        input += "0\n";
        copies.push_back(std::make_unique<running_program>(input));
      }
      for (auto& copy : copies) results.push_back(copy->finish());
      if (remover) lock_file_removals += remover->removals();
    }
    for (std::size_t c = 0; c < results.size(); ++c) {
      SCOPED_TRACE("copy " + std::to_string(c));
      const run_result& result = results[c];
      EXPECT_EQ(result.exit_status, 0);
      const std::vector<std::string> pieces =
          between_menus(as_compared(result.output));
      const copy_plan& plan = plans[c];
      ASSERT_EQ(pieces.size(), plan.commands.size()) << result.output;
      std::size_t effect = 0;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const command_run& command = plan.commands[i];
        const bool done = is_done(command, pieces[i]);
        if (!is_list(command)) {
          if (done) plan.effects[effect]();
          ++effect;
        }
        ++commands_run;
        if (done) {
          ++reported_done;
        } else if (pieces[i] == command.in_use) {
          ++reported_not_done;
        } else {
          told_falsely(command.name + " said: " + pieces[i]);
        }
      }
    }

    // data.txt: every change reported done is in it and no other, so each
    // record that is not is a loss. Numbers rise through the file, each
    // once: the records kept in their order, then those added, in the
    // order in which they were numbered.
    std::map<std::uint32_t, stored_record> found;
    std::multiset<std::string> found_added;
    std::uint32_t previous = 0;
    for (stored_record& r : data_file_records()) {
      if (r.number <= previous) {
        lost("number " + std::to_string(r.number) + " stands after " +
             std::to_string(previous));
      }
      previous = r.number;
      if (r.number > kRecords) {
        found_added.insert(r.name);
      } else {
        found.emplace(r.number, std::move(r));
      }
    }
    for (const auto& [number, r] : kept) {
      const auto it = found.find(number);
      if (it == found.end()) {
        lost("record " + std::to_string(number) + " is missing");
      } else if (it->second != r) {
        lost("record " + std::to_string(number) + " has other fields");
      }
    }
    for (const auto& [number, r] : found) {
      if (!kept.contains(number)) {
        told_falsely("record " + std::to_string(number) +
                     " was deleted, or so it was said");
      }
    }
    for (const std::string& name : added) {
      if (found_added.count(name) == 0) lost("[" + name + "] was added");
      if (found_added.count(name) > 1) lost("[" + name + "] stands twice");
    }
    for (const std::string& name : found_added) {
      if (!added.contains(name)) {
        told_falsely("[" + name + "] was not added, or so it was said");
      }
    }
  }

  std::cout << run << " runs of " << kCopies << " copies at once over "
            << kRecords << " records, "
            << std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " s: " << commands_run
            << " commands, each report checked: " << reported_done
            << " reported done, " << reported_not_done << " reported not done; "
            << losses << " losses, " << false_reports << " false reports";
  if (removal_period.count() > 0) {
    std::cout << "; data.txt.lock removed " << lock_file_removals << " times";
  }
  std::cout << "\n";
  RecordProperty("runs", run);
  RecordProperty("commands", commands_run);
  RecordProperty("reported_done", reported_done);
  RecordProperty("reported_not_done", reported_not_done);
  RecordProperty("losses", losses);
  RecordProperty("false_reports", false_reports);
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(false_reports, 0);
}

// ---------------------------------------------------------------------------
// A store locked by another copy.

const std::string kStore =
    records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                  written_words(2, false, 120, 300, "Motor oil "),
                  written_words(3, true, 60, 50, "Kerosene ")});

const stored_record kRecord1{1, true, 45, 1000, "Diesel fuel "};
const stored_record kRecord3{3, true, 60, 50, "Kerosene "};

// Each command once on kStore, and what the store is once all are done, in
// whatever order.
std::vector<command_run> every_command() {
  return {list_run(),    add_run("Petrol", 50), change_run(1, "Biodiesel", 46),
          delete_run(2), add_volume_run(3, 7),  subtract_volume_run(3, 2)};
}

const std::vector<stored_record> kAllDone = {
    {1, true, 46, 1000, "Biodiesel "},
    {3, true, 60, 55, "Kerosene "},
    {4, true, 50, 0, "Petrol "},
};

// What a command writes before it needs the store: its whole dialogue.
std::string dialogue_of(const command_run& command) {
  if (is_list(command)) return std::string(kMenu);
  const std::size_t end = command.in_use.find(kDataInUse);
  return cat(kMenu, command.in_use.substr(0, end));
}

TEST(store_lock, a_store_locked_for_the_whole_wait_is_left_alone) {
  // One folder stays locked for longer than the wait; in another the lock
  // is let go once its copies have asked their dialogues. The copies of
  // both run at once.
  test_folder busy;
  write_file("data.txt", kStore);
  lock_held_by_test busy_lock(busy.path() + "/" + kLockFile);
  const std::vector<command_run> commands = every_command();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<running_program>> waiting;
  for (const command_run& command : commands) {
    waiting.push_back(std::make_unique<running_program>(command.input + "0\n"));
  }
  test_folder freed;
  write_file("data.txt", kStore);
  auto freed_lock = std::make_unique<lock_held_by_test>(kLockFile);
  std::vector<std::unique_ptr<running_program>> let_in;
  for (const command_run& command : commands) {
    let_in.push_back(std::make_unique<running_program>(command.input + "0\n"));
  }

  // The dialogues are all asked before the lock is waited for.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].name);
    EXPECT_TRUE(
        waiting[i]->wait_for_output(dialogue_of(commands[i]), kHangBound));
    EXPECT_EQ(as_compared(waiting[i]->output_so_far()),
              dialogue_of(commands[i]));
  }
  // Until the lock is let go, the copies in the other folder wait too: a
  // while after their dialogues, none has gone on.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].name + " let in");
    EXPECT_TRUE(
        let_in[i]->wait_for_output(dialogue_of(commands[i]), kHangBound));
  }
  std::this_thread::sleep_for(500ms);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].name + " let in");
    EXPECT_EQ(as_compared(let_in[i]->output_so_far()),
              dialogue_of(commands[i]));
  }
  freed_lock.reset();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].name + " let in");
    const run_result result = let_in[i]->finish();
    const std::vector<std::string> pieces =
        between_menus(as_compared(result.output));
    ASSERT_EQ(pieces.size(), 1u) << result.output;
    EXPECT_TRUE(is_done(commands[i], pieces[0])) << pieces[0];
  }
  EXPECT_EQ(data_file_records(), kAllDone);

  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].name + " kept out");
    const run_result result = waiting[i]->finish();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Refused no earlier than the wait allows, and not kept waiting.
    EXPECT_GE(waited, kLockWait);
    EXPECT_LT(waited, kLockWait + kHangBound);
    EXPECT_EQ(as_compared(result.output),
              cat(kMenu, commands[i].in_use, kMenu));
  }
  busy_lock.release();
  EXPECT_EQ(read_file(busy.path() + "/data.txt"), kStore);
  EXPECT_FALSE(file_exists(busy.path() + "/temp.txt"));
}

TEST(store_lock, a_dialogue_left_open_locks_nothing) {
  test_folder folder;
  write_file("data.txt", kStore);
  run_options open_input;
  open_input.input_stays_open = true;
  // One operator stops at the price of a new record, another at the new
  // name of record 1.
  running_program adding("1\n1\nPetrol\n", open_input);
  running_program changing("3\n1\n", open_input);
  ASSERT_TRUE(adding.wait_for_output(kPricePrompt, kHangBound));
  ASSERT_TRUE(changing.wait_for_output(kNewNamePrompt, kHangBound));

  // Meanwhile the others go on, without waiting for them: a copy that
  // waited for a lock that the open dialogues held would be refused at the
  // end of its wait, since they hold it until they are answered.
  const command_run others[] = {delete_run(2), add_volume_run(3, 7),
                                subtract_volume_run(3, 2), list_run()};
  for (const command_run& command : others) {
    SCOPED_TRACE(command.name);
    const run_result result = run_program(command.input + "0\n");
    const std::vector<std::string> pieces =
        between_menus(as_compared(result.output));
    ASSERT_EQ(pieces.size(), 1u) << result.output;
    EXPECT_TRUE(is_done(command, pieces[0])) << pieces[0];
  }

  adding.type("50\n0\n");
  changing.type("Biodiesel\n46\n0\n");
  EXPECT_EQ(as_compared(adding.finish().output),
            cat(kMenu, add_run("Petrol", 50).done, kMenu));
  EXPECT_EQ(as_compared(changing.finish().output),
            cat(kMenu, change_run(1, "Biodiesel", 46).done, kMenu));
  EXPECT_EQ(data_file_records(), kAllDone);
}

// ---------------------------------------------------------------------------
// The lock file.

TEST(lock_file, is_made_by_a_change_and_never_by_the_list) {
  test_folder folder;
  write_file("data.txt", kStore);
  const mode_t previous = umask(027);
  const run_result listed = run_program("2\n0\n");
  EXPECT_FALSE(file_exists(kLockFile)) << "made by the list";
  const run_result added = run_program(add_run("Petrol", 50).input + "0\n");
  umask(previous);
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(as_compared(added.output),
            cat(kMenu, add_run("Petrol", 50).done, kMenu));
  EXPECT_EQ(read_file(kLockFile), "");
  struct stat info {};
  ASSERT_EQ(lstat(kLockFile, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  if (!tested_program().is_windows_build) {
    // Readable and writable for all, as the umask allows.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
  }
  // A pass leaves it as it was, empty.
  const run_result passed = run_program(delete_run(2).input + "0\n");
  EXPECT_EQ(as_compared(passed.output), cat(kMenu, delete_run(2).done, kMenu));
  EXPECT_EQ(read_file(kLockFile), "");
}

TEST(lock_file, another_users_lock_file_locks_as_well) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "needs a second POSIX user, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  if (!unprivileged_user()) {
    GTEST_SKIP() << "needs a root that can run the program as \"nobody\"";
  }
  test_folder folder;
  write_file("data.txt", kStore);
  ASSERT_EQ(chmod("data.txt", 0666), 0);
  // Root's, and only readable for the user that runs the program.
  write_file(kLockFile, "");
  ASSERT_EQ(chmod(kLockFile, 0444), 0);
  run_options as_other_user;
  as_other_user.as_unprivileged_user = true;
  for (const command_run& command :
       {add_run("Petrol", 50), add_volume_run(3, 7)}) {
    SCOPED_TRACE(command.name);
    lock_held_by_test lock(kLockFile);
    running_program program(command.input + "0\n", as_other_user);
    // It waits for the lock: a while after its dialogue it has not gone on.
    EXPECT_TRUE(program.wait_for_output(dialogue_of(command), kHangBound));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(program.output_so_far(), dialogue_of(command));
    lock.release();
    const run_result result = program.finish();
    EXPECT_EQ(result.output, cat(kMenu, command.done, kMenu));
  }
  struct stat info {};
  ASSERT_EQ(stat(kLockFile, &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// ---------------------------------------------------------------------------
// A lock file that cannot be used: a change never runs without the lock.

// The list of kStore.
constexpr char kStoreListed[] =
    "POL \xB9"
    "1.\tDiesel fuel \tFuel.\tPrice: 45.\tVolume: 1000\n"
    "POL \xB9"
    "2.\tMotor oil \tLubricant.\tPrice: 120.\tVolume: 300\n"
    "POL \xB9"
    "3.\tKerosene \tFuel.\tPrice: 60.\tVolume: 50\n";

// Left over from an earlier pass: a change that cannot hold the lock must
// not touch it.
const std::string kStaleTemp =
    record_text(written_words(9, true, 1, 1, "Stale "));

// The longest any one command may take here before it counts as hanging.
constexpr unsigned kHangingAfterSeconds =
    static_cast<unsigned>(kHangBound.count());

// What `command` (a change) says when it stops for `reason`, between its
// menus: its dialogue, the reason, what was not done, the pause.
std::string refused_for(const command_run& command, std::string_view reason) {
  std::string refused = command.in_use;
  refused.replace(refused.find(kDataInUse), kDataInUse.size(), reason);
  return refused;
}

// The changes of every_command(), without the list.
std::vector<command_run> every_change() {
  std::vector<command_run> changes = every_command();
  changes.erase(changes.begin());
  return changes;
}

// What stands in the place of data.txt.lock.
struct unusable_lock {
  const char* name;
  void (*plant)();
  // Whether it is still there as planted, and nothing was made through it.
  bool (*still_there)();
  // Run the program as "nobody", for whom the lock file is another user's.
  bool as_other_user = false;
  // Put back whatever plant() did to the test's folder itself.
  void (*clear)() = [] {};
};

// Every change refuses, says why, and touches nothing, a stale temp.txt
// included; the list lists as ever.
void expect_every_change_refused(const unusable_lock& lock) {
  for (const command_run& command : every_command()) {
    SCOPED_TRACE(std::string(lock.name) + ", " + command.name);
    test_folder folder;
    write_file("data.txt", kStore);
    write_file("temp.txt", kStaleTemp);
    if (lock.as_other_user) {
      ASSERT_EQ(chmod("data.txt", 0666), 0);
    }
    lock.plant();
    run_options options;
    options.as_unprivileged_user = lock.as_other_user;
    options.time_limit_seconds = kHangingAfterSeconds;

    const run_result result = run_program(command.input + "0\n", options);
    lock.clear();

    const std::vector<std::string> pieces =
        between_menus(as_compared(result.output));
    ASSERT_EQ(pieces.size(), 1u) << result.output;
    EXPECT_EQ(pieces[0], is_list(command)
                             ? cat(kStoreListed, kPause)
                             : refused_for(command, kLockUnusable));
    EXPECT_EQ(read_file("data.txt"), kStore);
    EXPECT_EQ(read_file("temp.txt"), kStaleTemp);
    EXPECT_TRUE(lock.still_there());
  }
}

const unusable_lock kLockFolder = {
    "folder", [] { ASSERT_EQ(mkdir(kLockFile, 0777), 0); },
    [] {
      return std::filesystem::is_directory(kLockFile) &&
             std::filesystem::is_empty(kLockFile);
    }};

TEST(lock_file, a_folder_in_its_place_refuses_every_change) {
  expect_every_change_refused(kLockFolder);
}

TEST(lock_file, a_link_in_its_place_refuses_every_change_and_is_not_followed) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "wine opens a POSIX symbolic link as the file it names, "
                    "not as a reparse point (the Windows platform test of "
                    "links is skipped there too)";
  }
  // A link planted in a shared folder: nothing is made or locked through it.
  expect_every_change_refused(
      {"link to a missing file",
       [] { ASSERT_EQ(symlink("target", kLockFile), 0); },
       [] {
         std::error_code error;
         return std::filesystem::is_symlink(kLockFile, error) &&
                !file_exists("target");
       }});
  expect_every_change_refused({"link to a file",
                               [] {
                                 write_file("target", "kept\n");
                                 ASSERT_EQ(symlink("target", kLockFile), 0);
                               },
                               [] {
                                 std::error_code error;
                                 return std::filesystem::is_symlink(kLockFile,
                                                                    error) &&
                                        read_file("target") == "kept\n";
                               }});
}

TEST(lock_file, a_fifo_in_its_place_refuses_every_change) {
  expect_every_change_refused(
      {"FIFO", [] { ASSERT_EQ(mkfifo(kLockFile, 0666), 0); },
       [] { return std::filesystem::is_fifo(kLockFile); }});
}

TEST(lock_file,
     another_users_file_that_may_not_be_opened_refuses_every_change) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "needs a second POSIX user, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  if (!unprivileged_user()) {
    GTEST_SKIP() << "needs a root that can run the program as \"nobody\"";
  }
  // Root's, and for root alone.
  expect_every_change_refused({"another user's 0600 file",
                               [] {
                                 write_file(kLockFile, "");
                                 ASSERT_EQ(chmod(kLockFile, 0600), 0);
                               },
                               [] {
                                 struct stat info {};
                                 return stat(kLockFile, &info) == 0 &&
                                        info.st_uid == 0 &&
                                        (info.st_mode & 0777) == 0600 &&
                                        info.st_size == 0;
                               },
                               true});
}

TEST(lock_file, a_folder_the_user_may_not_write_refuses_every_change) {
  if (tested_program().is_windows_build && geteuid() == 0) {
    GTEST_SKIP() << "root may write any folder, and wine runs a Windows "
                    "program only for the user who owns its prefix";
  }
  const bool as_other_user = geteuid() == 0;
  if (as_other_user && !unprivileged_user()) {
    GTEST_SKIP() << "root may write any folder, and this root cannot run "
                    "the program as \"nobody\"";
  }
  // No lock file, and none can be made: readable and searchable for all,
  // writable for its owner only, who is not the user that runs the
  // program; or for nobody, when the test is not root.
  static bool other_user;
  other_user = as_other_user;
  expect_every_change_refused(
      {"folder that may not be written",
       [] { ASSERT_EQ(chmod(".", other_user ? 0755 : 0555), 0); },
       [] { return !file_exists(kLockFile); }, as_other_user,
       [] { ASSERT_EQ(chmod(".", 0777), 0); }});
}

// What a change says first: a data.txt that the user may not write is
// refused before the lock is asked for; a lock file that cannot be used,
// before anything that needs data.txt read.
TEST(lock_file, an_unusable_one_is_told_after_a_read_only_data_file_only) {
  const std::string damaged =
      records_text({written_words(1, true, 45, 1000, "Diesel fuel "),
                    {"2", "0", "12x", "300", "Motor oil "}});
  const std::vector<command_run> unknown_record = {
      change_run(9, "Biodiesel", 46), delete_run(9), add_volume_run(9, 7),
      subtract_volume_run(9, 2)};
  const struct {
    const char* name;
    std::optional<std::string> data;  // nothing: no data.txt
    bool read_only;
    std::vector<command_run> commands;
    std::string_view reason;
  } cases[] = {
      {"read_only", kStore, true, every_change(), kDataReadOnly},
      {"read_only_and_damaged", damaged, true, every_change(), kDataReadOnly},
      {"damaged", damaged, false, every_change(), kLockUnusable},
      {"no_such_record", kStore, false, unknown_record, kLockUnusable},
      {"no_data_file", std::nullopt, false, every_change(), kLockUnusable},
  };
  for (const auto& c : cases) {
    for (const command_run& command : c.commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + command.name);
      test_folder folder;
      if (c.data) write_file("data.txt", *c.data);
      if (c.read_only) {
        ASSERT_EQ(chmod("data.txt", 0444), 0);
      }
      kLockFolder.plant();
      run_options options;
      options.time_limit_seconds = kHangingAfterSeconds;

      const run_result result = run_program(command.input + "0\n", options);

      EXPECT_EQ(as_compared(result.output),
                cat(kMenu, refused_for(command, c.reason), kMenu));
      EXPECT_EQ(read_file("data.txt"), c.data);
      EXPECT_FALSE(file_exists("temp.txt"));
    }
  }
}

// The identity of the file `name` names, device and inode, or nothing when
// it names none.
std::optional<std::pair<dev_t, ino_t>> identity_of(const char* name) {
  struct stat info {};
  if (stat(name, &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// The milliseconds of `duration`, for messages.
long long milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration)
      .count();
}

// data.txt.lock made another name of data.txt: the lock on the lock file
// and the lock on data.txt itself would be one file's, taken through two
// opens, so that a change could never hold both. It is told at once, not
// after the whole wait for a holder that does not exist.
TEST(lock_file, another_name_of_the_data_file_refuses_every_change_at_once) {
  run_options options;
  options.time_limit_seconds = kHangingAfterSeconds;
  for (const command_run& command : every_change()) {
    SCOPED_TRACE(command.name);
    test_folder folder;
    write_file("data.txt", kStore);
    ASSERT_EQ(link("data.txt", kLockFile), 0);

    running_program program(command.input + "0\n", options);
    ASSERT_TRUE(program.wait_for_output(dialogue_of(command), kHangBound));
    const auto asked = std::chrono::steady_clock::now();
    // Its answer to the menu that follows ends it.
    const run_result result = program.finish();
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(as_compared(result.output),
              cat(kMenu, refused_for(command, kLockUnusable), kMenu));
    // Well within the wait it would take for a lock that is held.
    EXPECT_LT(took, kLockWait / 2)
        << "ended " << milliseconds(took) << " ms after the dialogue";
    std::cout << command.name << ": ended " << milliseconds(took)
              << " ms after the dialogue\n";
    EXPECT_EQ(read_file("data.txt"), kStore);
    EXPECT_EQ(identity_of(kLockFile), identity_of("data.txt"));
    EXPECT_FALSE(file_exists("temp.txt"));
  }
}

// ---------------------------------------------------------------------------
// The lock as other copies hold it.

TEST(store_lock, a_read_only_data_file_is_refused_at_once_while_it_is_locked) {
  test_folder folder;
  write_file("data.txt", kStore);
  ASSERT_EQ(chmod("data.txt", 0444), 0);
  // Held by another copy from before the changes start until they have all
  // ended: none of them waits for it.
  lock_held_by_test lock(kLockFile);
  const std::vector<command_run> changes = every_change();
  run_options options;
  options.time_limit_seconds = kHangingAfterSeconds;
  std::vector<std::unique_ptr<running_program>> running;
  for (const command_run& command : changes) {
    running.push_back(
        std::make_unique<running_program>(command.input + "0\n", options));
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].name);
    EXPECT_EQ(as_compared(running[i]->finish().output),
              cat(kMenu, refused_for(changes[i], kDataReadOnly), kMenu));
  }
  lock.release();
  EXPECT_EQ(read_file("data.txt"), kStore);
}

TEST(store_lock, a_lock_file_whose_name_goes_while_waited_for_is_waited_anew) {
  // Another copy holds the lock on data.txt.lock; the file is removed,
  // renamed or replaced, a third copy takes the lock on the new file of that
  // name, and then the first lets go of the old one. The copy that waits
  // must now wait for the new file's holder, not take the old file's lock.
  // A slow copy (under memcheck) can open the old file before the change
  // and try it only after the old holder let go, taking its lock at the
  // first try: it then finds the lock lost when it commits, and commits
  // nothing.
  const struct {
    const char* name;
    void (*change)();
  } cases[] = {
      {"removed", [] { ASSERT_EQ(unlink(kLockFile), 0); }},
      {"renamed", [] { ASSERT_EQ(rename(kLockFile, "data.txt.lock.old"), 0); }},
      {"replaced",
       [] {
         write_file("data.txt.lock.new", "");
         ASSERT_EQ(rename("data.txt.lock.new", kLockFile), 0);
       }},
  };
  const command_run command = add_volume_run(3, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_folder folder;
    write_file("data.txt", kStore);
    auto old_lock = std::make_unique<lock_held_by_test>(kLockFile);
    run_options options;
    options.time_limit_seconds = kHangingAfterSeconds;
    running_program waiting(command.input + "0\n", options);
    ASSERT_TRUE(waiting.wait_for_output(dialogue_of(command), kHangBound));

    c.change();
    auto new_lock = std::make_unique<lock_held_by_test>(kLockFile);
    old_lock.reset();
    // Holding the new file keeps it waiting, however long it is held; a
    // second is long enough for a copy that took the old lock to be done.
    std::this_thread::sleep_for(1s);
    const std::string so_far = as_compared(waiting.output_so_far());
    const bool refused = so_far != dialogue_of(command);
    if (refused) {
      EXPECT_EQ(read_file("data.txt"), kStore)
          << "it went on while the new lock file was locked";
    }
    new_lock.reset();

    EXPECT_EQ(as_compared(waiting.finish().output),
              cat(kMenu, refused ? command.in_use : command.done, kMenu));
    if (!refused) {
      EXPECT_EQ(data_file_records(),
                (std::vector<stored_record>{kRecord1,
                                            {2, false, 120, 300, "Motor oil "},
                                            {3, true, 60, 57, "Kerosene "}}));
    }
  }
}

// A list waits for the store's lock for kLockWait in all, whatever the lock
// files do meanwhile, as a change does. Here no data.txt.lock exists yet
// and a copy that lost it holds the lock on data.txt itself for most of the
// wait; then another copy makes the lock file and holds it, and the first
// lets go. The list is refused at the end of its one wait, not after a
// second wait for the new lock file.
TEST(store_lock, a_list_waits_no_longer_than_the_wait_in_all) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "on Windows the lock on data.txt itself holds nothing, "
                    "and a lock file held open cannot be replaced: the "
                    "list's second wait cannot come about";
  }
  // Far more than a list takes beyond its wait to start and to say so, even
  // under memcheck on a loaded machine, and far less than a second wait.
  constexpr auto kMargin = kLockWait / 2;
  test_folder folder;
  write_file("data.txt", kStore);
  auto data_file_lock = std::make_unique<lock_held_by_test>("data.txt");
  run_options options;
  options.time_limit_seconds = kHangingAfterSeconds;
  const auto started = std::chrono::steady_clock::now();
  running_program list(list_run().input + "0\n", options);
  // It asks for the lock once it has read its choice, right after the menu.
  ASSERT_TRUE(list.wait_for_output(kMenu, kHangBound));
  const auto asked = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(asked + kLockWait - 1s);
  lock_held_by_test new_lock(kLockFile);
  data_file_lock.reset();
  const run_result result = list.finish();
  const auto ended = std::chrono::steady_clock::now();

  EXPECT_EQ(as_compared(result.output), cat(kMenu, list_run().in_use, kMenu));
  EXPECT_GE(ended - started, kLockWait);
  EXPECT_LT(ended - asked, kLockWait + kMargin)
      << "refused " << milliseconds(ended - asked)
      << " ms after its menu, against a wait of " << milliseconds(kLockWait)
      << " ms";
  std::cout << "the list was refused " << milliseconds(ended - asked)
            << " ms after its menu\n";
  EXPECT_EQ(read_file("data.txt"), kStore);
}

// A list holds the lock only to fix what it shows: its records are those of
// the store when it began, and it keeps nobody waiting while it shows them.
TEST(store_lock, a_list_whose_terminal_is_not_read_keeps_no_change_out) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "wine's console on a pseudo-terminal may not take keys "
                    "beside other wine programs, and on Windows a list "
                    "holds data.txt open, which no pass may replace then";
  }
  // Far more than a terminal holds unread.
  constexpr std::uint32_t kRecords = 20000;
  constexpr std::uint32_t kVolume = 500;
  test_folder folder;
  write_file("data.txt", store_text(kRecords, kVolume));
  // As an earlier change left it.
  write_file(kLockFile, "");
  terminal_session list(terminal_options{{{"LC_ALL", "C"}}, false, true});
  ASSERT_TRUE(list.started());
  ASSERT_TRUE(list.wait_for("0 - exit", kHangBound)) << list.shown();
  list.type("2\r");
  ASSERT_TRUE(list.wait_for(kListLineStart, kHangBound)) << list.shown();
  // Not read from here on, its output stalls, as on a terminal stopped with
  // Ctrl-S; meanwhile a pass and an add are done.
  run_options options;
  options.time_limit_seconds = kHangingAfterSeconds;
  for (const command_run& change :
       {add_volume_run(1, 7), add_run("Petrol", 50)}) {
    SCOPED_TRACE(change.name);
    const run_result result = run_program(change.input + "0\n", options);
    EXPECT_EQ(as_compared(result.output), cat(kMenu, change.done, kMenu));
  }
  // The list shows the store as it stood when it began.
  ASSERT_TRUE(list.wait_for(kPausePrompt, kHangBound));
  const std::string& shown = list.shown();
  std::size_t lines = 0;
  for (std::size_t at = shown.find("\tVolume: "); at != std::string::npos;
       at = shown.find("\tVolume: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, kRecords);
  EXPECT_NE(
      shown.find(cat(kListLineStart,
                     "1.\tGrade 1 oil \tFuel.\tPrice: 1.\tVolume: 500\r\n")),
      std::string::npos);
  EXPECT_EQ(shown.find("Petrol"), std::string::npos);
  ASSERT_TRUE(list.wait_for_single_key_mode());
  list.type("x");
  ASSERT_TRUE(list.wait_for("0 - exit", kHangBound));
  list.type("0\r");
  EXPECT_TRUE(list.wait_for_end().has_value());

  std::vector<stored_record> expected = store_records(kRecords, kVolume);
  expected[0].volume += 7;
  expected.push_back({kRecords + 1, true, 50, 0, "Petrol "});
  EXPECT_TRUE(data_file_records() == expected);
}

// Whether the process `pid` has the file `path` open.
bool has_open(pid_t pid, const std::filesystem::path& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
      return true;
    }
  }
  return false;
}

// A list of a large store whose output is held up, so that it keeps
// data.txt open: on Windows no pass can replace data.txt then.
class held_up_list {
 public:
  static constexpr std::uint32_t kRecords =
      20000;  // far more than a pipe holds
  static constexpr std::uint32_t kVolume = 500;

  // In `folder`, with data.txt.lock as an earlier change left it, or none
  // made yet.
  held_up_list(const test_folder& folder, bool lock_file_made)
      : list_(start(lock_file_made)), data_file_(folder.path() + "/data.txt") {}

  // Waits until the list has data.txt open; its output is held from the
  // start.
  bool holds_the_data_file() const {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (has_open(list_->pid(), data_file_)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Lets the list go on to its end; checks that it listed the store as it
  // stood when it began.
  void finish() {
    list_->drain_output();
    const std::string output = as_compared(list_->finish().output);
    std::size_t lines = 0;
    for (std::size_t at = output.find("\tVolume: "); at != std::string::npos;
         at = output.find("\tVolume: ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, kRecords);
    EXPECT_NE(output.find(cat(kListLineStart,
                              "1.\tGrade 1 oil \tFuel.\tPrice: 1.\tVolume: "
                              "500\n")),
              std::string::npos);
  }

 private:
  static std::unique_ptr<running_program> start(bool lock_file_made) {
    write_file("data.txt", store_text(kRecords, kVolume));
    if (lock_file_made) write_file(kLockFile, "");
    run_options held;
    held.output_held = true;
    held.time_limit_seconds = kHangingAfterSeconds;
    return std::make_unique<running_program>("2\n0\n", held);
  }

  std::unique_ptr<running_program> list_;
  std::filesystem::path data_file_;
};

TEST(store_lock, a_pass_beside_a_list_held_up_is_done_once_the_list_ends) {
  for (const bool lock_file_made : {true, false}) {
    SCOPED_TRACE(lock_file_made ? "lock file made" : "no lock file yet");
    test_folder folder;
    held_up_list list(folder, lock_file_made);
    ASSERT_TRUE(list.holds_the_data_file());
    const command_run pass = add_volume_run(1, 7);
    run_options options;
    options.time_limit_seconds = kHangingAfterSeconds;
    running_program passing(pass.input + "0\n", options);
    // Well within the pass's wait.
    std::this_thread::sleep_for(1s);
    list.finish();
    EXPECT_EQ(as_compared(passing.finish().output),
              cat(kMenu, pass.done, kMenu));
    std::vector<stored_record> expected =
        store_records(held_up_list::kRecords, held_up_list::kVolume);
    expected[0].volume += 7;
    EXPECT_TRUE(data_file_records() == expected);
  }
}

TEST(store_lock, a_pass_beside_a_list_held_up_for_its_whole_wait_says_so) {
  if (!tested_program().is_windows_build) {
    GTEST_SKIP() << "a file open for reading is replaced all the same on "
                    "POSIX systems: no list keeps a pass waiting";
  }
  for (const bool lock_file_made : {true, false}) {
    SCOPED_TRACE(lock_file_made ? "lock file made" : "no lock file yet");
    test_folder folder;
    held_up_list list(folder, lock_file_made);
    ASSERT_TRUE(list.holds_the_data_file());
    const command_run pass = add_volume_run(1, 7);
    const std::string before = *read_file("data.txt");
    run_options options;
    options.time_limit_seconds = kHangingAfterSeconds;
    const auto start = std::chrono::steady_clock::now();
    const run_result result = run_program(pass.input + "0\n", options);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLockWait);
    EXPECT_EQ(as_compared(result.output), cat(kMenu, pass.in_use, kMenu));
    list.finish();
    EXPECT_EQ(read_file("data.txt"), before);
    EXPECT_FALSE(file_exists("temp.txt"));
  }
}

// How much longer than alone a change may take while lists run around it.
constexpr int kSlowdownAllowed = 20;
constexpr auto kLeastBound = std::chrono::seconds(1);
constexpr int kListers = 3;
constexpr std::uint32_t kListedVolume = 1000;

// Runs `change` to its end, checks that it was done, and gives how long it
// took.
std::chrono::steady_clock::duration timed_change(const command_run& change) {
  run_options options;
  options.time_limit_seconds = kHangingAfterSeconds;
  const auto start = std::chrono::steady_clock::now();
  const run_result result = run_program(change.input + "0\n", options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(as_compared(result.output), cat(kMenu, change.done, kMenu));
  return took;
}

// In the current folder, three copies list a large store of `records`
// back to back, each as soon as its last list has ended, so that at every
// moment one of them lists: `change` is
// done all the same, and well within the wait for the lock it would
// otherwise run into. The bound is taken from the same change timed alone
// in the same run, so that a slow or loaded machine moves both alike.
void expect_lists_keep_no_change_out(const command_run& change,
                                     std::uint32_t records) {
  write_file("data.txt", store_text(records, kListedVolume));
  const auto alone = timed_change(change);

  run_options listing;
  listing.output_discarded = true;
  std::string lists;
  for (int k = 0; k < 10000; ++k) lists += "2\n";
  // One list alone, to know when the listers are all at it.
  const auto list_start = std::chrono::steady_clock::now();
  run_program("2\n0\n", listing);
  const auto one_list = std::chrono::steady_clock::now() - list_start;
  std::vector<std::unique_ptr<running_program>> listers;
  for (int k = 0; k < kListers; ++k) {
    listers.push_back(std::make_unique<running_program>(lists, listing));
  }
  std::this_thread::sleep_for(2 * one_list + 100ms);

  const auto among_lists = timed_change(change);
  const auto bound = std::max<std::chrono::steady_clock::duration>(
      kSlowdownAllowed * alone, kLeastBound);
  EXPECT_LT(among_lists, bound)
      << "alone it took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(alone).count()
      << " ms, among the lists "
      << std::chrono::duration_cast<std::chrono::milliseconds>(among_lists)
             .count()
      << " ms";
  for (auto& lister : listers) lister->kill_and_wait(SIGKILL);
}

// The store of the test above: 200,000 records, or 20,000 under memcheck,
// where each list takes many times as long (the lists still follow each
// other at once).
std::uint32_t listed_records() {
  return tested_program().under_memcheck ? 20000 : 200000;
}

TEST(store_lock, lists_in_a_loop_keep_no_add_out) {
  test_folder folder;
  const std::uint32_t records = listed_records();
  expect_lists_keep_no_change_out(add_run("Petrol", 50), records);
  std::vector<stored_record> expected = store_records(records, kListedVolume);
  expected.push_back({records + 1, true, 50, 0, "Petrol "});
  expected.push_back({records + 2, true, 50, 0, "Petrol "});
  EXPECT_TRUE(data_file_records() == expected);
}

TEST(store_lock, lists_in_a_loop_keep_no_pass_out) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "on Windows a file open for reading cannot be replaced: "
                    "lists that keep data.txt open at every moment keep "
                    "every pass out, which says so after its wait";
  }
  test_folder folder;
  const std::uint32_t records = listed_records();
  expect_lists_keep_no_change_out(add_volume_run(1, 7), records);
  std::vector<stored_record> expected = store_records(records, kListedVolume);
  expected[0].volume += 14;
  EXPECT_TRUE(data_file_records() == expected);
}

// ---------------------------------------------------------------------------
// A data.txt that is a link: the store it names is shared with another
// name, which a pass, moving a new file over the name, would part from it,
// so that each name had a store of its own from then on.

// The other name of the store: in a folder of its own, as when one store is
// shared by two folders.
constexpr char kOtherName[] = "other/data.txt";

struct linked_data_file {
  const char* name;
  // Makes data.txt a link to kOtherName, which holds kStore.
  void (*plant)();
  // Whether data.txt is still that link.
  bool (*still_linked)();
};

const linked_data_file kSymbolicLink = {
    "symbolic link", [] { ASSERT_EQ(symlink(kOtherName, "data.txt"), 0); },
    [] {
      std::error_code error;
      return std::filesystem::is_symlink("data.txt", error) &&
             std::filesystem::read_symlink("data.txt", error) == kOtherName;
    }};

const linked_data_file kHardLink = {
    "hard link", [] { ASSERT_EQ(link(kOtherName, "data.txt"), 0); },
    [] {
      struct stat info {};
      return lstat("data.txt", &info) == 0 && S_ISREG(info.st_mode) &&
             info.st_nlink == 2 &&
             identity_of("data.txt") == identity_of(kOtherName);
    }};

// Every change is refused before it writes anything, saying why (`reason`
// for a read-only store, else that data.txt is a link); the list lists the
// store; both names still stand for the one file, whose bytes are as they
// were. With `read_only`, the file is made read-only first.
void expect_linked_store_kept_whole(const linked_data_file& linked,
                                    bool read_only) {
  for (const command_run& command : every_command()) {
    SCOPED_TRACE(std::string(linked.name) + (read_only ? ", read-only" : "") +
                 ", " + command.name);
    test_folder folder;
    ASSERT_EQ(mkdir("other", 0777), 0);
    write_file(kOtherName, kStore);
    linked.plant();
    if (read_only) {
      ASSERT_EQ(chmod(kOtherName, 0444), 0);
    }
    run_options options;
    options.time_limit_seconds = kHangingAfterSeconds;

    const run_result result = run_program(command.input + "0\n", options);

    const std::vector<std::string> pieces =
        between_menus(as_compared(result.output));
    ASSERT_EQ(pieces.size(), 1u) << result.output;
    EXPECT_EQ(pieces[0], is_list(command)
                             ? cat(kStoreListed, kPause)
                             : refused_for(command, read_only ? kDataReadOnly
                                                              : kDataIsLink));
    EXPECT_TRUE(linked.still_linked());
    EXPECT_EQ(read_file(kOtherName), kStore);
    EXPECT_FALSE(file_exists("temp.txt"));
    EXPECT_FALSE(file_exists("other/temp.txt"));
  }
}

TEST(linked_data_file, a_symbolic_link_is_listed_and_never_changed) {
  if (tested_program().is_windows_build) {
    GTEST_SKIP() << "wine opens a POSIX symbolic link as the file it names, "
                    "not as a reparse point";
  }
  expect_linked_store_kept_whole(kSymbolicLink, false);
}

TEST(linked_data_file, a_file_of_two_names_is_listed_and_never_changed) {
  expect_linked_store_kept_whole(kHardLink, false);
}

// The read-only check comes first, for a link as for any data.txt.
TEST(linked_data_file, a_read_only_one_is_told_as_read_only) {
  if (!tested_program().is_windows_build) {
    expect_linked_store_kept_whole(kSymbolicLink, true);
  }
  expect_linked_store_kept_whole(kHardLink, true);
}

}  // namespace
}  // namespace pol::testing
