/* A shared library that the fault tests load into the built program with
 * LD_PRELOAD. It stands between the program and the C library's file calls
 * and sees only the calls on the store's own files: data.txt, temp.txt,
 * data.txt.lock and the current folder ".". Every other call passes through
 * untouched and unrecorded.
 *
 * Each call on a store file gets the next number, from 1, and is written as
 * one line to the file that POL_STOCK_FAULT_LOG names:
 *
 *     <number> <call> <file> <detail> <result>[ injected]
 *
 * <file> is the store file's name (for a rename, "<from>><to>"); <detail>
 * is the byte count of a read or write, the flags of an open or a lock,
 * "rdonly" for the close of a descriptor opened for reading only, or "-";
 * <result> is the call's return value, or the name of its error.
 *
 * POL_STOCK_FAULTS=<n>:<error>[,<n>:<error>...] makes call <n> fail with
 * that error (EIO, ENOSPC, ...) instead of doing its work; a close is still
 * done, since the system lets go of the descriptor whatever close reports.
 * The error "short" makes a read or write do only half of what it was
 * asked. Settings that cannot be read inject nothing more.
 *
 * POL_STOCK_FAIL_EVERY=<call>[ <file>]:<error>[,...] makes every such call
 * (on that store file, or on any) fail with that error, as a file system
 * that lacks the call does: "fchmod:ENOSYS" for one that keeps no mode.
 *
 * POL_STOCK_STOP_AT="<call> <file>[ <detail>]" stops the program with
 * SIGSTOP right before the first call of that kind on that file (whose
 * detail holds <detail>, when given) does its work, as if it had been
 * stopped there from outside; once continued, the call goes on as usual.
 * A test can so catch a copy at a known step, the store's lock held.
 * Several stops, parted by ";", are made in their order: each at the first
 * such call after the stop before it ("rename temp.txt>data.txt exchange;
 * rename temp.txt>data.txt exchange" stops at two exchanges in turn).
 * The detail of a rename is "exchange" or "noreplace" for renameat2 with
 * that flag, and "-" otherwise.
 * POL_STOCK_STOP_AT_CALL=<n> stops it so right before call <n>, for a step
 * that no call of its own marks.
 *
 * Open descriptors are matched to names by watching the opens, so the
 * program may call in any order and any number of times. */

#define _GNU_SOURCE
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* The store's files, by the index kept for each descriptor. */
enum store_file { kNone = 0, kData, kTemp, kLock, kFolder };
static const char* const kStoreNames[] = {"-", "data.txt", "temp.txt",
                                          "data.txt.lock", "."};

/* The 64-bit forms of the calls below hand their offsets and file
 * information on to the plain ones. */
_Static_assert(sizeof(off_t) == sizeof(off64_t) &&
                   sizeof(struct stat) == sizeof(struct stat64),
               "the plain file calls must take 64-bit offsets");

enum { kMostDescriptors = 4096 };
static unsigned char descriptor_file[kMostDescriptors];
/* Whether each descriptor was opened for reading only. */
static unsigned char descriptor_read_only[kMostDescriptors];

/* The C library's own functions, found once. ISO C has no conversion from
 * dlsym's object pointer to a function pointer, hence the copy. */
#define REAL(name)                                  \
  static __typeof__(&name) real_##name(void) {      \
    static __typeof__(&name) found;                 \
    if (found == NULL) {                            \
      void* const symbol = dlsym(RTLD_NEXT, #name); \
      memcpy(&found, &symbol, sizeof found);        \
    }                                               \
    return found;                                   \
  }

REAL(open)
REAL(openat)
REAL(read)
REAL(pread)
REAL(write)
REAL(pwrite)
REAL(ftruncate)
REAL(fsync)
REAL(fdatasync)
REAL(close)
REAL(renameat)
REAL(renameat2)
REAL(unlink)
REAL(unlinkat)
REAL(remove)
REAL(flock)
REAL(fchmod)
REAL(fchown)
REAL(fstat)
REAL(lstat)
REAL(stat)
REAL(fstatat)

/* ------------------------------------------------------------------------
 * What to inject, read once from the environment. */

enum { kShort = -1 };

/* At most this many faults in one run. */
enum { kMostFaults = 8 };

