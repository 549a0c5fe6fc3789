// data.txt written to in place at a random moment while a copy of the
// program changes a store of 50,000 records: a record appended as `>>`
// appends it, or the file overwritten with a same-size edit as an editor
// saves it, by another process (natively the test itself; for the Windows
// build under wine a second wine process, wine's cmd, so that the sharing
// of data.txt between the two Windows programs is wine's). Whatever the
// moment, no edit is undone and no number given twice, and every report is
// true of data.txt afterwards: a change said done holds the edit as well
// as its own effect, one refused because data.txt was edited left the
// edited data.txt alone.
//
// An edit that comes after the change committed, one written into a
// data.txt that a pass's move had already replaced, and (on Windows) one
// that the change kept out of the file it held are the edit's own: they are
// counted apart and not failed; so is a change that, on Windows, was
// refused as it found data.txt held open or half written by cmd.
//
// POL_STOCK_EDIT_TRIES sets how many edits must come while a change runs:
// 200, or 1 under memcheck.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_texts.h"
#include "support/run_program.h"
#include "support/store_changes.h"
#include "support/store_records.h"
#include "support/test_folder.h"
#include "support/time_bounds.h"

namespace pol::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRecords = 50000;
// The record an edit touches in place.
constexpr std::uint32_t kEditedRecord = 7;
constexpr char kHandRecordFile[] = "hand.txt";
constexpr char kEditedFile[] = "edited.txt";
constexpr unsigned kTimeLimitSeconds =
    static_cast<unsigned>(kHangBound.count());

// ---------------------------------------------------------------------------
// The edits.

// Where an edit's bytes went, as far as its writer can tell.
enum class edit_landing {
  in_store,        // in the file named data.txt when the write had ended
  maybe_replaced,  // the name stood for another file right after the write
  unknown,         // wine's cmd tells nothing
};

struct edit {
  const char* name;
  const char* mark;  // what shows the edit in data.txt
  // What the edit makes of the records.
  std::function<void(stored_records*)> apply;
  // Does the edit to the file named data.txt in the current folder, the
  // test's own process writing in place.
  std::function<edit_landing()> write_natively;
  // The same through wine's cmd: its command line, which reads a file that
  // each try makes (kHandRecordFile, kEditedFile).
  const char* cmd_line;
  // Whether cmd's edit writes a copy made before the change, so that one
  // written after the change takes the change out again. It empties
  // data.txt first and then writes it, so that a change may meanwhile read
  // a cut store.
  bool cmd_writes_a_copy;
};

stored_record hand_record() {
  return {kRecords + 1, true, 77, 4242, "Hand edit"};
}

