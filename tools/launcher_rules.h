// What a launcher decides about a configuration and a feed release, as the publisher tool
// reports it before anything reaches a user.
#pragma once

#include <string>

#include "portable/core/ed25519_sign.h"
#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu::publish {

// The launcher's start-up checks of its configuration (accept: Validate, then the stable channel,
// "客户端更新通道无效"); plus a public key that can verify anything at all.
[[nodiscard]] Status checkLauncherConfig(const Config& config);

// A stable launcher that trusts `key`, as far as Decode looks at its configuration.
[[nodiscard]] Config launcherTrusting(const Ed25519KeyPair& key);

// True when a launcher running its seed stages the release (decideStaging).
[[nodiscard]] bool wouldStage(const Config& config, const Release& release);

// What a launcher running its seed does with a release it has decoded (decideStaging): stage it,
// or nothing to do, and why. One line.
[[nodiscard]] std::string stagingDecision(const Config& config, const Release& release);

}  // namespace qolu::publish
