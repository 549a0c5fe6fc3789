#include "store/material.h"

#include <gtest/gtest.h>

namespace pol {
namespace {

TEST(material_test, placeholder) { EXPECT_EQ(to_decimal(0), "0"); }

}  // namespace
}  // namespace pol
