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
#include <memory>

namespace pol::platform {

enum class lock_mode {
  shared,     // any number of holders, no exclusive one
  exclusive,  // one holder only
};

enum class lock_status {
  held,         // the lock is taken
  busy,         // another holder kept it for the whole wait
  missing,      // for a shared lock only: there is no lock file
  unavailable,  // the lock file cannot be made, opened or locked
};

// The open file on which a lock is held, in the system's own terms; each
// system's file defines it. Letting go of it lets go of the lock.
struct locked_file;
struct locked_file_closer {
  void operator()(locked_file* file) const;
};
using locked_file_ptr = std::unique_ptr<locked_file, locked_file_closer>;

// True when `file` is open on the regular file that `path` names itself, not
// through a link: the same device and file number (on Windows, the same
// volume serial number and file index). Each system's file defines it.
// Changes nothing.
[[nodiscard]] bool is_named(const locked_file& file, const char* path);

// Both locks below are moved, never copied; a lock moved from holds nothing.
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
  // again on what the name stands for now, within the same `wait`. On
  // Windows the lock file is held open so that nobody can remove or rename
  // it meanwhile.
  [[nodiscard]] static lock_status acquire(const char* path, lock_mode mode,
                                           std::chrono::milliseconds wait,
                                           store_lock* out);

  bool is_held() const { return file_ != nullptr; }

  // True when the lock is held and its file is still the regular file that
  // `path` names: the same device and file number (on Windows, the same
  // volume serial number and file index). False once the file has been
  // removed, renamed or replaced, and when nothing is held. Changes nothing.
  [[nodiscard]] bool is_on(const char* path) const;

  // Lets go of the lock and closes the lock file; the file stays. Releasing
  // a lock that is not held does nothing.
  void release() { file_.reset(); }

 private:
  locked_file_ptr file_;  // the open lock file, null while nothing is held
};

// A second lock, on the data file itself, for what the lock file cannot
// guard on a system where it can be removed, renamed or replaced while a
// copy holds it (POSIX systems): the next copy then takes the lock on the
// new file of that name at once, and a copy that lost its lock between its
// last look at the lock file and its commit would still be at work beside
// it. A change holds this lock on the data file from before it reads it
// until its change is durable, and a list holds it shared while it fixes
// what it shows, so that nothing of the store is read or written by two
// changes at once, however the lock file fares. It is taken only under the
// lock file's lock, so that it is waited for only while a lock file is
// being changed. On Windows, where a lock file held open cannot be removed,
// renamed or replaced, the lock file's lock is enough, and this one holds
// nothing: a locked range there would keep lists from reading the file.
class data_file_lock {
 public:
  // Takes the lock in `mode` on the file that `path` names (through a link,
  // as the data file is opened), waiting while another holder has it until
  // `deadline`. Gives `held` once it is taken on the file that the name
  // stands for then: when a holder has replaced the file meanwhile, the lock
  // is taken again on the new one. Gives `missing` when there is no such
  // file, `busy` when another holder kept it until `deadline`, and
  // `unavailable` when the file is no regular file or cannot be opened or
  // locked; on anything but `held`, `*out` holds nothing. Creates, reads and
  // changes nothing. On Windows gives `held` at once, holding nothing.
  [[nodiscard]] static lock_status acquire(
      const char* path, lock_mode mode,
      std::chrono::steady_clock::time_point deadline, data_file_lock* out);

  // Lets go of the lock. Releasing a lock that is not held does nothing.
  void release() { file_.reset(); }

 private:
  locked_file_ptr file_;  // the open data file, null while nothing is held
};

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_LOCK_H_
