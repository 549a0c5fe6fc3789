// Replacing a file whole: the new bytes go to a temp file beside the target,
// made anew for the purpose, which is synced, closed and then moved over the
// target in one step, and the move itself made durable. Anyone who opens the
// target sees the old file or the new one, complete, never a mix; on every
// failure the target is left as it was, and the temp file holds no partial
// copy. What the bytes mean is the caller's affair.
//
// The caller may share the two files with other copies of the program under
// a lock of its own: a guard that it gives says, right before each try of
// the move, whether this process still may commit. The temp file is removed
// only while its name still stands for the file made here, so that a temp
// file that another copy made anew under that name is left alone, also
// after the guard said no.
#ifndef POL_STOCK_STORE_INTERNAL_REPLACING_FILE_H_
#define POL_STOCK_STORE_INTERNAL_REPLACING_FILE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/files.h"

namespace pol {

enum class replacement_failure {
  temp_unwritable,  // the temp file could not be made, written, synced or
                    // closed
  not_allowed,      // the guard said no, or the temp name came to stand for
                    // another file: both names were left as they were
  not_replaced,     // the system refused the move
  target_in_use,    // another program kept the target open until the
                    // deadline (Windows, where an open file cannot be
                    // replaced)
  target_replaced,  // the target's name came to stand for another file than
                    // the one given to replace_only
  target_edited,    // the file given to replace_only was written to in place
  target_linked,    // that file or the temp file got a second name
  // The move was made over a file that had come to the target's name, which
  // could not be put back: the target holds the new bytes, and that file is
  // kept (kept()).
  kept_after_move,
  // Files came to the target's name during the move; the target holds one
  // of them, and another is kept (kept()). The new bytes are in neither.
  kept_instead,
};

class file_replacement {
 public:
  // `target` and `temp` are names in the current folder, and must outlive
  // the replacement. `may_change` is the guard.
  file_replacement(const char* target, const char* temp,
                   std::function<bool()> may_change);
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;
  // Unless the replacement was committed or discarded, removes the temp
  // file, as remove_temp() does. The target is never touched here.
  ~file_replacement();

  // Makes the temp file anew, empty: whatever stood under that name before
  // (a stale copy, a link, a file of another user) is removed first and
  // never written to. The caller makes sure beforehand that the name is not
  // another copy's now (its lock). Gives nothing on success; temp_unwritable
  // when the file cannot be made (a folder of that name then stays as it
  // is).
  [[nodiscard]] std::optional<replacement_failure> create();

  // Gives the temp file the access permissions of `model`, and its owner and
  // group where the system lets this process give them. Returns false when
  // the permissions could not be set.
  [[nodiscard]] bool take_owner_and_permissions_of(platform::file& model);

  // Makes the move replace only the file `target`, the caller's open file
  // of the target's name, which it hands over, and only as it was when
  // `as_read` was noted: the move itself makes sure that the name still
  // stands for that file, unchanged in size and time of its last write and
  // with no other name, and otherwise leaves the name to whatever it stands
  // for (not_replaced when the system cannot tell what that is). The file is
  // held open until the move, so that its file number goes to no other file
  // meanwhile. Without it, whatever the name stands for then is replaced.
  void replace_only(platform::file&& target,
                    const platform::file_state& as_read);

  // Adds `bytes` to the temp file. Small pieces are gathered and written in
  // large ones; a large piece is written from where it stands. Returns false
  // when a write failed; nothing more should then be added.
  [[nodiscard]] bool write(std::string_view bytes) {
    if (bytes.size() <= kGathered - gathered_) {
      // An empty piece needs no buffer, and there may be none yet.
      if (!bytes.empty()) {
        std::memcpy(buffer_.get() + gathered_, bytes.data(), bytes.size());
      }
      gathered_ += bytes.size();
      return true;
    }
    return write_through(bytes);
  }

  // Adds `bytes` to the temp file from where they stand, never copied: what
  // is gathered is written first, then they are. Returns false when a write
  // failed; nothing more should then be added.
  [[nodiscard]] bool write_in_place(std::string_view bytes) {
    return flush() && (bytes.empty() || write_out(bytes.data(), bytes.size()));
  }

  // Writes what is gathered, syncs and closes the temp file, and then, when
  // the guard allows it, the temp name still stands for the file written
  // here, with that one name, and the target's name for the file given to
  // replace_only, moves it over the target and syncs the folder. Gives
  // nothing once the target holds the new bytes (a folder sync that fails
  // after that cannot undo the move, and is not reported). A move that the
  // system refuses while another program has the target open is tried again,
  // each time after the guard and the target are asked again, until
  // `deadline`. A file that came to the target's name and that the move
  // cannot give the name back is never removed: it is kept as the first free
  // data-kept-<k>.txt beside the target (kept_after_move, kept_instead). On
  // every other failure the target is as it was, and the temp file is
  // removed where its name still stands for the file made here
  // (remove_temp).
  [[nodiscard]] std::optional<replacement_failure> commit(
      std::chrono::steady_clock::time_point deadline);

  // After commit gave kept_after_move or kept_instead: k of the kept file's
  // name data-kept-<k>.txt, or 0 when it could not be moved there and stays
  // under the temp name.
  std::uint32_t kept() const { return kept_; }

  // Closes and removes the temp file, when no replacement is needed after
  // all; the target stays as it is.
  void discard();

 private:
  // Written to the temp file in pieces of about this size.
  static constexpr std::size_t kGathered = std::size_t{256} * 1024;

  // Writes what is gathered, then `bytes`.
  bool write_through(std::string_view bytes);
  // Writes what is gathered.
  bool flush();
  // Writes `size` bytes to the temp file, starting their write-back to the
  // device when enough has been written since the last start.
  bool write_out(const char* data, std::size_t size);
  // Closes and removes the temp file (remove_temp).
  void abandon();
  // Ends a commit that moved nothing with `failure`, the temp file removed.
  replacement_failure given_up(replacement_failure failure);
  // Removes the temp file, where its name still stands for the file made
  // here.
  void remove_temp();
  // True when the temp name is known to stand for the file made here.
  bool names_temp_made() const;

  const char* target_;
  const char* temp_;
  std::function<bool()> may_change_;
  platform::file file_;
  platform::file_identity made_;    // of the temp file, once created
  std::unique_ptr<char[]> buffer_;  // kGathered bytes, once created
  std::size_t gathered_ = 0;        // bytes in buffer_
  std::uint64_t written_ = 0;       // bytes handed to the file
  std::uint64_t written_back_ = 0;  // bytes whose write-back was started
  // The file that only may be replaced, as it was read, when replace_only
  // named one.
  std::optional<platform::file_state> replaced_;
  platform::file replaced_file_;  // open until the move
  std::uint32_t kept_ = 0;        // see kept()
  bool created_ = false;
  bool done_ = false;  // committed, discarded or abandoned
};

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_REPLACING_FILE_H_
