#include "portable/portable/launch_sequence.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "portable/core/command_line.h"
#include "portable/portable/accepted_config.h"
#include "portable/portable/cache_root.h"
#include "portable/portable/embedded_inputs.h"
#include "portable/portable/exit_recording.h"
#include "portable/portable/release_choice.h"
#include "portable/portable/update_task.h"
#include "portable/update/http_client.h"
#include "portable/update/release.h"
#include "portable/update/store.h"
#include "portable/update/store/save_blob.h"
#include "portable/win/environment.h"
#include "portable/win/process.h"

namespace qolu::launcher {
namespace {

// What the sequence knows once the seed is in place in the cache root. The seed's verified
// handle is held until the seed has started or a staged release has started instead.
struct Prepared {
  Store store;
  VerifiedExecutable seed;
};

// The client started for this run, and the release it is.
struct Running {
  Release release;
  win::Child child;
  std::chrono::steady_clock::time_point started;
};

// Configuration, cache root, store and seed installation. Nothing is written to the disk
// before the configuration and the cache root have been accepted.
Result<Prepared> prepare(const EmbeddedInputs& inputs) {
  auto config = acceptedConfig(inputs.ConfigText);
  if (!config) return fail(config.error());
  auto root = cacheRoot(*config);
  if (!root) return fail(root.error());

  Store store{std::move(*root), std::move(*config), HTTPClient()};
  auto seed = PrepareSeed(store, inputs.Seed);
  if (!seed) return fail(Error::wrap("无法在本机应用数据目录准备客户端：%w", seed.error()));
  return Prepared{std::move(store), std::move(*seed)};
}

// Starts the seed while its verified handle is still held; the handle goes with this call.
Result<Running> startSeed(const Store& store, VerifiedExecutable seed,
                          const std::vector<std::string>& args) {
  auto child = win::start(seed.Path, args);
  if (!child) return fail(Error::wrap("客户端启动失败: %w", child.error()));
  return Running{store.Config.Seed, std::move(*child), std::chrono::steady_clock::now()};
}

// The newest staged release that starts, else the seed. Only the seed's start can fail. Either
// way the seed's handle is let go here, so that it is not held while the client runs.
Result<Running> startClient(Prepared& prepared, const std::vector<std::string>& args) {
  VerifiedExecutable seed = std::move(prepared.seed);
  if (auto staged = startStagedRelease(prepared.store, args)) {
    return Running{std::move(staged->Running), std::move(staged->Child), staged->StartTime};
  }
  return startSeed(prepared.store, std::move(seed), args);
}

}  // namespace

Result<std::int64_t> run() {
  const auto inputs = embeddedInputs();
  if (!inputs) return fail(inputs.error());
  auto prepared = prepare(*inputs);
  if (!prepared) return fail(prepared.error());

  const std::vector<std::string> args = launcherArguments(win::processCommandLine());
  auto running = startClient(*prepared, args);
  if (!running) return fail(running.error());

  auto update = UpdateTask::start(prepared->store, running->release);
  const auto exitCode = running->child.wait();
  // Taken before the task is stopped: waiting for it must not make a quick failure look long.
  const auto elapsed = std::chrono::steady_clock::now() - running->started;
  update.cancelAndWait();
  if (!exitCode) return fail(exitCode.error());
  noteExit(prepared->store, running->release, elapsed, *exitCode);
  return static_cast<std::int64_t>(*exitCode);
}

}  // namespace qolu::launcher
