// Checks the outcome of an operation against an expected error text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "portable/core/error.h"

namespace qolu::test {

// Expects success when `error` is empty, else failure with exactly that text.
template <class T>
void expectStatus(const Result<T>& result, const std::string& error) {
  if (error.empty()) {
    EXPECT_TRUE(result) << result.error().text();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), error);
  }
}

}  // namespace qolu::test
