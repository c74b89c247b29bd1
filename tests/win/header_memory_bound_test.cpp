// The stand-in bound on response headers where WinHTTP sets none: memory that grows while one
// exchange waits for its headers is laid at their door only when no other exchange was busy.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>

#include "portable/win/header_memory_bound.h"
#include "portable/win/windows_api.h"

namespace qolu::win {
namespace {

// Memory committed far beyond the bound and touched, from the system itself so that no heap
// hands back a block it kept and no compiler leaves the allocation out.
class Growth {
 public:
  Growth() : base_(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
    EXPECT_NE(base_, nullptr) << "no memory to grow by";
    if (base_ != nullptr) std::memset(base_, 1, kSize);
  }
  Growth(const Growth&) = delete;
  Growth& operator=(const Growth&) = delete;
  ~Growth() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }

 private:
  static constexpr std::size_t kSize = std::size_t{24} << 20;
  void* base_;
};

TEST(HeaderMemoryBound, ExceededOnlyByGrowthWhileItsExchangeIsTheOnlyOne) {
  enum class Other { kNone, kEndedBefore, kRunsBeside, kBeganAndEndedMeanwhile };
  struct Case {
    const char* name;
    bool watched;
    Other other;
    bool exceeded;
  };
  const Case kCases[] = {
      {"alone", true, Other::kNone, true},
      // The launcher's exchanges follow one another: the manifest's, then the executable's.
      {"after another exchange had ended", true, Other::kEndedBefore, true},
      {"where WinHTTP bounds the headers itself", false, Other::kNone, false},
      {"another exchange runs beside it", true, Other::kRunsBeside, false},
      {"another exchange began and ended meanwhile", true, Other::kBeganAndEndedMeanwhile, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.other == Other::kEndedBefore) const ExchangeInFlight before;
    std::optional<ExchangeInFlight> beside;
    if (c.other == Other::kRunsBeside) beside.emplace();
    const ExchangeInFlight mine;
    HeaderMemoryBound bound(c.watched);
    EXPECT_FALSE(bound.exceeded()) << "nothing has grown yet";
    if (c.other == Other::kBeganAndEndedMeanwhile) const ExchangeInFlight meanwhile;
    const Growth grown;
    EXPECT_EQ(bound.exceeded(), c.exceeded);
    EXPECT_EQ(bound.exceeded(), c.exceeded) << "the second check agrees";
  }
}

// Once another exchange has run, growth never counts again, even when it has ended.
TEST(HeaderMemoryBound, StaysOffOnceAnotherExchangeWasSeen) {
  const ExchangeInFlight mine;
  HeaderMemoryBound bound(true);
  { const ExchangeInFlight other; }
  EXPECT_FALSE(bound.exceeded());
  const Growth grown;
  EXPECT_FALSE(bound.exceeded());
}

}  // namespace
}  // namespace qolu::win
