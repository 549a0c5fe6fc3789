// Test support: the record_name of a text that a test gives as one the data
// file can hold; the test fails when it is not.
#ifndef POL_STOCK_TESTS_SUPPORT_RECORD_NAMES_H_
#define POL_STOCK_TESTS_SUPPORT_RECORD_NAMES_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "store/material.h"

namespace pol::testing {

// The name `text`; an empty name, and a failure of the test, when a word of
// it begins with '<'.
inline record_name name_of(std::string text) {
  std::optional<record_name> name = record_name::of(text);
  EXPECT_TRUE(name.has_value()) << "[" << text << "] is no record name";
  return name ? std::move(*name) : record_name();
}

// The text of `name`, or nothing, to compare with what a test expects.
inline std::optional<std::string> text_of(
    const std::optional<record_name>& name) {
  if (!name) return std::nullopt;
  return name->text();
}

}  // namespace pol::testing

#endif  // POL_STOCK_TESTS_SUPPORT_RECORD_NAMES_H_
