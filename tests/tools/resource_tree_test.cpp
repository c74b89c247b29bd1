// The resource-tree reader on trees written by the tool's own writer and on hostile sections
// built byte by byte: a tree whose entries share a subdirectory or a data entry (a few hundred
// bytes that would expand to millions of leaves), too many leaves, data that add up to more than
// the section, and the layout read from a file as it goes, without the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/le_bytes.h"
#include "tools/resource_tree.h"

namespace qolu::publish {
namespace {

constexpr std::uint32_t kRva = 0x5000;

ResourceNode directory(std::vector<ResourceNode> children) {
  ResourceNode node;
  node.IsDirectory = true;
  node.Children = std::move(children);
  return node;
}

ResourceNode withId(ResourceNode node, std::uint32_t id) {
  node.Id = id;
  return node;
}

ResourceNode leaf(std::string data) {
  ResourceNode node;
  node.Data = std::move(data);
  node.CodePage = 1252;
  return node;
}

// Types, names and languages: two RCDATA resources of one language each.
ResourceNode sampleTree() {
  return directory({withId(directory({withId(directory({withId(leaf("config"), 1033)}), 1),
                                      withId(directory({withId(leaf("seed bytes"), 1033)}), 2)}),
                           kResourceTypeRcData)});
}

// A directory header with `count` numbered entries, each pointing at `target`.
std::string directoryOf(std::size_t count, std::uint32_t target) {
  std::string bytes(16 + 8 * count, '\0');
  storeLe16At(bytes, 14, static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    storeLe32At(bytes, 16 + 8 * i, static_cast<std::uint32_t>(i + 1));
    storeLe32At(bytes, 16 + 8 * i + 4, target);
  }
  return bytes;
}

TEST(ResourceTree, ReadsBackWhatItWrites) {
  const std::string section = writeResourceTree(sampleTree(), kRva);
  auto tree = readResourceTree(section, kRva);
  ASSERT_TRUE(tree) << tree.error().text();
  const ResourceNode& names = tree->Children.at(0);
  EXPECT_EQ(names.Id, kResourceTypeRcData);
  EXPECT_EQ(names.Children.at(0).Children.at(0).Data, "config");
  EXPECT_EQ(names.Children.at(1).Children.at(0).Data, "seed bytes");
  EXPECT_EQ(names.Children.at(1).Children.at(0).CodePage, 1252u);

  // The layout alone, from a reader of a file in which the section starts at offset 100.
  const std::string file = std::string(100, 'x') + section;
  MemoryReader reader(asBytes(file));
  auto layout = readResourceLayout(reader, 100, static_cast<std::uint32_t>(section.size()), kRva);
  ASSERT_TRUE(layout) << layout.error().text();
  const ResourceNode& seed = layout->Children.at(0).Children.at(1).Children.at(0);
  EXPECT_TRUE(seed.Data.empty());
  EXPECT_EQ(file.substr(100 + seed.DataOffset, seed.DataSize), "seed bytes");
}

TEST(ResourceTree, RefusesHostileSections) {
  // Root with 100 entries all leading to one directory of 100 entries, all leading to one
  // language directory of 100 entries, all leading to one data entry: 10^6 leaves from 2.5 KB.
  const std::uint32_t names = 16 + 8 * 100;
  const std::uint32_t languages = names + 16 + 8 * 100;
  const std::uint32_t data = languages + 16 + 8 * 100;
  std::string shared = directoryOf(100, 0x80000000u | names) +
                       directoryOf(100, 0x80000000u | languages) + directoryOf(100, data);
  shared += std::string(16, '\0');
  storeLe32At(shared, data, kRva + data);
  storeLe32At(shared, data + 4, 16);

  // Two entries that lead to one data entry.
  std::string sharedLeaf = directoryOf(2, 32);
  sharedLeaf += std::string(16 + 4, '\0');
  storeLe32At(sharedLeaf, 32, kRva + 48);
  storeLe32At(sharedLeaf, 36, 4);

  // A flat tree of 5,000 data entries.
  const std::size_t many = 5000;
  std::string flat = directoryOf(many, 0);
  const std::uint32_t firstEntry = static_cast<std::uint32_t>(flat.size());
  for (std::size_t i = 0; i < many; ++i) {
    storeLe32At(flat, 16 + 8 * i + 4, static_cast<std::uint32_t>(firstEntry + 16 * i));
  }
  flat += std::string(16 * many, '\0');
  for (std::size_t i = 0; i < many; ++i) storeLe32At(flat, firstEntry + 16 * i, kRva);

  // Two data entries that each claim most of the section.
  std::string overlapping = directoryOf(2, 0);
  const std::uint32_t entries = static_cast<std::uint32_t>(overlapping.size());
  storeLe32At(overlapping, 16 + 4, entries);
  storeLe32At(overlapping, 16 + 8 + 4, entries + 16);
  overlapping += std::string(32 + 1000, '\0');
  for (std::uint32_t at : {entries, entries + 16}) {
    storeLe32At(overlapping, at, kRva + entries + 32);
    storeLe32At(overlapping, at + 4, 1000);
  }

  const std::pair<const char*, std::string> kCases[] = {
      {"resources: an entry is reached twice", shared},
      {"resources: an entry is reached twice", sharedLeaf},
      {"resources: more than 4096 resources", flat},
      {"resources: the resources' data add up to more than the section", overlapping},
  };
  for (const auto& [message, section] : kCases) {
    SCOPED_TRACE(message);
    auto tree = readResourceTree(section, kRva);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().text(), message);
    MemoryReader reader(asBytes(section));
    auto layout = readResourceLayout(reader, 0, static_cast<std::uint32_t>(section.size()), kRva);
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().text(), message);
  }
}

}  // namespace
}  // namespace qolu::publish
