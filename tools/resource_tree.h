// The resource tree of a PE image's resource section (.rsrc): directories of types, names and
// languages, and the data they lead to. Read from a section's bytes and written back as a section
// of its own, so that resources can be replaced in an image that has already been linked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/error.h"
#include "portable/core/random_access_reader.h"

namespace qolu::publish {

inline constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
inline constexpr std::uint32_t kResourceTypeRcData = 10;   // RT_RCDATA

// One entry of a resource directory: a subdirectory or a data leaf, under a name or a number.
struct ResourceNode {
  bool Named = false;
  std::u16string Name;   // when Named
  std::uint32_t Id = 0;  // when not Named

  bool IsDirectory = false;
  // Directory: the header fields as stored, and the entries in their stored order (named entries
  // first, as the format requires).
  std::uint32_t Characteristics = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint16_t MajorVersion = 0;
  std::uint16_t MinorVersion = 0;
  std::vector<ResourceNode> Children;
  // Data leaf: where its data lie in the section, and the data themselves unless only the
  // layout was read.
  std::uint32_t DataOffset = 0;
  std::uint32_t DataSize = 0;
  std::string Data;
  std::uint32_t CodePage = 0;
  std::uint32_t Reserved = 0;
};

// The tree of a resource section whose bytes (its raw data, VirtualSize long) are mapped at
// `sectionRva`. Every offset and every data address must lie inside the section, the tree may
// be three levels deep at most, no directory or data entry may be reached twice, and the leaves
// (4,096 at most) may hold no more data than the section; otherwise an error starting with
// "resources: ".
[[nodiscard]] Result<ResourceNode> readResourceTree(std::string_view section,
                                                    std::uint32_t sectionRva);

// The same tree read from a file as it goes, `sectionSize` bytes from `sectionOffset`, without
// the leaves' data: each leaf tells where its data lie (DataOffset, DataSize) and its Data stays
// empty. A read error is the reader's.
[[nodiscard]] Result<ResourceNode> readResourceLayout(RandomAccessReader& file,
                                                      std::uint64_t sectionOffset,
                                                      std::uint32_t sectionSize,
                                                      std::uint32_t sectionRva);

// The bytes of a resource section holding `root`, to be mapped at `sectionRva`: the
// directories, their name strings, the data entries, then each leaf's data aligned to 8 bytes.
[[nodiscard]] std::string writeResourceTree(const ResourceNode& root, std::uint32_t sectionRva);

// The entry of `directory` with that number or name; null when there is none.
[[nodiscard]] ResourceNode* findResource(ResourceNode& directory, std::uint32_t id);
[[nodiscard]] ResourceNode* findResource(ResourceNode& directory, std::u16string_view name);

}  // namespace qolu::publish