static int settings_read;
/* Where POL_STOCK_STOP_AT asks to stop, each stop's words, and how many of
 * the stops were made. */
enum { kMostStops = 4 };
static char stop_call[kMostStops][16];
static char stop_file[kMostStops][40];
static char stop_detail[kMostStops][64];
static int stops;
static long stop_at_call; /* 0: none */
static int stopped;
static long fault_at[kMostFaults];   /* the calls that fail, by number */
static int fault_error[kMostFaults]; /* an errno value, or kShort */
static int faults;
/* The calls that POL_STOCK_FAIL_EVERY names: the call, the file ("" for
 * any) and the error. */
static struct {
  char call[16];
  char file[40];
  int error;
} every_fault[kMostFaults];
static int every_faults;
static int log_descriptor = -1;
static long calls;

static const struct {
  const char* name;
  int value;
} kErrors[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},
    {"EINTR", EINTR},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"EBUSY", EBUSY},
    {"EXDEV", EXDEV},
    {"EROFS", EROFS},
    {"ENOLCK", ENOLCK},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"ENOENT", ENOENT},
    {"EEXIST", EEXIST},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EBADF", EBADF},
    {"EINVAL", EINVAL},
    {"ELOOP", ELOOP},
    {"ETXTBSY", ETXTBSY},
    {"ENOSYS", ENOSYS},
    {"EOPNOTSUPP", EOPNOTSUPP},
};

static const char* error_name(int value) {
  for (size_t k = 0; k < sizeof kErrors / sizeof kErrors[0]; ++k) {
    if (kErrors[k].value == value) return kErrors[k].name;
  }
  return "E?";
}

/* The errno value named by the `length` bytes at `name`, or 0. */
static int error_named(const char* name, size_t length) {
  for (size_t k = 0; k < sizeof kErrors / sizeof kErrors[0]; ++k) {
    if (strlen(kErrors[k].name) == length &&
        strncmp(kErrors[k].name, name, length) == 0) {
      return kErrors[k].value;
    }
  }
  return 0;
}

/* Reads POL_STOCK_FAIL_EVERY; an entry that cannot be read ends it. */
static void read_every_faults(void) {
  const char* entry = getenv("POL_STOCK_FAIL_EVERY");
  while (entry != NULL && *entry != '\0' && every_faults < kMostFaults) {
    const size_t length = strcspn(entry, ",");
    const char* const colon = memchr(entry, ':', length);
    if (colon == NULL) return;
    const int value =
        error_named(colon + 1, length - (size_t)(colon + 1 - entry));
    char words[64];
    const size_t said = (size_t)(colon - entry);
    if (value == 0 || said >= sizeof words) return;
    memcpy(words, entry, said);
    words[said] = '\0';
    char format[32];
    snprintf(format, sizeof format, "%%%zus %%%zus",
             sizeof every_fault[0].call - 1, sizeof every_fault[0].file - 1);
    every_fault[every_faults].file[0] = '\0';
    if (sscanf(words, format, every_fault[every_faults].call,
               every_fault[every_faults].file) < 1) {
      return;
    }
    every_fault[every_faults].error = value;
    ++every_faults;
    entry = entry[length] == ',' ? entry + length + 1 : NULL;
  }
}

