// The test client's start markers (see start_markers.cpp).
#pragma once

namespace qolu::client {

// Writes the marker of `point` when QOLU_TEST_MARKERS names a folder.
void markStart(const wchar_t* point);

}  // namespace qolu::client
