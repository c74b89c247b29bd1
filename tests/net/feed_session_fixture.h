// A GoogleTest fixture that gives each test a fresh session of the test servers.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "tests/net/feed_session.h"

namespace qolu::test {

class FeedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = FeedSession::open();
    ASSERT_TRUE(opened) << opened.error().text();
    session_.emplace(std::move(*opened));
  }

  [[nodiscard]] const FeedSession& feed() const { return *session_; }

 private:
  std::optional<FeedSession> session_;
};

}  // namespace qolu::test