static void read_settings(void) {
  if (settings_read) return;
  settings_read = 1;
  const char* log = getenv("POL_STOCK_FAULT_LOG");
  if (log != NULL) {
    log_descriptor =
        real_open()(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  const char* stop = getenv("POL_STOCK_STOP_AT");
  while (stop != NULL && *stop != '\0' && stops < kMostStops) {
    char entry[128];
    const size_t length = strcspn(stop, ";");
    snprintf(entry, sizeof entry, "%.*s", (int)length, stop);
    char format[32];
    snprintf(format, sizeof format, "%%%zus %%%zus %%%zus",
             sizeof stop_call[0] - 1, sizeof stop_file[0] - 1,
             sizeof stop_detail[0] - 1);
    if (sscanf(entry, format, stop_call[stops], stop_file[stops],
               stop_detail[stops]) < 2) {
      break;
    }
    ++stops;
    stop = stop[length] == ';' ? stop + length + 1 : NULL;
  }
  const char* stop_number = getenv("POL_STOCK_STOP_AT_CALL");
  if (stop_number != NULL) stop_at_call = strtol(stop_number, NULL, 10);
  read_every_faults();
  /* "<call>:<error>" entries, separated by commas. */
  const char* entry = getenv("POL_STOCK_FAULTS");
  while (entry != NULL && *entry != '\0' && faults < kMostFaults) {
    char* rest = NULL;
    const long at = strtol(entry, &rest, 10);
    if (at <= 0 || *rest != ':') return;
    const char* const error = rest + 1;
    const size_t length = strcspn(error, ",");
    int value = error_named(error, length);
    if (length == 5 && strncmp(error, "short", 5) == 0) value = kShort;
    if (value == 0) return;
    fault_at[faults] = at;
    fault_error[faults] = value;
    ++faults;
    entry = error[length] == ',' ? error + length + 1 : NULL;
  }
}

/* ------------------------------------------------------------------------
 * Names and descriptors. */

/* The store file that `path` names in the current folder, or kNone. */
static enum store_file store_file_named(int folder, const char* path) {
  if (path == NULL) return kNone;
  if (folder != AT_FDCWD && (folder < 0 || folder >= kMostDescriptors ||
                             descriptor_file[folder] != kFolder)) {
    return kNone;
  }
  char cwd[4096];
  if (path[0] == '/') {
    if (getcwd(cwd, sizeof cwd) == NULL) return kNone;
    const size_t length = strlen(cwd);
    if (strncmp(path, cwd, length) != 0 || path[length] != '/') return kNone;
    path += length + 1;
  }
  while (path[0] == '.' && path[1] == '/') path += 2;
  if (strcmp(path, "") == 0 || strcmp(path, ".") == 0 ||
      strcmp(path, "./") == 0) {
    return kFolder;
  }
  for (int k = kData; k <= kLock; ++k) {
    if (strcmp(path, kStoreNames[k]) == 0) return (enum store_file)k;
  }
  return kNone;
}

static enum store_file store_file_open_as(int descriptor) {
  if (descriptor < 0 || descriptor >= kMostDescriptors) return kNone;
  return (enum store_file)descriptor_file[descriptor];
}

static void remember(int descriptor, enum store_file file) {
  if (descriptor >= 0 && descriptor < kMostDescriptors) {
    descriptor_file[descriptor] = (unsigned char)file;
  }
}

/* ------------------------------------------------------------------------
 * Counting, injecting and recording one call. */

struct call {
  const char* what;
  char file[40];
  char detail[64];
  int injected; /* 0, or the error injected (kShort for half the work) */
};

/* Numbers the call and decides whether it fails. */
static void begin_call(struct call* call, const char* what,
                       enum store_file file) {
  read_settings();
  ++calls;
  call->what = what;
  snprintf(call->file, sizeof call->file, "%s", kStoreNames[file]);
  snprintf(call->detail, sizeof call->detail, "-");
  call->injected = 0;
  for (int k = 0; k < faults; ++k) {
    if (fault_at[k] == calls) call->injected = fault_error[k];
  }
  for (int k = 0; k < every_faults; ++k) {
    if (strcmp(every_fault[k].call, what) == 0 &&
        (every_fault[k].file[0] == '\0' ||
         strcmp(every_fault[k].file, call->file) == 0)) {
      call->injected = every_fault[k].error;
    }
  }
}

static void append_text(char* line, size_t* used, size_t size,
                        const char* text) {
  const size_t length = strlen(text);
  if (*used + length < size) {
    memcpy(line + *used, text, length);
    *used += length;
  }
}

/* Writes the call's line with `result`, the value it gives the program;
 * errno then holds the error of a failed call. Leaves errno as it was. */
static long end_call(const struct call* call, long result) {
  const int error = errno;
  if (log_descriptor >= 0) {
    char line[256];
    char number[32];
    size_t used = 0;
    snprintf(number, sizeof number, "%ld ", calls);
    append_text(line, &used, sizeof line, number);
    append_text(line, &used, sizeof line, call->what);
    append_text(line, &used, sizeof line, " ");
    append_text(line, &used, sizeof line, call->file);
    append_text(line, &used, sizeof line, " ");
    append_text(line, &used, sizeof line, call->detail);
    append_text(line, &used, sizeof line, " ");
    if (result < 0) {
      append_text(line, &used, sizeof line, error_name(error));
    } else {
      snprintf(number, sizeof number, "%ld", result);
      append_text(line, &used, sizeof line, number);
    }
    if (call->injected != 0) append_text(line, &used, sizeof line, " injected");
    append_text(line, &used, sizeof line, "\n");
    ssize_t ignored = real_write()(log_descriptor, line, used);
    (void)ignored;
  }
  errno = error;
  return result;
}

/* Ends a call that fails with the injected error without doing its work. */
static long fail_call(const struct call* call) {
  errno = call->injected;
  return end_call(call, -1);
}

/* Stops the process when `call` is the one that POL_STOCK_STOP_AT names. */
static void stop_if_asked(const struct call* call) {
  const int named = stopped < stops &&
                    strcmp(call->what, stop_call[stopped]) == 0 &&
                    strcmp(call->file, stop_file[stopped]) == 0 &&
                    strstr(call->detail, stop_detail[stopped]) != NULL;
  const int numbered = stop_at_call > 0 && calls == stop_at_call;
  if (!named && !numbered) {
    return;
  }
  if (named) ++stopped;
  raise(SIGSTOP);
}

/* True when the injected fault replaces the call's work by an error; a
 * short read or write still does part of its work. Every call asks this
 * right before its work, once its detail is known, and is stopped there
 * when POL_STOCK_STOP_AT asks. */
static int fails_outright(const struct call* call) {
  stop_if_asked(call);
  return call->injected != 0 && call->injected != kShort;
}

static void describe_open_flags(struct call* call, int flags) {
  size_t used = 0;
  const int access = flags & O_ACCMODE;
  append_text(call->detail, &used, sizeof call->detail,
              access == O_RDONLY   ? "rdonly"
              : access == O_WRONLY ? "wronly"
                                   : "rdwr");
  if (flags & O_CREAT)
    append_text(call->detail, &used, sizeof call->detail, "|creat");
  if (flags & O_EXCL)
    append_text(call->detail, &used, sizeof call->detail, "|excl");
  if (flags & O_TRUNC)
    append_text(call->detail, &used, sizeof call->detail, "|trunc");
  if (flags & O_APPEND)
    append_text(call->detail, &used, sizeof call->detail, "|append");
  if (flags & O_DIRECTORY)
    append_text(call->detail, &used, sizeof call->detail, "|directory");
  if (flags & O_NOFOLLOW)
    append_text(call->detail, &used, sizeof call->detail, "|nofollow");
  if (flags & O_NONBLOCK)
    append_text(call->detail, &used, sizeof call->detail, "|nonblock");
  call->detail[used] = '\0';
}

static void describe_size(struct call* call, size_t size) {
  snprintf(call->detail, sizeof call->detail, "%zu", size);
}

/* ------------------------------------------------------------------------
 * Opening. */

static int open_in(int folder, const char* path, int flags, mode_t mode) {
  const enum store_file file = store_file_named(folder, path);
  if (file == kNone) return real_openat()(folder, path, flags, mode);
  struct call call;
  begin_call(&call, "open", file);
  describe_open_flags(&call, flags);
  if (fails_outright(&call)) return (int)fail_call(&call);
  const int descriptor = real_openat()(folder, path, flags, mode);
  remember(descriptor, file);
  if (descriptor >= 0 && descriptor < kMostDescriptors) {
    descriptor_read_only[descriptor] = (flags & O_ACCMODE) == O_RDONLY;
  }
  return (int)end_call(&call, descriptor);
}

static mode_t mode_argument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return (mode_t)va_arg(arguments, int);
  }
  return 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_in(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_in(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_in(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_in(folder, path, flags, mode);
}

/* The checked forms that a fortified build calls instead. */
int __open_2(const char* path, int flags) {
  return open_in(AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  return open_in(AT_FDCWD, path, flags, 0);
}
int __openat_2(int folder, const char* path, int flags) {
  return open_in(folder, path, flags, 0);
}
int __openat64_2(int folder, const char* path, int flags) {
  return open_in(folder, path, flags, 0);
}

int creat(const char* path, mode_t mode) {
  return open_in(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
  return open_in(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

/* ------------------------------------------------------------------------
 * Reading and writing. */

ssize_t read(int descriptor, void* buffer, size_t size) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_read()(descriptor, buffer, size);
  struct call call;
  begin_call(&call, "read", file);
  describe_size(&call, size);
  if (fails_outright(&call)) return fail_call(&call);
  if (call.injected == kShort) size /= 2;
  return end_call(&call, real_read()(descriptor, buffer, size));
}

ssize_t __read_chk(int descriptor, void* buffer, size_t size,
                   size_t buffer_size) {
  (void)buffer_size;
  return read(descriptor, buffer, size);
}

ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_pread()(descriptor, buffer, size, offset);
  struct call call;
  begin_call(&call, "pread", file);
  describe_size(&call, size);
  if (fails_outright(&call)) return fail_call(&call);
  if (call.injected == kShort) size /= 2;
  return end_call(&call, real_pread()(descriptor, buffer, size, offset));
}

ssize_t pread64(int descriptor, void* buffer, size_t size, off64_t offset) {
  return pread(descriptor, buffer, size, (off_t)offset);
}

ssize_t __pread_chk(int descriptor, void* buffer, size_t size, off_t offset,
                    size_t buffer_size) {
  (void)buffer_size;
  return pread(descriptor, buffer, size, offset);
}

ssize_t __pread64_chk(int descriptor, void* buffer, size_t size, off64_t offset,
                      size_t buffer_size) {
  (void)buffer_size;
  return pread(descriptor, buffer, size, (off_t)offset);
}

ssize_t write(int descriptor, const void* buffer, size_t size) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_write()(descriptor, buffer, size);
  struct call call;
  begin_call(&call, "write", file);
  describe_size(&call, size);
  if (fails_outright(&call)) return fail_call(&call);
  if (call.injected == kShort) size /= 2;
  return end_call(&call, real_write()(descriptor, buffer, size));
}

ssize_t pwrite(int descriptor, const void* buffer, size_t size, off_t offset) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_pwrite()(descriptor, buffer, size, offset);
  struct call call;
  begin_call(&call, "pwrite", file);
  describe_size(&call, size);
  if (fails_outright(&call)) return fail_call(&call);
  if (call.injected == kShort) size /= 2;
  return end_call(&call, real_pwrite()(descriptor, buffer, size, offset));
}

ssize_t pwrite64(int descriptor, const void* buffer, size_t size,
                 off64_t offset) {
  return pwrite(descriptor, buffer, size, (off_t)offset);
}

/* ------------------------------------------------------------------------
 * Calls on an open descriptor that give 0 or -1. */

#define DESCRIPTOR_CALL(name, parameters, arguments)             \
  int name parameters {                                          \
    const enum store_file file = store_file_open_as(descriptor); \
    if (file == kNone) return real_##name() arguments;           \
    struct call call;                                            \
    begin_call(&call, #name, file);                              \
    if (fails_outright(&call)) return (int)fail_call(&call);     \
    return (int)end_call(&call, real_##name() arguments);        \
  }

DESCRIPTOR_CALL(ftruncate, (int descriptor, off_t size), (descriptor, size))
DESCRIPTOR_CALL(fsync, (int descriptor), (descriptor))
DESCRIPTOR_CALL(fdatasync, (int descriptor), (descriptor))
DESCRIPTOR_CALL(fchmod, (int descriptor, mode_t mode), (descriptor, mode))
DESCRIPTOR_CALL(fchown, (int descriptor, uid_t user, gid_t group),
                (descriptor, user, group))
DESCRIPTOR_CALL(fstat, (int descriptor, struct stat* info), (descriptor, info))

int ftruncate64(int descriptor, off64_t size) {
  return ftruncate(descriptor, (off_t)size);
}

int fstat64(int descriptor, struct stat64* info) {
  return fstat(descriptor, (struct stat*)info);
}

int flock(int descriptor, int operation) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_flock()(descriptor, operation);
  struct call call;
  begin_call(&call, "flock", file);
  size_t used = 0;
  const int kind = operation & ~LOCK_NB;
  append_text(call.detail, &used, sizeof call.detail,
              kind == LOCK_EX   ? "ex"
              : kind == LOCK_SH ? "sh"
                                : "un");
  if (operation & LOCK_NB) {
    append_text(call.detail, &used, sizeof call.detail, "|nb");
  }
  call.detail[used] = '\0';
  if (fails_outright(&call)) return (int)fail_call(&call);
  return (int)end_call(&call, real_flock()(descriptor, operation));
}

int close(int descriptor) {
  const enum store_file file = store_file_open_as(descriptor);
  if (file == kNone) return real_close()(descriptor);
  struct call call;
  begin_call(&call, "close", file);
  /* A descriptor opened for reading only has nothing written to lose. */
  snprintf(call.detail, sizeof call.detail, "%s",
           descriptor_read_only[descriptor] ? "rdonly" : "-");
  remember(descriptor, kNone);
  stop_if_asked(&call);
  /* The descriptor is let go of even when close reports an error. */
  const int closed = real_close()(descriptor);
  if (fails_outright(&call)) return (int)fail_call(&call);
  return (int)end_call(&call, closed);
}

/* ------------------------------------------------------------------------
 * Calls on names. */

#define NAME_CALL(name, label, folder, path, parameters, arguments) \
  int name parameters {                                             \
    const enum store_file file = store_file_named(folder, path);    \
    if (file == kNone) return real_##name() arguments;              \
    struct call call;                                               \
    begin_call(&call, label, file);                                 \
    if (fails_outright(&call)) return (int)fail_call(&call);        \
    return (int)end_call(&call, real_##name() arguments);           \
  }

NAME_CALL(unlink, "unlink", AT_FDCWD, path, (const char* path), (path))
NAME_CALL(unlinkat, "unlink", folder, path,
          (int folder, const char* path, int flags), (folder, path, flags))
NAME_CALL(remove, "remove", AT_FDCWD, path, (const char* path), (path))
NAME_CALL(lstat, "lstat", AT_FDCWD, path, (const char* path, struct stat* info),
          (path, info))
NAME_CALL(stat, "stat", AT_FDCWD, path, (const char* path, struct stat* info),
          (path, info))
NAME_CALL(fstatat, "fstatat", folder, path,
          (int folder, const char* path, struct stat* info, int flags),
          (folder, path, info, flags))

int lstat64(const char* path, struct stat64* info) {
  return lstat(path, (struct stat*)info);
}
int stat64(const char* path, struct stat64* info) {
  return stat(path, (struct stat*)info);
}
int fstatat64(int folder, const char* path, struct stat64* info, int flags) {
  return fstatat(folder, path, (struct stat*)info, flags);
}

/* A rename counts when either name is a store file's. */
static int rename_in(int from_folder, const char* from, int to_folder,
                     const char* to, unsigned flags) {
  const enum store_file from_file = store_file_named(from_folder, from);
  const enum store_file to_file = store_file_named(to_folder, to);
  if (from_file == kNone && to_file == kNone) {
    return flags == 0
               ? real_renameat()(from_folder, from, to_folder, to)
               : real_renameat2()(from_folder, from, to_folder, to, flags);
  }
  struct call call;
  begin_call(&call, "rename", kNone);
  snprintf(call.file, sizeof call.file, "%s>%s",
           from_file == kNone ? "?" : kStoreNames[from_file],
           to_file == kNone ? "?" : kStoreNames[to_file]);
  snprintf(call.detail, sizeof call.detail, "%s",
           (flags & RENAME_EXCHANGE)    ? "exchange"
           : (flags & RENAME_NOREPLACE) ? "noreplace"
                                        : "-");
  if (fails_outright(&call)) return (int)fail_call(&call);
  const int renamed =
      flags == 0 ? real_renameat()(from_folder, from, to_folder, to)
                 : real_renameat2()(from_folder, from, to_folder, to, flags);
  return (int)end_call(&call, renamed);
}

int rename(const char* from, const char* to) {
  return rename_in(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  return rename_in(from_folder, from, to_folder, to, 0);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned flags) {
  return rename_in(from_folder, from, to_folder, to, flags);
}
