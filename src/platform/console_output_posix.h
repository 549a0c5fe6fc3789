// What the console output of a POSIX system decides its character set by:
// the locale that the environment names. A Windows program takes its
// character set from its console instead, and has no such thing.
#ifndef POL_STOCK_PLATFORM_CONSOLE_OUTPUT_POSIX_H_
#define POL_STOCK_PLATFORM_CONSOLE_OUTPUT_POSIX_H_

namespace pol::platform {

// True when the character set of the locale that the environment names
// (LC_ALL, LC_CTYPE, LANG) is UTF-8; false when it is another one or the
// environment names a locale this system does not have. Leaves the C
// library's LC_CTYPE as it was.
bool environment_charset_is_utf8();

}  // namespace pol::platform

#endif  // POL_STOCK_PLATFORM_CONSOLE_OUTPUT_POSIX_H_
