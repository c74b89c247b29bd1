#include "portable/portable/launch_sequence.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "portable/core/command_line.h"
#include "portable/portable/cache_root.h"
#include "portable/portable/embedded_inputs.h"
#include "portable/portable/exit_recording.h"
#include "portable/portable/held_start.h"
#include "portable/portable/release_choice.h"
#include "portable/portable/seed_preparation.h"
#include "portable/portable/update_task.h"
#include "portable/update/accepted_config.h"
#include "portable/update/release.h"
#include "portable/update/store.h"
#include "portable/win/environment.h"
#include "portable/win/process.h"
#include "portable/win/winhttp_client.h"

namespace qolu::launcher {
namespace {

// The client started for this run, and the release it is.
struct Running {
  Release release;
  win::Child child;
  std::chrono::steady_clock::time_point started;
};

// Configuration, cache root and store. Nothing is written to the disk before the configuration
// and the cache root have been accepted.
Result<Store> acceptedStore(const EmbeddedInputs& inputs) {
  auto config = acceptedConfig(inputs.ConfigText);
  if (!config) return fail(config.error());
  auto root = cacheRoot(*config);
  if (!root) return fail(root.error());
  return Store{std::move(*root), std::move(*config), HTTPClient()};
}

Result<Running> running(const Store& store, Result<win::Child> child) {
  if (!child) return fail(Error::wrap("客户端启动失败: %w", child.error()));
  return Running{store.Config.Seed, std::move(*child), std::chrono::steady_clock::now()};
}

// Starts the seed. An intact seed's process is created while the worker takes its digest, and it
// runs once the digest has matched; the handle goes with this call. A seed whose digest differs
// is ended unresumed and written again, and the seed written is started.
Result<Running> startSeed(const Store& store, SeedPreparation& seed,
                          const std::vector<std::string>& args) {
  if (const HeldExecutable* held = seed.held()) {
    auto child = win::startSuspended(held->Path, args);
    if (seed.heldIsIntact()) {
      auto started = child ? running(store, letHeldRun(*child, held->Held))
                           : running(store, fail(child.error()));
      static_cast<void>(seed.take());  // the seed's handle, not held while the client runs
      return started;
    }
    // `child` ends here, unresumed, so that no process maps the file that is written again.
  }
  auto prepared = seed.take();
  if (!prepared) return fail(Error::wrap("无法在本机应用数据目录准备客户端：%w", prepared.error()));
  auto child = win::startSuspended(prepared->Path, args);
  if (!child) return running(store, fail(child.error()));
  return running(store, letHeldRun(*child, prepared->Held));
}

// Starts the newest staged release that starts, else the seed, while `seed` is being prepared on
// the worker thread. The seed's outcome is waited for before anything runs: a seed that cannot
// be prepared fails the launcher, and only then can the seed's start fail it. The seed's handle is
// let go when this returns, so that it is not held while the client runs.
Result<Running> startClient(const Store& store, SeedPreparation& seed,
                            const std::vector<std::string>& args) {
  if (auto staged = startStagedRelease(
          store, args, [&seed] { return seed.prepared(); }, seed.digestWorker())) {
    static_cast<void>(seed.take());  // the seed's handle, which the staged release does not need
    return Running{std::move(staged->Running), std::move(staged->Child), staged->StartTime};
  }
  return startSeed(store, seed, args);
}

}  // namespace

Result<std::int64_t> run() {
  const auto inputs = embeddedInputs();
  if (!inputs) return fail(inputs.error());
  const auto store = acceptedStore(*inputs);
  if (!store) return fail(store.error());

  const std::vector<std::string> args = launcherArguments(win::processCommandLine());
  // The start's one worker thread installs or re-verifies the seed while the release choice
  // verifies, and then runs the update check while the client runs. When nothing started, `seed`
  // still holds the worker on return and tells it, as it goes, that no check comes.
  SeedPreparation seed(*store, inputs->Seed);
  auto running = startClient(*store, seed, args);
  if (!running) return fail(running.error());

  auto update = UpdateTask::start(seed.worker(), *store, running->release);
  const auto exitCode = running->child.wait();
  // Taken before the task is stopped: waiting for it must not make a quick failure look long.
  const auto elapsed = std::chrono::steady_clock::now() - running->started;
  update.cancelAndWait();
  if (!exitCode) return fail(exitCode.error());
  noteExit(*store, running->release, elapsed, *exitCode);
  return static_cast<std::int64_t>(*exitCode);
}

}  // namespace qolu::launcher
