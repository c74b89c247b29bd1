// Crash consistency under failing file services: an operation is run once for every file
// operation it makes, the N-th run with the N-th operation failing (faults::failOperation), each on
// a fresh cache root in the same starting state. After every run the cache root must keep the
// store's promise (cache_root_invariants.h), the same operation repeated without a fault must
// complete, and the next start must find a verified release to run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "portable/core/error.h"
#include "portable/update/store.h"
#include "portable/win/fault_injection.h"
#include "tests/support/file_contents.h"
#include "tests/win/cache_root_invariants.h"
#include "tests/win/staged_store.h"

namespace qolu::test {

// One starting state: `Prepare` puts it into a fresh staged store and returns the store that the
// operation works on (usually the staged store's own; another root or seed where the state asks
// for it). `seed` receives the seed's bytes, preset to the staged store's seed image.
struct FaultStart {
  std::string Name;
  std::function<Store(StagedStore& staged, std::vector<std::uint8_t>& seed)> Prepare;
};

using StoreOperation = std::function<Status(const Store& store)>;

struct FaultSweepFigures {
  int PointsTried = 0;  // runs in which the operation met its injected fault
  int Violations = 0;   // broken promises over all of them
};

namespace fault_sweep_detail {

struct World {
  StagedStore Staged;
  std::vector<std::uint8_t> Seed;
  Store Used;

  explicit World(const FaultStart& start) : Seed(Staged.seedImage()), Used(Staged.store()) {
    Used = start.Prepare(Staged, Seed);
  }
};

inline void addViolation(FaultSweepFigures& figures, const std::string& what) {
  ++figures.Violations;
  ADD_FAILURE() << what;
}

}  // namespace fault_sweep_detail

// Sweeps every fault point of `operation` from `start`. `settles`: a repeat after a fault ends in
// exactly the state of a run without faults, and a run that reports success under a fault has
// done all its work (true for operations without a later clean-up that may silently stop).
[[nodiscard]] inline FaultSweepFigures sweepFileFaults(const FaultStart& start,
                                                       const StoreOperation& operation,
                                                       bool settles = true) {
  using fault_sweep_detail::addViolation;
  using fault_sweep_detail::World;
  namespace faults = win::faults;
  SCOPED_TRACE("starting state: " + start.Name);
  FaultSweepFigures figures;

  CacheSnapshot completed;
  {
    World reference(start);
    faults::failOperation(0);
    if (const Status done = operation(reference.Used); !done) {
      ADD_FAILURE() << "the operation fails without a fault: " << done.error().text();
      return figures;
    }
    completed = snapshotOf(reference.Used.Root);
  }

  constexpr std::uint64_t kMostPoints = 10000;  // far beyond any operation here
  for (std::uint64_t point = 1; point <= kMostPoints; ++point) {
    SCOPED_TRACE("file operation " + std::to_string(point) + " fails");
    World world(start);
    const CacheSnapshot before = snapshotOf(world.Used.Root);
    faults::failOperation(point);
    const Status outcome = operation(world.Used);
    const std::uint64_t reached = faults::operationCount();
    faults::failOperation(0);

    if (reached < point) {
      // The operation ran to its end without meeting the fault: the sweep is complete.
      if (!outcome) addViolation(figures, "fails without a fault: " + outcome.error().text());
      for (const std::string& difference : differences(completed, snapshotOf(world.Used.Root))) {
        addViolation(figures, "a run without a fault leaves " + difference);
      }
      return figures;
    }
    ++figures.PointsTried;

    for (const std::string& violation : invariantViolations(world.Used, before, completed)) {
      addViolation(figures, violation);
    }
    if (outcome && settles) {
      for (const std::string& difference : differences(completed, snapshotOf(world.Used.Root))) {
        addViolation(figures, "reported success, but " + difference);
      }
    }
    // A run that failed is repeated, as the next launcher start would; one that succeeded under
    // a fault (one that only hit the removal of a renamed part file) has nothing left to redo.
    if (!outcome) {
      if (const Status again = operation(world.Used); !again) {
        addViolation(figures, "the repeat without a fault fails: " + again.error().text());
      } else if (settles) {
        for (const std::string& difference : differences(completed, snapshotOf(world.Used.Root))) {
          addViolation(figures, "after the repeat " + difference);
        }
      }
    }
    if (auto next = verifiedReleaseToRun(world.Used, world.Seed); !next) {
      addViolation(figures, "the next start has no verified release: " + next.error().text());
    }
  }
  addViolation(figures, "the operation never ran to its end");
  return figures;
}

// The figures of several starting states, added up.
inline FaultSweepFigures& operator+=(FaultSweepFigures& total, const FaultSweepFigures& more) {
  total.PointsTried += more.PointsTried;
  total.Violations += more.Violations;
  return total;
}

// "fault points tried: N, invariant violations: M" for the reliability summary.
[[nodiscard]] inline std::string faultLine(const std::string& operation,
                                           const FaultSweepFigures& figures) {
  return operation + ": fault points tried: " + std::to_string(figures.PointsTried) +
         ", invariant violations: " + std::to_string(figures.Violations);
}

}  // namespace qolu::test
