#include "tools/version_block.h"

#include <charconv>
#include <regex>

#include "portable/update/release.h"
#include "tools/le_bytes.h"

namespace qolu::publish {
namespace {

constexpr std::size_t kNodeHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;
constexpr int kMaxDepth = 8;

Error malformed(const std::string& what) { return Error::message("version block: " + what); }

std::size_t alignUp4(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

Result<VersionNode> readNode(std::string_view bytes, std::size_t start, int depth) {
  if (depth > kMaxDepth) return fail(malformed("nested too deeply"));
  if (start + kNodeHeaderSize > bytes.size()) return fail(malformed("a node lies outside"));
  const std::size_t length = loadLe16At(bytes, start);
  const std::size_t valueLength = loadLe16At(bytes, start + 2);
  const std::uint16_t type = loadLe16At(bytes, start + 4);
  if (length < kNodeHeaderSize || start + length > bytes.size() || type > 1) {
    return fail(malformed("a node's length or type does not make sense"));
  }
  const std::size_t end = start + length;
  VersionNode node;
  node.Text = type == 1;
  std::size_t at = start + kNodeHeaderSize;
  for (;;) {
    if (at + 2 > end) return fail(malformed("a key has no end"));
    const char16_t unit = static_cast<char16_t>(loadLe16At(bytes, at));
    at += 2;
    if (unit == 0) break;
    node.Key.push_back(unit);
  }
  at = alignUp4(at);
  const std::size_t valueBytes = node.Text ? 2 * valueLength : valueLength;
  if (valueBytes > 0) {
    if (at + valueBytes > end) return fail(malformed("a value lies outside its node"));
    node.Value = std::string(bytes.substr(at, valueBytes));
    at += valueBytes;
  }
  for (at = alignUp4(at); at < end; at = alignUp4(at)) {
    auto child = readNode(bytes.substr(0, end), at, depth + 1);
    if (!child) return child;
    at += loadLe16At(bytes, at);
    node.Children.push_back(std::move(*child));
  }
  return node;
}

void writeNode(std::string& out, const VersionNode& node) {
  const std::size_t start = out.size();
  out.append(kNodeHeaderSize, '\0');
  for (const char16_t unit : node.Key) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  out.append(2, '\0');
  out.resize(alignUp4(out.size()), '\0');
  out += node.Value;
  for (const VersionNode& child : node.Children) {
    out.resize(alignUp4(out.size()), '\0');
    writeNode(out, child);
  }
  storeLe16At(out, start, static_cast<std::uint16_t>(out.size() - start));
  const std::size_t valueLength = node.Text ? node.Value.size() / 2 : node.Value.size();
  storeLe16At(out, start + 2, static_cast<std::uint16_t>(valueLength));
  storeLe16At(out, start + 4, node.Text ? 1 : 0);
}

// The UTF-16 text value of an ASCII text, NUL included.
std::string textValue(std::string_view ascii) {
  std::string value;
  for (const char c : ascii) {
    value.push_back(c);
    value.push_back('\0');
  }
  value.append(2, '\0');
  return value;
}

// Sets the two version strings in every string table below `node`; how many were set.
int setVersionStrings(VersionNode& node, std::string_view version) {
  int set = 0;
  for (VersionNode& child : node.Children) {
    if (child.Key == u"FileVersion" || child.Key == u"ProductVersion") {
      if (child.Children.empty()) {
        child.Text = true;
        child.Value = textValue(version);
        ++set;
        continue;
      }
    }
    set += setVersionStrings(child, version);
  }
  return set;
}

// A number of the version text as the build's resource script gets it: more than five digits or
// above 65535 is 65535.
std::uint16_t clamped(const std::string& digits) {
  if (digits.size() > 5) return 65535;
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return static_cast<std::uint16_t>(value > 65535 ? 65535 : value);
}

// The string tables: the children of the StringFileInfo node.
std::vector<VersionNode*> stringTables(VersionNode& root) {
  std::vector<VersionNode*> tables;
  for (VersionNode& child : root.Children) {
    if (child.Key != u"StringFileInfo") continue;
    for (VersionNode& table : child.Children) tables.push_back(&table);
  }
  return tables;
}

}  // namespace

std::optional<std::string> stringValue(const VersionNode& root, std::u16string_view key) {
  for (const VersionNode& info : root.Children) {
    if (info.Key != u"StringFileInfo") continue;
    for (const VersionNode& table : info.Children) {
      for (const VersionNode& value : table.Children) {
        if (value.Key != key || !value.Text) continue;
        std::string text;
        for (std::size_t at = 0; at + 1 < value.Value.size(); at += 2) {
          const auto unit = static_cast<char16_t>(loadLe16At(value.Value, at));
          if (unit == 0) break;
          text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return text;
      }
    }
  }
  return std::nullopt;
}

Status setStringValue(VersionNode& root, std::u16string_view key, std::string_view text) {
  const std::vector<VersionNode*> tables = stringTables(root);
  if (tables.empty()) return fail(malformed("it has no string table"));
  for (VersionNode* table : tables) {
    VersionNode* slot = nullptr;
    for (VersionNode& value : table->Children) {
      if (value.Key == key) slot = &value;
    }
    if (slot == nullptr) {
      slot = &table->Children.emplace_back();
      slot->Key = std::u16string(key);
    }
    slot->Text = true;
    slot->Value = textValue(text);
    slot->Children.clear();
  }
  return {};
}

Result<VersionNode> readVersionBlock(std::string_view bytes) {
  auto root = readNode(bytes, 0, 0);
  if (!root) return root;
  if (root->Key != u"VS_VERSION_INFO") return fail(malformed("the root is not VS_VERSION_INFO"));
  return root;
}

std::string writeVersionBlock(const VersionNode& root) {
  std::string out;
  writeNode(out, root);
  return out;
}

std::string versionTextOf(std::string_view configText) {
  const auto config = decodeConfig(configText);
  if (!config) return "unknown";
  static const std::regex kVersionForm("^[A-Za-z0-9][A-Za-z0-9._-]*$");
  const std::string& version = config->Seed.Version;
  return std::regex_match(version, kVersionForm) ? version : "unknown";
}

std::array<std::uint16_t, 4> versionNumbersOf(std::string_view version) {
  std::array<std::uint16_t, 4> numbers{};
  static const std::regex kLeading("^([0-9]+)\\.([0-9]+)\\.([0-9]+)");
  static const std::regex kNative("-native\\.([0-9]+)");
  const std::string text(version);
  std::smatch match;
  if (!std::regex_search(text, match, kLeading)) return numbers;
  for (int i = 0; i < 3; ++i) numbers[i] = clamped(match[i + 1].str());
  if (std::regex_search(text, match, kNative)) numbers[3] = clamped(match[1].str());
  return numbers;
}

Status setVersion(VersionNode& root, std::string_view version,
                  const std::array<std::uint16_t, 4>& numbers) {
  std::string& fixed = root.Value;
  if (fixed.size() < kFixedInfoSize || loadLe32At(fixed, 0) != kFixedInfoSignature) {
    return fail(malformed("it has no fixed file information"));
  }
  const std::uint32_t high = static_cast<std::uint32_t>(numbers[0]) << 16 | numbers[1];
  const std::uint32_t low = static_cast<std::uint32_t>(numbers[2]) << 16 | numbers[3];
  for (const std::size_t at : {8u, 16u}) storeLe32At(fixed, at, high);
  for (const std::size_t at : {12u, 20u}) storeLe32At(fixed, at, low);
  if (setVersionStrings(root, version) == 0) {
    return fail(malformed("it has no FileVersion or ProductVersion string"));
  }
  return {};
}

}  // namespace qolu::publish
