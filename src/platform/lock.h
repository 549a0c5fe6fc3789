// The lock that copies of the program working in one folder take before they
// touch the store: an advisory lock on a lock file beside the data file,
// exclusive for a change, shared for a read. The system releases it whenever
// the process ends, killed or not, so there is never a stale lock to remove;
// the lock file itself stays in place, empty.
//
// A lock is only as good as its file: one taken on a file that has since been
// removed, renamed or replaced keeps out nobody who opens the name anew. So
// a lock is held only while its file is still the one of that name; acquire
// makes sure of that when the system grants it, and is_on() tells a holder
// whether it is still so.
#ifndef POL_STOCK_PLATFORM_LOCK_H_
#define POL_STOCK_PLATFORM_LOCK_H_

#include <chrono>

#include "platform/files.h"

namespace pol::platform {

enum class lock_status {
  held,         // the lock is taken
  busy,         // another holder kept it for the whole wait
  missing,      // for a shared lock only: there is no lock file
  unavailable,  // the lock file cannot be made, opened or locked
  replaced,     // for the data file's lock only: its name came to stand for
                // another file than the one open
};

// A lock is moved, never copied; a lock moved from holds nothing.
class store_lock {
 public:
  // Takes the lock on the file `path` in `mode`, waiting up to `wait` while
  // another holder has it. On `held`, `*out` holds the lock until it is
  // released, destroyed or assigned; on anything else `*out` holds nothing.
  //
  // An exclusive lock opens `path`, creating it when it is missing (readable
  // and writable for everyone, as narrowed by the umask), or opens it for
  // reading only when it cannot be opened for writing (a lock file made by
  // another user). A shared lock opens it for reading only and never creates
  // it: a missing lock file gives `missing`. A name that is a symbolic link
  // (or any other reparse point), or anything but a plain file, is never
  // opened through and gives `unavailable`, so that a planted link cannot
  // make the program create or lock another file; so does a lock call that
  // fails for any reason but another holder.
  //
  // The lock is `held` only on the file that `path` names when it is
  // granted. When the file locked turns out to be no longer that one (it was
  // removed, renamed or replaced meanwhile), or the name comes to stand for
  // another file while the lock is waited for, the lock is let go and taken
  // again on what the name stands for now, within the same `wait`. An
  // exclusive lock granted at its first try is not looked at by name again
  // here: the name can have changed only in the few calls between the open
  // and the grant, and a holder that must know asks is_on(), as a change
  // does before it commits. On Windows the lock file is held open so that
  // nobody can remove or rename it meanwhile.
  [[nodiscard]] static lock_status acquire(const char* path, lock_mode mode,
                                           std::chrono::milliseconds wait,
                                           store_lock* out);

  bool is_held() const { return file_.is_open(); }

  // True when the lock is held and its file is still the regular file that
  // `path` names: the same device and file number (on Windows, the same
  // volume serial number and file index). False once the file has been
  // removed, renamed or replaced, and when nothing is held. Changes nothing.
  [[nodiscard]] bool is_on(const char* path);

  // Stores the lock file's state in `*out`; false when nothing is held or
  // the system cannot tell it.
  [[nodiscard]] bool state(file_state* out) { return file_.state(out); }

  // Lets go of the lock and closes the lock file; the file stays. Releasing
  // a lock that is not held does nothing.
  void release() { static_cast<void>(file_.close()); }

 private:
  file file_;  // the open, locked lock file; closed while nothing is held
};

// A second lock, on the data file itself, for what the lock file cannot
// guard on a system where it can be removed, renamed or replaced while a
// copy holds it (POSIX systems): the next copy then takes the lock on the
// new file of that name at once, and a copy that lost its lock between its
// last look at the lock file and its commit would still be at work beside
// it. A change holds this lock on the data file from before it reads it
// until it commits, and a list holds it shared while it fixes what it
// shows, so that nothing of the store is read or written by two changes at
// once, however the lock file fares. It is taken only under the lock
// file's lock, so that it is waited for only while a lock file is being
// changed. On Windows, where a lock file held open cannot be removed,
// renamed or replaced, the lock file's lock is enough, and this one holds
// nothing: a locked range there would keep lists from reading the file.
//
// Locks `data`, the caller's open file of the name `path`, in `mode`,
// waiting while another holder has it until `deadline`. Gives `held` once
// it is locked and `path` still names it itself: the lock is then held
// until `data` is unlocked or closed. Gives `replaced`, with nothing held,
// when the name has come to stand for another file (a holder replaced it
// meanwhile): the caller opens the name anew and asks again. Gives `busy`
// when another holder kept it until `deadline`, and `unavailable` when the
// file cannot be locked. Creates, reads and changes nothing. On Windows
// gives `held` at once, holding nothing.
[[nodiscard]] lock_status lock_data_file(
    file& data, const char* path, lock_mode mode,
    std::chrono::steady_clock::time_point deadline);

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_LOCK_H_
