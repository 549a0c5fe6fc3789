// The names of the store's files, in the current folder: the data file, the
// temporary file a pass writes the new store into, the lock file beside
// the data file, and the names under which a pass keeps a file moved over
// the data file that it cannot put back. Only the store's own sources and their
// tests use them; the layers above name no file.
#ifndef POL_STOCK_STORE_INTERNAL_FILE_NAMES_H_
#define POL_STOCK_STORE_INTERNAL_FILE_NAMES_H_

namespace pol {

inline constexpr char kDataFileName[] = "data.txt";
inline constexpr char kTempFileName[] = "temp.txt";
// Beside data.txt: the file that every copy of the program working in this
// folder locks while it reads or changes the store. It is made empty by the
// first change that needs it and left in place.
inline constexpr char kLockFileName[] = "data.txt.lock";
// A file moved over data.txt during a pass that cannot be given that name
// back is kept as data-kept-<k>.txt, k the lowest number free; no change
// removes such a file.
inline constexpr char kKeptFileStem[] = "data-kept-";
inline constexpr char kKeptFileExtension[] = ".txt";

}  // namespace pol

#endif  // POL_STOCK_STORE_INTERNAL_FILE_NAMES_H_
