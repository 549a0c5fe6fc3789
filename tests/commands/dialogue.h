// Test support for the stock commands: one command run in-process over a
// console that reads given bytes and catches what is written, in a fresh
// current folder holding the given data.txt and temp.txt. A case states the
// whole dialogue and both files before and after, byte for byte.
#ifndef POL_STOCK_TESTS_COMMANDS_DIALOGUE_H_
#define POL_STOCK_TESTS_COMMANDS_DIALOGUE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "commands/stock_commands.h"
#include "console/console.h"
#include "support/program_texts.h"
#include "support/test_folder.h"

namespace pol::testing {

// The command run, as the menu starts it. The four record commands begin
// with the record number prompt.
enum class command {
  add,              // menu choice 1
  list,             // menu choice 2
  change,           // menu choice 3
  remove,           // menu choice 4
  add_volume,       // menu choice 5
  subtract_volume,  // menu choice 6
};

// A folder standing where a file is expected.
enum class folder_in_place {
  none,
  of_data_file,  // data.txt is a folder
  of_temp_file,  // temp.txt is a folder
};

// A file's bytes; nothing when there is no such file.
using file_bytes = std::optional<std::string>;

struct dialogue_case {
  const char* name;
  command run;
  std::string_view input;
  file_bytes data_before;
  std::string output;
  file_bytes data_after;
  // temp.txt before and after the command.
  file_bytes temp_before = std::nullopt;
  file_bytes temp_after = std::nullopt;
  folder_in_place folder = folder_in_place::none;
  // Whether the command met the end of the input.
  bool ends_input = false;
  // How the console's output shows the numero sign and names.
  display_form form = {};
};

// Failure messages name the case.
inline void PrintTo(const dialogue_case& c, std::ostream* os) { *os << c.name; }

inline std::string dialogue_name(
    const ::testing::TestParamInfo<dialogue_case>& info) {
  return info.param.name;
}

// Runs a record command as the menu does: the record number prompt first.
template <void (stock_commands::*record_command)(std::uint32_t)>
void run_on_asked_record(stock_commands& commands) {
  if (const auto number = commands.ask_record_number()) {
    (commands.*record_command)(*number);
  }
}

inline void run_command(stock_commands& commands, command which) {
  switch (which) {
    case command::add:
      commands.add_command();
      break;
    case command::list:
      commands.list_command();
      break;
    case command::change:
      run_on_asked_record<&stock_commands::change_command>(commands);
      break;
    case command::remove:
      run_on_asked_record<&stock_commands::delete_command>(commands);
      break;
    case command::add_volume:
      run_on_asked_record<&stock_commands::add_volume_command>(commands);
      break;
    case command::subtract_volume:
      run_on_asked_record<&stock_commands::subtract_volume_command>(commands);
      break;
  }
}

// Runs each case in its own fresh current folder.
class dialogue_test : public in_test_folder,
                      public ::testing::WithParamInterface<dialogue_case> {
 protected:
  void check_dialogue() {
    const dialogue_case& c = GetParam();
    namespace fs = std::filesystem;
    if (c.folder == folder_in_place::of_data_file) {
      ASSERT_TRUE(fs::create_directory("data.txt"));
    }
    if (c.folder == folder_in_place::of_temp_file) {
      ASSERT_TRUE(fs::create_directory("temp.txt"));
    }
    if (c.data_before) write_file("data.txt", *c.data_before);
    if (c.temp_before) write_file("temp.txt", *c.temp_before);

    std::istringstream in{std::string(c.input)};
    std::ostringstream out;
    console con(in, out, false, false, c.form);
    stock_commands commands(con);
    run_command(commands, c.run);

    EXPECT_EQ(out.str(), c.output);
    EXPECT_EQ(con.ended(), c.ends_input);
    if (c.folder == folder_in_place::of_data_file) {
      EXPECT_TRUE(fs::is_directory("data.txt"));
    } else {
      EXPECT_EQ(read_file("data.txt"), c.data_after) << "data.txt";
      EXPECT_EQ(file_exists("data.txt"), c.data_after.has_value());
    }
    if (c.folder == folder_in_place::of_temp_file) {
      EXPECT_TRUE(fs::is_directory("temp.txt"));
    } else {
      EXPECT_EQ(read_file("temp.txt"), c.temp_after) << "temp.txt";
      EXPECT_EQ(file_exists("temp.txt"), c.temp_after.has_value());
    }
  }
};

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_COMMANDS_DIALOGUE_H_
