#include "portable/win/random_number.h"

#include <chrono>
#include <mutex>
#include <random>

#include "portable/win/windows_api.h"

namespace qolu::win {

namespace {

struct Generator {
  std::mutex lock;
  std::mt19937 engine;
  std::optional<std::uint32_t> repeated;  // test builds only

  Generator() {
    // std::random_device alone could be deterministic on some runtimes; the clock and the
    // process id keep two launchers started in the same instant apart.
    std::random_device device;
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seeds{device(), device(), static_cast<unsigned>(ticks),
                        static_cast<unsigned>(static_cast<std::uint64_t>(ticks) >> 32),
                        static_cast<unsigned>(GetCurrentProcessId())};
    engine.seed(seeds);
  }
};

Generator& generator() {
  static Generator instance;
  return instance;
}

}  // namespace

std::uint32_t randomNumber() {
  Generator& g = generator();
  const std::lock_guard guard(g.lock);
  if (g.repeated) return *g.repeated;
  return static_cast<std::uint32_t>(g.engine());
}

#ifdef QOLU_FAULT_INJECTION
void seedRandomNumbers(std::uint32_t seed) {
  Generator& g = generator();
  const std::lock_guard guard(g.lock);
  g.engine.seed(seed);
}

void repeatRandomNumber(std::optional<std::uint32_t> value) {
  Generator& g = generator();
  const std::lock_guard guard(g.lock);
  g.repeated = value;
}
#endif

}  // namespace qolu::win
