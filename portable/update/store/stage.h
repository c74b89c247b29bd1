// Staging of the feed's newest release.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "portable/core/error.h"
#include "portable/core/http_client.h"
#include "portable/update/store.h"
#include "portable/win/held_file.h"

namespace qolu {

// Fetches latest.json and stages the release it names. A value holds the staged release; an
// empty value means nothing to do. Errors come up unchanged, so a cancellation stays visible.
// The caller holds the update lock: Stage, Prune and Sweep of one cache root run in one launcher
// at a time, so that no other launcher's removal falls between the verification of an executable
// here and the receipt written for it. Readers (the release choice) take no lock, and atomic
// replacement shows them each file whole.
// The renames of the executable and the receipt wait per `holds` while another process holds
// one of their files.
[[nodiscard]] Result<std::optional<Release>> Stage(const Store& store, std::stop_token cancel,
                                                   std::uint32_t runningRevision,
                                                   const win::HoldWait& holds = {});

}  // namespace qolu
