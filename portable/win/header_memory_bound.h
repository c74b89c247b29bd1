#pragma once

#include <cstddef>
#include <cstdint>

namespace qolu::win {

// Counts the exchanges of this process while they live, so that memory growth can be laid at one
// exchange's door only when no other exchange was busy meanwhile.
class ExchangeInFlight {
 public:
  ExchangeInFlight();
  ExchangeInFlight(const ExchangeInFlight&) = delete;
  ExchangeInFlight& operator=(const ExchangeInFlight&) = delete;
  ~ExchangeInFlight();
};

// Where WinHTTP does not bound the response headers itself (Wine 8 refuses the option and keeps
// every header line a server sends, so endless headers grow the process without end), the growth
// of the process's committed memory from a request's sending to its headers' arrival stands in for
// their size. Growth is the headers' only while their exchange is the process's one exchange: in
// the launcher it always is (the client runs in a process of its own and the launch sequence waits
// for it), and any other exchange that lives or begins meanwhile switches the bound off for good,
// leaving the exchange's time limit as its only bound, as before.
class HeaderMemoryBound {
 public:
  // `watched` is false where WinHTTP bounds the headers itself.
  explicit HeaderMemoryBound(bool watched);

  // True once the headers arriving have cost more than the bound.
  [[nodiscard]] bool exceeded();

 private:
  bool watched_;
  std::size_t committedAtStart_;
  std::uint64_t exchangesBegunAtStart_;
};

}  // namespace qolu::win
