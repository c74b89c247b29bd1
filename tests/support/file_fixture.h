// A GoogleTest fixture for tests of the file services and of the store operations over them: a
// fresh temporary folder for each test, and no injected fault left armed once the test has ended,
// whatever it armed, since an armed fault would fail a file operation of the next test. For the
// Windows tests, which link the services with the fault hook.
#pragma once

#include <gtest/gtest.h>

#include "portable/win/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace qolu::test {

class FileFixture : public ::testing::Test {
 protected:
  void TearDown() override { win::faults::failOperation(0); }

  TempDir dir_;
};

}  // namespace qolu::test