// Whether the name data.txt stands for the open file `fd`.
bool names(int fd) {
  struct stat named {};
  struct stat open_file {};
  return stat("data.txt", &named) == 0 && fstat(fd, &open_file) == 0 &&
         named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

// Writes what `bytes_for` gives for the data.txt opened with `flags` (at
// its end with O_APPEND, else from its start), looking right before and
// right after the write that the name still stands for it. A data.txt
// replaced before the look is opened again, as `>>` or an editor would
// write to the file the name stands for then.
edit_landing write_in_place(int flags,
                            const std::function<std::string(int)>& bytes_for) {
  for (;;) {
    const int fd = open("data.txt", flags | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << "the edit cannot open data.txt";
      return edit_landing::in_store;
    }
    const std::string bytes = bytes_for(fd);
    if (!names(fd)) {
      close(fd);
      continue;
    }
    const ssize_t written = (flags & O_APPEND) != 0
                                ? write(fd, bytes.data(), bytes.size())
                                : pwrite(fd, bytes.data(), bytes.size(), 0);
    EXPECT_EQ(written, static_cast<ssize_t>(bytes.size()));
    const bool still_named = names(fd);
    close(fd);
    return still_named ? edit_landing::in_store : edit_landing::maybe_replaced;
  }
}

// The bytes of the open file `fd`, from its start.
std::string bytes_of(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n =
        pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The name of kEditedRecord as the edit leaves it, of the same length.
std::string edited_name() {
  return "Grade " + std::to_string(kEditedRecord) + " OIL ";
}

std::vector<edit> edits() {
  return {
      {"a record appended (>>)", "\nHand edit",
       [](stored_records* store) { store->push_back(hand_record()); },
       [] {
         return write_in_place(O_WRONLY | O_APPEND,
                               [](int) { return text_of(hand_record()); });
       },
       "type hand.txt >> data.txt", false},
      {"overwritten in place with one name changed, same size", "OIL",
       [](stored_records* store) {
         numbered(*store, kEditedRecord).name = edited_name();
       },
       [] {
         // As an editor saves: all it read, with its change, over the file.
         return write_in_place(O_RDWR, [](int fd) {
           std::string text = bytes_of(fd);
           const std::string was =
               "\n" + numbered_records(kEditedRecord).back().name + "\n";
           const std::size_t at = text.find(was);
           EXPECT_NE(at, std::string::npos);
           if (at != std::string::npos) {
             text.replace(at + 1, was.size() - 2, edited_name());
           }
           return text;
         });
       },
       "type edited.txt > data.txt", true},
  };
}

// The command that runs wine's cmd with `line`, through the runner that
// runs the program.
std::vector<std::string> cmd_command(const char* line) {
  std::vector<std::string> argv = tested_program().runner;
  argv.insert(argv.end(), {"cmd", "/c", line});
  return argv;
}

// ---------------------------------------------------------------------------
// The changes.

using change = store_change;

std::vector<change> passes() { return pass_changes(kDataEdited); }

// ---------------------------------------------------------------------------
// The tries.

int edits_asked() {
  return tries_asked("POL_STOCK_EDIT_TRIES",
                     tested_program().under_memcheck ? 1 : 200);
}

// The records as a change leaves them, from `store`.
stored_records after_change(const change& c, stored_records store) {
  if (c.rewrites) {
    for (stored_record& r : store) {
      if (r.name.empty() || r.name.back() != ' ') r.name += ' ';
    }
  }
  c.apply(&store);
  return store;
}

// Whether `output` is `c` refused because data.txt could not be read or
// written, or was damaged (at any line): so it is while another program
// holds it open to write, or has cut it to write it anew.
bool refused_as_unreadable(const change& c, const std::string& output) {
  for (const std::string_view reason : {kDataUnwritable, kDataUnreadable}) {
    if (output == after_menu(c.dialogue, cat(reason, c.not_done, kPause))) {
      return true;
    }
  }
  const std::string start = cat(kMenu, c.dialogue, kDamagedAtLine);
  const std::string end = cat(c.not_done, kPause, kMenu);
  if (output.size() <= start.size() + end.size() ||
      output.compare(0, start.size(), start) != 0 ||
      output.compare(output.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  const std::string line =
      output.substr(start.size(), output.size() - start.size() - end.size());
  return line.find_first_not_of("0123456789") == std::string::npos;
}

// The numbers that stand more than once among the records of `text`, in
// words.
std::string numbers_given_twice(const std::optional<std::string>& text) {
  std::vector<unsigned long> numbers;
  std::size_t at = 0;
  while (text && at < text->size()) {
    numbers.push_back(std::strtoul(text->c_str() + at, nullptr, 10));
    for (int line = 0; line < 3 && at < text->size(); ++line) {
      at = std::min(text->find('\n', at), text->size()) + 1;
    }
  }
  std::sort(numbers.begin(), numbers.end());
  std::string twice;
  for (std::size_t k = 1; k < numbers.size(); ++k) {
    if (numbers[k] == numbers[k - 1]) {
      twice += " " + std::to_string(numbers[k]);
    }
  }
  return twice.empty() ? " none" : twice;
}

struct tally {
  int runs = 0;
  int edits_during = 0;
  int done_with_edit = 0;
  int refused_as_edited = 0;
  int edit_after_change = 0;  // the edit's own staleness
  int edit_in_replaced = 0;   // written to a data.txt a move replaced
  int edit_kept_out = 0;      // Windows: the change held data.txt
  // Windows: refused, as cmd held data.txt open or had cut it.
  int refused_while_written = 0;
  int failures = 0;
};

// Runs `changes` in turn, each try with each edit in turn at a random
// moment of the change, until edits_asked() edits came while a change ran.
void edit_during_changes(const std::vector<change>& changes) {
  const bool through_wine = tested_program().is_windows_build;
  if (through_wine && tested_program().runner.empty()) {
    GTEST_SKIP() << "the Windows build runs without wine here, and the edit "
                    "is made through wine's cmd";
  }
  const stored_records before = numbered_records(kRecords);
  const std::string before_text = store_text(before);
  const std::vector<edit> all_edits = edits();
  run_options options;
  options.time_limit_seconds = kTimeLimitSeconds;

  // How long a change and an edit take here, so that the edits fall across
  // the change.
  std::chrono::steady_clock::duration span{};
  std::chrono::steady_clock::duration edit_span{};
  {
    test_folder folder;
    write_file("data.txt", before_text);
    const change& plain = changes.front();
    auto start = std::chrono::steady_clock::now();
    const run_result result = run_program(plain.input, options);
    span = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(as_compared(result.output), plain.done);
    if (through_wine) {
      write_file(kHandRecordFile, text_of(hand_record()));
      start = std::chrono::steady_clock::now();
      const command_result edited =
          run_command(cmd_command(all_edits[0].cmd_line));
      edit_span = std::chrono::steady_clock::now() - start;
      ASSERT_EQ(edited.exit_status, 0) << edited.errors;
    }
  }

  const int wanted = edits_asked();
  std::mt19937 random(20270104);
  tally counts;
  const auto fail = [&counts](const std::string& why) {
    if (++counts.failures <= 10) ADD_FAILURE() << why;
  };
  for (int trial = 0;
       counts.edits_during < wanted && counts.runs < 10 * wanted + 10;
       ++trial) {
    ++counts.runs;
    const change& c = changes[static_cast<std::size_t>(trial) % changes.size()];
    const edit& e = all_edits[static_cast<std::size_t>(trial / changes.size()) %
                              all_edits.size()];
    const std::string what =
        c.name + ", " + e.name + ", run " + std::to_string(trial);
    stored_records edited = before;
    e.apply(&edited);
    const std::string edited_text = store_text(edited);
    // What data.txt may hold afterwards.
    const std::string done_on_edited = store_text(after_change(c, edited));
    const std::string done_on_before = store_text(after_change(c, before));
    // The change first, then the edit on what it left.
    stored_records edited_after = after_change(c, before);
    e.apply(&edited_after);
    const std::string edit_after = store_text(edited_after);

    test_folder folder;
    write_file("data.txt", before_text);
    write_file(kHandRecordFile, text_of(hand_record()));
    write_file(kEditedFile, edited_text);
    // The file the change reads, to see afterwards what went into it.
    const int read_fd = open("data.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_fd, 0);
    const auto moment =
        std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t>(
            0, std::chrono::nanoseconds(span).count())(random));

    edit_landing landing = edit_landing::unknown;
    bool during = false;
    run_result result;
    if (!through_wine) {
      running_program program(c.input, options);
      std::this_thread::sleep_for(moment);
      landing = e.write_natively();
      during = still_running(program.pid());
      result = program.finish();
    } else {
      // cmd writes near its end: it is started so that its write falls at
      // the moment chosen, the program started later when that is earlier.
      const auto lead =
          std::chrono::duration_cast<std::chrono::nanoseconds>(edit_span);
      command_result edited_by_cmd;
      std::optional<running_program> program;
      if (moment < lead) {
        std::thread cmd(
            [&] { edited_by_cmd = run_command(cmd_command(e.cmd_line)); });
        std::this_thread::sleep_for(lead - moment);
        program.emplace(c.input, options);
        cmd.join();
      } else {
        program.emplace(c.input, options);
        std::this_thread::sleep_for(moment - lead);
        edited_by_cmd = run_command(cmd_command(e.cmd_line));
      }
      during = still_running(program->pid());
      result = program->finish();
    }
    if (during) ++counts.edits_during;

    struct stat named {};
    struct stat read_file_state {};
    const bool same_file = stat("data.txt", &named) == 0 &&
                           fstat(read_fd, &read_file_state) == 0 &&
                           named.st_ino == read_file_state.st_ino &&
                           named.st_dev == read_file_state.st_dev;
    const std::string in_read_file = as_compared(bytes_of(read_fd));
    close(read_fd);
    const std::optional<std::string> now =
        as_compared_file(read_file("data.txt"));
    const std::string output = as_compared(result.output);
    if (file_exists("temp.txt")) fail(what + ": temp.txt was left behind");
    // The edit's bytes went to the file read, which is no longer data.txt.
    const bool edit_in_read_file = !same_file && in_read_file == edited_text;
    if (output == c.done) {
      if (now == done_on_edited) {
        ++counts.done_with_edit;
      } else if (now == edit_after ||
                 (e.cmd_writes_a_copy && through_wine && now == edited_text)) {
        ++counts.edit_after_change;
      } else if (now == done_on_before && c.rewrites && edit_in_read_file &&
                 landing == edit_landing::maybe_replaced) {
        ++counts.edit_in_replaced;
      } else if (now == done_on_before && through_wine &&
                 (same_file || in_read_file == before_text)) {
        ++counts.edit_kept_out;
      } else {
        fail(what + ": said done, but data.txt holds neither the change " +
             "with the edit nor the edit made after it (" +
             std::to_string(now ? now->size() : 0) + " bytes; the edit " +
             (now && now->find(e.mark) != std::string::npos ? "kept"
                                                            : "undone") +
             ", numbers given twice:" + numbers_given_twice(now) + ")");
      }
    } else if (output == c.refused) {
      ++counts.refused_as_edited;
      if (now != edited_text || !same_file) {
        fail(what + ": refused as edited, but data.txt is not the edited one");
      }
    } else if (through_wine && refused_as_unreadable(c, output)) {
      ++counts.refused_while_written;
      if (now != edited_text || !same_file) {
        fail(what + ": refused, but data.txt is not the edited one");
      }
    } else if (through_wine && e.cmd_writes_a_copy &&
               output == after_menu(c.dialogue,
                                    cat(kDataReplaced, c.not_done, kPause))) {
      // cmd's copy, made in the moment between the pass's close of data.txt
      // and its move, was seen by the move as another file: the report is
      // true as long as data.txt is cmd's.
      ++counts.refused_while_written;
      if (now != edited_text) {
        fail(what +
             ": refused as replaced, but data.txt is not the edited "
             "one");
      }
    } else {
      fail(what + ": said neither done nor refused as edited: " + output);
    }
  }

  std::cout
      << counts.runs << " runs, " << counts.edits_during
      << " edits during a change: " << counts.done_with_edit
      << " done with the edit kept, " << counts.refused_as_edited
      << " refused as edited; the edit's own: " << counts.edit_after_change
      << " after the change, " << counts.edit_in_replaced
      << " into a replaced data.txt, " << counts.edit_kept_out << " kept out, "
      << counts.refused_while_written << " refused while cmd wrote data.txt; "
      << counts.failures << " failures; a change alone takes "
      << std::chrono::duration_cast<std::chrono::milliseconds>(span).count()
      << " ms\n";
  EXPECT_GE(counts.edits_during, wanted)
      << "the edits came after the changes had ended";
  EXPECT_EQ(counts.failures, 0);
}

TEST(data_file_edited_in_place, during_adds_no_number_is_given_twice) {
  edit_during_changes({add_change(kDataEdited)});
}

TEST(data_file_edited_in_place, during_passes_no_edit_is_undone) {
  edit_during_changes(passes());
}

}  // namespace
}  // namespace pol::testing
