// The Windows file operations: bytes go to and from files untranslated (CR
// LF, byte 0x1A), reads at an offset keep the position, a replace moves over
// an existing file in one step or changes nothing, and "this very file"
// tells a file from another one, as its identity does, whatever its names;
// a file with a second name and a link are told as such; only a file on a
// disk opens for reading or appending, an append creates only a new file,
// and the read-only attribute makes a file read-only.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"

namespace pol::platform {
namespace {

namespace fs = std::filesystem;

// Runs each test in a new folder of its own under the temporary folder.
class files_test : public ::testing::Test {
 protected:
  files_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("pol-stock-files-") + info->name());
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  ~files_test() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void put(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string bytes_of(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path folder_;
  fs::path previous_;
};

// Everything `f` holds from its position on.
std::string read_rest(file& f) {
  std::string bytes;
  char buffer[7];  // small, so that reads end in the middle of the bytes
  std::size_t got = 0;
  while (f.read(buffer, sizeof buffer, &got) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

TEST_F(files_test, text_files_end_their_lines_with_cr_lf) {
  EXPECT_EQ(text_line_break(), "\r\n");
}

TEST_F(files_test, bytes_are_read_and_written_untranslated) {
  // Plain bytes that a text mode would change (CR LF, a lone LF, the mark
  // 0x1A, a last CR), not a record: files know nothing of records.
  const std::string bytes = "1 1 45 1000\r\nFuel\x1A mix\n<br/>\r\n\x1A\r";
  {
    file f;
    ASSERT_EQ(file::open_new("data.txt", &f), open_status::opened);
    ASSERT_TRUE(f.write_all(bytes.data(), bytes.size()));
    ASSERT_TRUE(f.sync());
    ASSERT_TRUE(f.close());
  }
  EXPECT_EQ(bytes_of("data.txt"), bytes);
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_EQ(read_rest(f), bytes);
}

TEST_F(files_test, an_append_writes_at_the_end_and_reads_keep_the_position) {
  put("data.txt", "abcdef");
  file f;
  ASSERT_EQ(
      file::open_for_change("data.txt", file::change_access::appending, &f),
      open_status::opened);
  std::uint64_t size = 0;
  ASSERT_TRUE(f.size(&size));
  EXPECT_EQ(size, 6u);
  char tail[4] = {};
  std::size_t got = 0;
  ASSERT_TRUE(f.read_at(3, tail, sizeof tail, &got));
  EXPECT_EQ(std::string(tail, got), "def");
  char byte = 0;
  ASSERT_TRUE(f.read_byte_at(0, &byte));
  EXPECT_EQ(byte, 'a');
  EXPECT_FALSE(f.read_byte_at(6, &byte));
  EXPECT_EQ(read_rest(f), "abcdef");  // the position stayed at the start
  ASSERT_TRUE(f.write_all("gh", 2));
  ASSERT_TRUE(f.truncate(7));
  ASSERT_TRUE(f.write_all("\r\n", 2));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(bytes_of("data.txt"), "abcdefg\r\n");
}

TEST_F(files_test, opens_tell_why_they_fail) {
  fs::create_directory("folder");
  constexpr auto kAppending = file::change_access::appending;
  const struct {
    const char* what;
    open_status (*open)(file*);
    open_status gives;
  } cases[] = {
      {"reading a missing file",
       [](file* f) { return file::open_for_reading("data.txt", f); },
       open_status::missing},
      {"reading in a missing folder",
       [](file* f) { return file::open_for_reading("no folder\\data.txt", f); },
       open_status::missing},
      {"reading a folder",
       [](file* f) { return file::open_for_reading("folder", f); },
       open_status::not_regular},
      {"reading the device NUL",
       [](file* f) { return file::open_for_reading("NUL", f); },
       open_status::not_regular},
      {"changing a missing file",
       [](file* f) { return file::open_for_change("data.txt", kAppending, f); },
       open_status::missing},
      {"changing a folder",
       [](file* f) { return file::open_for_change("folder", kAppending, f); },
       open_status::not_regular},
      {"creating in a missing folder",
       [](file* f) {
         return file::create_for_appending("no folder\\data.txt", f);
       },
       open_status::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file f;
    EXPECT_EQ(c.open(&f), c.gives);
    EXPECT_FALSE(f.is_open());
  }
  file f;
  EXPECT_NE(file::open_new("folder", &f), open_status::opened);
  EXPECT_TRUE(fs::is_directory("folder"));
  ASSERT_EQ(file::create_for_appending("data.txt", &f), open_status::opened);
  EXPECT_TRUE(fs::is_regular_file("data.txt"));
  ASSERT_TRUE(f.write_all("1", 1));
  ASSERT_TRUE(f.close());
  // A second creation finds the name taken; an open for a change finds the
  // file the first one made, and keeps its bytes.
  EXPECT_EQ(file::create_for_appending("data.txt", &f), open_status::exists);
  ASSERT_EQ(file::open_for_change("data.txt", kAppending, &f),
            open_status::opened);
  ASSERT_TRUE(f.write_all("2", 1));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(bytes_of("data.txt"), "12");
}

TEST_F(files_test, a_file_open_for_a_change_is_read_but_not_written_by_others) {
  put("data.txt", "records");
  file changed;
  ASSERT_EQ(
      file::open_for_change("data.txt", file::change_access::reading, &changed),
      open_status::opened);
  // An editor's save into the file, or a move over it, fails at once.
  const HANDLE writer =
      CreateFileA("data.txt", GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  put("copy.txt", "moved in");
  EXPECT_EQ(MoveFileExA("copy.txt", "data.txt", MOVEFILE_REPLACE_EXISTING), 0);
  file other;
  EXPECT_EQ(
      file::open_for_change("data.txt", file::change_access::appending, &other),
      open_status::in_use);
  // A list reads it all the same.
  file reader;
  ASSERT_EQ(file::open_for_reading("data.txt", &reader), open_status::opened);
  EXPECT_EQ(read_rest(reader), "records");
  ASSERT_TRUE(reader.close());
  // Once it is closed, the move goes through.
  ASSERT_TRUE(changed.close());
  EXPECT_NE(MoveFileExA("copy.txt", "data.txt", MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(bytes_of("data.txt"), "moved in");
}

TEST_F(files_test, the_state_tells_a_write_and_a_second_name) {
  put("data.txt", "records");
  file f;
  ASSERT_EQ(
      file::open_for_change("data.txt", file::change_access::appending, &f),
      open_status::opened);
  file_state before;
  ASSERT_TRUE(f.state(&before));
  EXPECT_EQ(before.size, 7u);
  EXPECT_EQ(before.links, 1u);
  file_state named;
  ASSERT_EQ(state_of("data.txt", &named), look_status::found);
  EXPECT_EQ(named, before);
  file_state none;
  EXPECT_EQ(state_of("missing.txt", &none), look_status::missing);
  Sleep(20);  // past the clock's step
  ASSERT_TRUE(f.write_all("!", 1));
  ASSERT_TRUE(f.sync());
  file_state after;
  ASSERT_TRUE(f.state(&after));
  EXPECT_EQ(after.identity, before.identity);
  EXPECT_EQ(after.size, 8u);
  EXPECT_NE(after.modified_ns, before.modified_ns);
  EXPECT_NE(after.changed_ns, before.changed_ns);
  ASSERT_NE(CreateHardLinkA("other.txt", "data.txt", nullptr), 0)
      << "error " << GetLastError();
  file_state linked;
  ASSERT_TRUE(f.state(&linked));
  EXPECT_EQ(linked.links, 2u);
}

TEST_F(files_test, open_new_starts_an_existing_file_anew) {
  put("temp.txt", "stale copy");
  file f;
  ASSERT_EQ(file::open_new("temp.txt", &f), open_status::opened);
  ASSERT_TRUE(f.write_all("new", 3));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(bytes_of("temp.txt"), "new");
}

TEST_F(files_test, a_replace_moves_over_the_old_file_or_changes_nothing) {
  put("data.txt", "old");
  put("temp.txt", "new");
  {
    // Windows may refuse to replace a file that another handle has open,
    // and says that it is in use; then both files stay as they were.
    file reader;
    ASSERT_EQ(file::open_for_reading("data.txt", &reader), open_status::opened);
    const replace_status status = replace_file("temp.txt", "data.txt").status;
    EXPECT_NE(status, replace_status::failed);
    if (status == replace_status::replaced) {
      EXPECT_EQ(bytes_of("data.txt"), "new");
      EXPECT_FALSE(fs::exists("temp.txt"));
      EXPECT_EQ(read_rest(reader), "old");
      put("temp.txt", "new");
    } else {
      EXPECT_EQ(bytes_of("data.txt"), "old");
      EXPECT_EQ(bytes_of("temp.txt"), "new");
      EXPECT_EQ(read_rest(reader), "old");
    }
  }
  put("data.txt", "old");
  ASSERT_EQ(replace_file("temp.txt", "data.txt").status,
            replace_status::replaced);
  EXPECT_EQ(bytes_of("data.txt"), "new");
  EXPECT_FALSE(fs::exists("temp.txt"));
  // Nothing to move: the target stays.
  EXPECT_EQ(replace_file("temp.txt", "data.txt").status,
            replace_status::failed);
  EXPECT_EQ(bytes_of("data.txt"), "new");
  EXPECT_TRUE(sync_current_folder());
}

// With the state of the file it is to replace, as it was read, the move is
// made only over that file, unchanged: another file moved over the name, a
// write into the file, a second name or a name that stands for nothing
// leaves both names as they were, and nothing is kept. What the move
// replaced stands for a moment under a kept name, which is gone afterwards.
TEST_F(files_test, a_move_over_a_read_file_only_replaces_that_file) {
  const kept_names keep{"data-kept-", ".txt"};
  struct {
    const char* what;
    void (*meanwhile)();
    replace_status status;
    const char* data_after;  // nullptr: no data.txt
  } const cases[] = {
      {"the file as it was read", [] {}, replace_status::replaced, "new"},
      {"another file moved over it",
       [] {
         put("copy.txt", "edited");
         ASSERT_NE(
             MoveFileExA("copy.txt", "data.txt", MOVEFILE_REPLACE_EXISTING), 0)
             << GetLastError();
       },
       replace_status::target_changed, "edited"},
      {"written to in place",
       [] {
         std::ofstream("data.txt", std::ios::binary | std::ios::app) << "+1";
       },
       replace_status::target_edited, "old+1"},
      {"given a second name",
       [] { ASSERT_NE(CreateHardLinkA("other.txt", "data.txt", nullptr), 0); },
       replace_status::target_linked, "old"},
      {"the new file given a second name",
       [] { ASSERT_NE(CreateHardLinkA("other.txt", "temp.txt", nullptr), 0); },
       replace_status::target_linked, "old"},
      {"removed", [] { ASSERT_NE(DeleteFileA("data.txt"), 0); },
       replace_status::failed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static_cast<void>(DeleteFileA("other.txt"));
    put("data.txt", "old");
    put("temp.txt", "new");
    file read;
    ASSERT_EQ(file::open_for_reading("data.txt", &read), open_status::opened);
    file_state as_read;
    ASSERT_TRUE(read.state(&as_read));
    // Windows moves nothing over an open file.
    ASSERT_TRUE(read.close());
    c.meanwhile();
    const replace_result result =
        replace_file("temp.txt", "data.txt", &as_read, nullptr, &keep);
    EXPECT_EQ(result.status, c.status);
    if (c.data_after == nullptr) {
      EXPECT_FALSE(fs::exists("data.txt"));
    } else {
      EXPECT_EQ(bytes_of("data.txt"), c.data_after);
    }
    EXPECT_EQ(fs::exists("temp.txt"), c.status != replace_status::replaced);
    EXPECT_FALSE(fs::exists("data-kept-1.txt"));
    EXPECT_FALSE(fs::exists("data-kept-2.txt"));
  }

  // The caller's own open file of the target is closed for the move, and a
  // kept name that is taken is left as it is.
  put("data.txt", "old");
  put("temp.txt", "new");
  put("data-kept-1.txt", "earlier");
  file read;
  ASSERT_EQ(file::open_for_reading("data.txt", &read), open_status::opened);
  file_state as_read;
  ASSERT_TRUE(read.state(&as_read));
  EXPECT_EQ(replace_file("temp.txt", "data.txt", &as_read, &read, &keep).status,
            replace_status::replaced);
  EXPECT_FALSE(read.is_open());
  EXPECT_EQ(bytes_of("data.txt"), "new");
  EXPECT_EQ(bytes_of("data-kept-1.txt"), "earlier");
  EXPECT_FALSE(fs::exists("data-kept-2.txt"));
}

// A file's state tells its identity, size, last write and names, and a
// write changes it.
TEST_F(files_test, the_state_tells_size_writes_and_names) {
  put("data.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  file_state before;
  ASSERT_TRUE(f.state(&before));
  file_identity identity;
  ASSERT_TRUE(f.identity(&identity));
  EXPECT_EQ(before.identity, identity);
  EXPECT_EQ(before.size, 7u);
  EXPECT_EQ(before.links, 1u);
  EXPECT_NE(before.modified_ns, 0);
  std::ofstream("data.txt", std::ios::binary | std::ios::app) << "!";
  ASSERT_NE(CreateHardLinkA("other.txt", "data.txt", nullptr), 0);
  file_state after;
  ASSERT_TRUE(f.state(&after));
  EXPECT_EQ(after.identity, identity);
  EXPECT_EQ(after.size, 8u);
  EXPECT_EQ(after.links, 2u);
  EXPECT_NE(after, before);
}

TEST_F(files_test, this_very_file_is_told_from_another) {
  put("data.txt", "records");
  put("temp.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_TRUE(f.is_named("data.txt"));
  EXPECT_FALSE(f.is_named("temp.txt"));
  EXPECT_FALSE(f.is_named("missing.txt"));
  ASSERT_TRUE(f.close());
  ASSERT_TRUE(remove_file("data.txt"));
  EXPECT_FALSE(fs::exists("data.txt"));
  EXPECT_FALSE(remove_file("data.txt"));
}

// The identity of `path`'s entry; a failed test when it cannot be told.
file_identity identity_of_entry(const char* path) {
  file_identity identity;
  EXPECT_TRUE(identity_of(path, &identity)) << path;
  return identity;
}

// The identity of the file `path` opened for reading.
file_identity identity_of_open(const char* path) {
  file f;
  file_identity identity;
  EXPECT_EQ(file::open_for_reading(path, &f), open_status::opened) << path;
  EXPECT_TRUE(f.identity(&identity)) << path;
  return identity;
}

TEST_F(files_test, the_identity_stays_with_the_file_not_with_its_name) {
  put("data.txt", "records");
  put("copy.txt", "records");  // the same bytes, another file
  const file_identity data = identity_of_open("data.txt");
  EXPECT_EQ(identity_of_open("data.txt"), data);
  EXPECT_EQ(identity_of_entry("data.txt"), data);
  const file_identity copy = identity_of_entry("copy.txt");
  EXPECT_NE(copy, data);
  file_identity none;
  EXPECT_FALSE(identity_of("missing.txt", &none));

  // The copy moved over data.txt, as an editor saving through a new file
  // or an operator's move does. Windows refuses to move over a file that is
  // open here, so the identity is the one that was taken before.
  ASSERT_NE(MoveFileExA("copy.txt", "data.txt", MOVEFILE_REPLACE_EXISTING), 0)
      << "error " << GetLastError();
  EXPECT_EQ(identity_of_entry("data.txt"), copy);
  EXPECT_EQ(identity_of_open("data.txt"), copy);
  EXPECT_NE(identity_of_open("data.txt"), data);
}

// How many names the open `f` has; 0 when it cannot be told.
std::uint64_t links_of(file& f) {
  file_state state;
  return f.state(&state) ? state.links : 0;
}

TEST_F(files_test, a_second_name_is_told_and_names_the_same_file) {
  put("data.txt", "records");
  put("alone.txt", "records");
  {
    file f;
    ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
    EXPECT_EQ(links_of(f), 1u);
  }
  ASSERT_NE(CreateHardLinkA("other.txt", "data.txt", nullptr), 0)
      << "error " << GetLastError();
  for (const char* name : {"data.txt", "other.txt"}) {
    file f;
    ASSERT_EQ(file::open_for_reading(name, &f), open_status::opened);
    EXPECT_EQ(links_of(f), 2u) << name;
    EXPECT_TRUE(f.is_named("data.txt")) << name;
    EXPECT_TRUE(f.is_named("other.txt")) << name;
    EXPECT_FALSE(is_symbolic_link(name)) << name;
  }
  EXPECT_EQ(identity_of_entry("other.txt"), identity_of_entry("data.txt"));
  {
    file f;
    ASSERT_EQ(file::open_for_reading("alone.txt", &f), open_status::opened);
    EXPECT_EQ(links_of(f), 1u);
  }
  ASSERT_TRUE(remove_file("other.txt"));
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_EQ(links_of(f), 1u);
}

// Makes `link` a symbolic link to the file `target`. Returns false when the
// system made none: Windows 10 lets a user without the privilege make one in
// developer mode only, and wine's CreateSymbolicLinkA reports success and
// makes nothing.
bool make_symbolic_link(const char* link, const char* target) {
  constexpr DWORD kWithoutPrivilege = 0x2;  // allow unprivileged create
  if (CreateSymbolicLinkA(link, target, kWithoutPrivilege) == 0 &&
      CreateSymbolicLinkA(link, target, 0) == 0) {
    return false;
  }
  return GetFileAttributesA(link) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(files_test, a_symbolic_link_is_told_and_no_append_goes_through_one) {
  put("data.txt", "records");
  if (!make_symbolic_link("link.txt", "data.txt")) {
    GTEST_SKIP() << "this system makes no symbolic link here";
  }
  EXPECT_TRUE(is_symbolic_link("link.txt"));
  EXPECT_FALSE(is_symbolic_link("data.txt"));
  EXPECT_FALSE(is_symbolic_link("missing.txt"));
  // The link's own identity, not its file's.
  EXPECT_NE(identity_of_entry("link.txt"), identity_of_entry("data.txt"));
  {
    file f;
    ASSERT_EQ(file::open_for_reading("link.txt", &f), open_status::opened);
    EXPECT_EQ(read_rest(f), "records");
    EXPECT_TRUE(f.is_named("data.txt"));
    EXPECT_FALSE(f.is_named("link.txt"));
  }

  // A link that names nothing is still a link, and an append neither opens
  // it nor makes the file it names.
  ASSERT_TRUE(make_symbolic_link("dangling.txt", "nothing.txt"));
  EXPECT_TRUE(is_symbolic_link("dangling.txt"));
  file f;
  EXPECT_EQ(file::create_for_appending("dangling.txt", &f),
            open_status::exists);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(
      file::open_for_change("dangling.txt", file::change_access::appending, &f),
      open_status::link);
  EXPECT_EQ(file::open_for_change("link.txt", file::change_access::reading, &f),
            open_status::link);
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(fs::exists("nothing.txt"));
}

TEST_F(files_test, the_read_only_attribute_makes_a_file_read_only) {
  put("data.txt", "records");
  file f;
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_FALSE(f.is_read_only());
  ASSERT_TRUE(f.close());
  ASSERT_NE(SetFileAttributesA("data.txt", FILE_ATTRIBUTE_READONLY), 0);
  ASSERT_EQ(file::open_for_reading("data.txt", &f), open_status::opened);
  EXPECT_TRUE(f.is_read_only());
  ASSERT_TRUE(f.close());
  ASSERT_NE(SetFileAttributesA("data.txt", FILE_ATTRIBUTE_NORMAL), 0);
}

}  // namespace
}  // namespace pol::platform
