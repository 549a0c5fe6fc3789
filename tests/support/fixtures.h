// Test support: data files that several tests start from, byte for byte.
#ifndef POL_STOCK_TESTS_SUPPORT_FIXTURES_H_
#define POL_STOCK_TESTS_SUPPORT_FIXTURES_H_

#include <string_view>

namespace pol::testing {

inline constexpr std::string_view kThreeRecords =
    "1 1 45 1000\nDiesel fuel\n<br/>\n"
    "2 0 120 0\nMotor oil\n<br/>\n"
    "3 1 52 300\nPetrol 95\n<br/>\n";

// Number 3 stands twice: first with 300 liters, then with 100.
inline constexpr std::string_view kDuplicates =
    "3 1 45 300\nDiesel fuel\n<br/>\n"
    "5 0 120 40\nMotor oil\n<br/>\n"
    "3 1 52 100\nPetrol 95\n<br/>\n";

// Record 2 is not readable: its price is a word. Record 1 stands before it.
inline constexpr std::string_view kDamagedAtLine4 =
    "1 1 45 1000\nDiesel fuel\n<br/>\n"
    "2 0 abc 0\nMotor oil\n<br/>\n"
    "3 1 52 300\nPetrol 95\n<br/>\n";

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_FIXTURES_H_
