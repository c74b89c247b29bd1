// The records of use by which the builds of the launcher that share one cache root know each
// other. Builds with the same channel and key share the cache root, each with a seed of its own,
// and each lists only the staged releases above its own seed; so one build's sweep may remove a
// release at or below its seed, or another build's seed, only once every build that could still
// start it is known to be out of use. Every start of a build rewrites its record,
// "seed-%010u-<digest>.used" after its seed's revision and digest: the record's last write is the
// build's last start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "portable/update/store.h"

namespace qolu {

// A start within this long of the record's last write leaves the record as it is: a day-old
// question asked of records that live for months needs no write, and no flush, at every start.
inline constexpr std::int64_t kUseRecordRefreshSeconds = 3600;
// A build whose record is older than this is out of use. 90 days: a client started once a month,
// or left alone over a holiday or a season, keeps its seed and the releases it may start; a build
// that comes back later still starts, from its seed, and downloads the feed's release again.
inline constexpr std::int64_t kOutOfUseAfterSeconds = 90 * 86400;

// The seed that a record's name describes.
struct RecordedSeed {
  std::uint32_t Revision = 0;
  std::string SHA256;
};
// The seed a name of the form above describes; nullopt for any other name.
[[nodiscard]] std::optional<RecordedSeed> recordedSeed(std::string_view name);

// Rewrites the record of this build (the store's seed) through atomicFile, unless it was written
// less than kUseRecordRefreshSeconds ago; a record dated in the future is rewritten. It holds the
// seed's version and a line feed, for whoever reads the folder. Errors are returned; the caller
// may ignore them, since a record a little older only brings the day its build counts as out of
// use a little closer.
[[nodiscard]] Status recordUse(const Store& store, std::int64_t nowUnixSeconds);

}  // namespace qolu
