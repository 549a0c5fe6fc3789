// Prints the store's failure value as the operator reads it, so that a test
// that compares failures reports them plainly.
#ifndef POL_STOCK_TESTS_SUPPORT_FAILURE_PRINTER_H_
#define POL_STOCK_TESTS_SUPPORT_FAILURE_PRINTER_H_

#include <ostream>

#include "store/failure.h"

namespace pol {

inline std::ostream& operator<<(std::ostream& out,
                                const store_failure& failure) {
  return out << failure_sentence(failure);
}

}  // namespace pol

#endif  // POL_STOCK_TESTS_SUPPORT_FAILURE_PRINTER_H_
