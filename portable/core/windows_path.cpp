#include "portable/core/windows_path.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qolu {

namespace {

[[nodiscard]] bool isSeparator(char c) { return c == '\\' || c == '/'; }
[[nodiscard]] bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The volume name at the start of a path: a drive "C:", or for a path with two leading
// separators (UNC "\\server\share", device "\\.\C:", "\\?\C:") everything up to the separator
// that follows the second component. Empty when the path has none.
[[nodiscard]] std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
  int separators = 0;
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (isSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

[[nodiscard]] bool isUncVolume(std::string_view volume) {
  return volume.size() >= 2 && isSeparator(volume[0]) && isSeparator(volume[1]);
}

// One Unicode code point of UTF-8 text. A byte that starts no well-formed sequence becomes a
// value above the Unicode range, so it only ever matches the same byte.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

[[nodiscard]] CodePoint decodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  const CodePoint invalid{0x110000u + lead, 1};
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  if (at + length > text.size()) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return invalid;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
  return {value, length};
}

// Upper case as the file system compares names, for the scripts that user-profile folder names
// are commonly written in (Latin, Greek, Cyrillic); other characters compare as they are.
[[nodiscard]] char32_t foldCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)) {
    return c - 0x20;
  }
  if (c == 0xFF) return 0x178;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  // The dotted and dotless i (U+0130, U+0131) have no plain partner and stay as they are.
  const bool pairedLatin =
      (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool pairedLatinOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (pairedLatin && (c % 2 == 1)) return c - 1;
  if (pairedLatinOdd && (c % 2 == 0)) return c - 1;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

[[nodiscard]] bool equalIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const CodePoint x = decodeUtf8(a, i);
    const CodePoint y = decodeUtf8(b, j);
    if (foldCase(x.value) != foldCase(y.value)) return false;
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

// The components of a cleaned path below its volume and root.
[[nodiscard]] std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

[[nodiscard]] std::string join(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined.push_back('\\');
    joined += parts[i];
  }
  return joined;
}

// A cleaned path taken apart: the volume, whether a root separator follows it, and the rest
// below the root ("" for the root itself, "." for an empty relative path).
struct SplitPath {
  std::string_view volume;
  bool rooted = false;
  std::string_view rest;
};

[[nodiscard]] SplitPath splitCleaned(std::string_view cleaned) {
  SplitPath split;
  split.volume = cleaned.substr(0, volumeLength(cleaned));
  std::string_view rest = cleaned.substr(split.volume.size());
  // A UNC share is always a root, whether or not a separator follows the share name.
  split.rooted = isUncVolume(split.volume) || (!rest.empty() && rest.front() == '\\');
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (rest == ".") rest = {};
  split.rest = rest;
  return split;
}

// Windows opens these names as devices whatever folder they are written in, also with an
// extension ("NUL.txt") or trailing spaces.
[[nodiscard]] bool isReservedDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper.push_back(asciiUpper(c));
  static constexpr std::array<std::string_view, 4> kNames = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view name : kNames) {
    if (upper == name) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// A relative path that stays inside its base: not empty, not rooted, no drive or stream colon,
// no device name, and not climbing out with "..".
[[nodiscard]] bool isLocalRelativePath(std::string_view relative) {
  if (relative.empty() || isSeparator(relative.front())) return false;
  if (relative.find(':') != std::string_view::npos) return false;
  const std::string cleaned = cleanWindowsPath(relative);
  for (const std::string_view part : components(cleaned)) {
    if (isReservedDeviceName(part)) return false;
  }
  return cleaned != ".." && !cleaned.starts_with("..\\");
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '/') c = '\\';
  }
  const std::string_view whole = slashed;
  const std::string_view volume = whole.substr(0, volumeLength(whole));
  const std::string_view rest = whole.substr(volume.size());
  if (rest.empty()) return isUncVolume(volume) ? std::string(volume) : std::string(volume) + ".";

  const bool rooted = rest.front() == '\\';
  std::vector<std::string_view> kept;
  for (const std::string_view part : components(rest)) {
    if (part == ".") continue;
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(part);  // a relative path may climb above its start; a root has no parent
    }
  }

  std::string cleaned(volume);
  if (rooted) {
    // A share name is a root of its own and, like every folder but a drive root, keeps no
    // trailing separator.
    if (kept.empty() && isUncVolume(volume)) return cleaned;
    cleaned.push_back('\\');
    return cleaned + join(kept);
  }
  if (kept.empty()) return cleaned + ".";
  // "a\..\C:x" must not turn into the drive-relative "C:x": a leading component with a colon
  // would read as a volume name.
  if (volume.empty() && kept.front().find(':') != std::string_view::npos) cleaned = ".\\";
  return cleaned + join(kept);
}

bool isAbsoluteWindowsPath(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && isSeparator(path[2]);
}

std::optional<std::string> relativeWindowsPath(std::string_view base, std::string_view target) {
  const std::string cleanBase = cleanWindowsPath(base);
  const std::string cleanTarget = cleanWindowsPath(target);
  if (equalIgnoringCase(cleanBase, cleanTarget)) return ".";

  const SplitPath from = splitCleaned(cleanBase);
  const SplitPath to = splitCleaned(cleanTarget);
  if (from.rooted != to.rooted || !equalIgnoringCase(from.volume, to.volume)) return std::nullopt;

  const std::vector<std::string_view> fromParts = components(from.rest);
  const std::vector<std::string_view> toParts = components(to.rest);
  std::size_t common = 0;
  while (common < fromParts.size() && common < toParts.size() &&
         equalIgnoringCase(fromParts[common], toParts[common])) {
    ++common;
  }
  // A base that still climbs ("..\x") has an unknown parent: no way back down is known.
  if (common < fromParts.size() && fromParts[common] == "..") return std::nullopt;

  std::vector<std::string_view> relative(fromParts.size() - common, "..");
  relative.insert(relative.end(), toParts.begin() + static_cast<std::ptrdiff_t>(common),
                  toParts.end());
  if (relative.empty()) return ".";
  return join(relative);
}

bool isInsideTemporaryFolder(std::string_view tempFolder, std::string_view root) {
  // Cleaning also drops the trailing separator that Windows reports, keeping a drive root "C:\".
  const std::optional<std::string> relative = relativeWindowsPath(tempFolder, root);
  if (!relative) return false;
  return *relative == "." || isLocalRelativePath(*relative);
}

}  // namespace qolu
