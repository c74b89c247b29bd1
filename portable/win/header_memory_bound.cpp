#include "portable/win/header_memory_bound.h"

#include <atomic>

#include "portable/win/windows_api.h"
// After <windows.h>, which it builds on.
#include <psapi.h>

namespace qolu::win {

namespace {

// Eight times Windows' 64 KiB cap: Wine keeps each header line several times over (the raw text,
// its wide copy, the parsed name and value), and a legitimate answer never comes near it.
constexpr std::size_t kHeaderMemoryBound = std::size_t{8} << 20;

std::atomic<int> exchangesInFlight{0};
std::atomic<std::uint64_t> exchangesBegun{0};

std::size_t committed() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PagefileUsage;  // Wine 8 reports no PrivateUsage; this is the same figure
}

}  // namespace

ExchangeInFlight::ExchangeInFlight() {
  exchangesInFlight.fetch_add(1);
  exchangesBegun.fetch_add(1);
}

ExchangeInFlight::~ExchangeInFlight() { exchangesInFlight.fetch_sub(1); }

HeaderMemoryBound::HeaderMemoryBound(bool watched)
    : watched_(watched),
      committedAtStart_(watched ? committed() : 0),
      exchangesBegunAtStart_(exchangesBegun.load()) {}

bool HeaderMemoryBound::exceeded() {
  if (!watched_) return false;
  if (exchangesInFlight.load() != 1 || exchangesBegun.load() != exchangesBegunAtStart_) {
    watched_ = false;  // growth from here on may be another exchange's
    return false;
  }
  return committed() > committedAtStart_ + kHeaderMemoryBound;
}

}  // namespace qolu::win
