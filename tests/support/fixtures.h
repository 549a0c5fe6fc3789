// Test support: data files that several tests start from, byte for byte.
#ifndef POL_STOCK_TESTS_SUPPORT_FIXTURES_H_
#define POL_STOCK_TESTS_SUPPORT_FIXTURES_H_

#include <string>

#include "support/record_text.h"

namespace pol::testing {

inline const std::string kThreeRecords = records_text({
    {"1", "1", "45", "1000", "Diesel fuel"},
    {"2", "0", "120", "0", "Motor oil"},
    {"3", "1", "52", "300", "Petrol 95"},
});

// Number 3 stands twice: first with 300 liters, then with 100.
inline const std::string kDuplicates = records_text({
    {"3", "1", "45", "300", "Diesel fuel"},
    {"5", "0", "120", "40", "Motor oil"},
    {"3", "1", "52", "100", "Petrol 95"},
});

// Record 2 is not readable: its price is a word. Record 1 stands before it.
inline const std::string kDamagedAtLine4 = records_text({
    {"1", "1", "45", "1000", "Diesel fuel"},
    {"2", "0", "abc", "0", "Motor oil"},
    {"3", "1", "52", "300", "Petrol 95"},
});

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_FIXTURES_H_
