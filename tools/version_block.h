// The version block of an executable (the VS_VERSIONINFO resource) as a tree of keyed values, and
// the launcher's version numbers as the build writes them from the seed's version text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/error.h"

namespace qolu::publish {

// One node: a key, a value (binary, or UTF-16 text with its terminating NUL) and children.
struct VersionNode {
  std::u16string Key;
  bool Text = false;  // wType 1
  // Binary: the value bytes. Text: the UTF-16 code units of the value, NUL included, stored
  // little-endian as two bytes each.
  std::string Value;
  std::vector<VersionNode> Children;
};

// Reads the block; an error starting with "version block: " when it is malformed.
[[nodiscard]] Result<VersionNode> readVersionBlock(std::string_view bytes);
// The block's bytes, every node aligned to 4 bytes from the block's start.
[[nodiscard]] std::string writeVersionBlock(const VersionNode& root);

// The version text that the launcher's version block carries for a configuration document: the
// seed's version when the document decodes and the version has the form of one, else "unknown".
[[nodiscard]] std::string versionTextOf(std::string_view configText);
// FILEVERSION numbers for a version text: its three leading numbers and the number after
// "-native.", each at most 65535; zeros where the text has none.
[[nodiscard]] std::array<std::uint16_t, 4> versionNumbersOf(std::string_view version);

// Sets FileVersion and ProductVersion of every string table to `version`, and the file and
// product version numbers of the fixed part to `numbers`. An error when the block has no fixed
// part or no such strings.
[[nodiscard]] Status setVersion(VersionNode& root, std::string_view version,
                                const std::array<std::uint16_t, 4>& numbers);

// The text of the string value `key` in the first string table that has it (characters outside
// ASCII read as "?"); nullopt when no table has it.
[[nodiscard]] std::optional<std::string> stringValue(const VersionNode& root,
                                                     std::u16string_view key);

// Sets the string value `key` to the ASCII `text` in every string table, adding it where it is
// missing. An error when the block has no string table.
[[nodiscard]] Status setStringValue(VersionNode& root, std::u16string_view key,
                                    std::string_view text);

}  // namespace qolu::publish
