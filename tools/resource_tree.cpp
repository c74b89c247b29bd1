#include "tools/resource_tree.h"

#include <algorithm>
#include <set>

#include "tools/le_bytes.h"

namespace qolu::publish {
namespace {

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// Types, names, languages: the depth every Windows resource tree has.
constexpr int kMaxDepth = 3;
constexpr std::size_t kDataAlignment = 8;
// A launcher carries about a dozen resources; no real image comes near this.
constexpr std::size_t kMaxLeaves = 4096;

Error malformed(const std::string& what) { return Error::message("resources: " + what); }

// Reads the tree from the section's bytes as it goes: each directory, entry and name where it
// lies, never the whole section unless the leaves' data are copied. Every directory and data
// entry is reached once at most (a tree whose entries share a subdirectory would otherwise
// expand to far more leaves than its bytes hold), the leaves are at most kMaxLeaves, and their
// data add up to no more than the section.
class TreeReader {
 public:
  TreeReader(RandomAccessReader& section, std::uint64_t base, std::uint32_t size, std::uint32_t rva,
             bool copyData)
      : reader_(section), base_(base), size_(size), rva_(rva), copyData_(copyData) {}

  Result<ResourceNode> directory(std::uint32_t offset, int depth) {
    if (depth > kMaxDepth) return fail(malformed("the tree is deeper than three levels"));
    if (!fits(offset, kDirectoryHeaderSize)) return fail(malformed("a directory lies outside"));
    if (!reached_.insert(offset).second) return fail(malformed("an entry is reached twice"));
    auto header = bytesAt(offset, kDirectoryHeaderSize);
    if (!header) return fail(header.error());
    ResourceNode node;
    node.IsDirectory = true;
    node.Characteristics = loadLe32At(*header, 0);
    node.TimeDateStamp = loadLe32At(*header, 4);
    node.MajorVersion = loadLe16At(*header, 8);
    node.MinorVersion = loadLe16At(*header, 10);
    const std::size_t count = std::size_t{loadLe16At(*header, 12)} + loadLe16At(*header, 14);
    const std::size_t first = offset + kDirectoryHeaderSize;
    if (!fits(first, count * kEntrySize)) {
      return fail(malformed("a directory's entries lie outside"));
    }
    auto entries = bytesAt(first, count * kEntrySize);
    if (!entries) return fail(entries.error());
    for (std::size_t i = 0; i < count; ++i) {
      auto entry =
          this->entry(std::string_view(*entries).substr(i * kEntrySize, kEntrySize), depth);
      if (!entry) return fail(entry.error());
      node.Children.push_back(std::move(*entry));
    }
    return node;
  }

 private:
  Result<ResourceNode> entry(std::string_view bytes, int depth) {
    const std::uint32_t name = loadLe32At(bytes, 0);
    const std::uint32_t target = loadLe32At(bytes, 4);
    Result<ResourceNode> node =
        (target & kHighBit) ? directory(target & ~kHighBit, depth + 1) : leaf(target);
    if (!node) return node;
    if (name & kHighBit) {
      auto text = string(name & ~kHighBit);
      if (!text) return fail(text.error());
      node->Named = true;
      node->Name = std::move(*text);
    } else {
      node->Id = name;
    }
    return node;
  }

  Result<ResourceNode> leaf(std::uint32_t offset) {
    if (!fits(offset, kDataEntrySize)) return fail(malformed("a data entry lies outside"));
    if (!reached_.insert(offset).second) return fail(malformed("an entry is reached twice"));
    if (++leaves_ > kMaxLeaves) {
      return fail(malformed("more than " + std::to_string(kMaxLeaves) + " resources"));
    }
    auto entry = bytesAt(offset, kDataEntrySize);
    if (!entry) return fail(entry.error());
    const std::uint32_t dataRva = loadLe32At(*entry, 0);
    const std::uint32_t size = loadLe32At(*entry, 4);
    if (dataRva < rva_ || !fits(dataRva - rva_, size)) {
      return fail(malformed("a resource's data lies outside the resource section"));
    }
    dataBytes_ += size;
    if (dataBytes_ > size_)
      return fail(malformed("the resources' data add up to more than the section"));
    ResourceNode node;
    node.DataOffset = dataRva - rva_;
    node.DataSize = size;
    if (copyData_) {
      auto data = bytesAt(node.DataOffset, size);
      if (!data) return fail(data.error());
      node.Data = std::move(*data);
    }
    node.CodePage = loadLe32At(*entry, 8);
    node.Reserved = loadLe32At(*entry, 12);
    return node;
  }

  Result<std::u16string> string(std::uint32_t offset) {
    if (!fits(offset, 2)) return fail(malformed("a name lies outside"));
    auto length = bytesAt(offset, 2);
    if (!length) return fail(length.error());
    const std::size_t count = loadLe16At(*length, 0);
    if (!fits(offset + 2, count * 2)) return fail(malformed("a name lies outside"));
    auto units = bytesAt(offset + 2, count * 2);
    if (!units) return fail(units.error());
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.push_back(static_cast<char16_t>(loadLe16At(*units, 2 * i)));
    }
    return text;
  }

  // `size` bytes from `offset` within the section; fits() has made sure they lie inside it.
  Result<std::string> bytesAt(std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    auto read = readExactly(reader_, base_ + offset,
                            std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), size));
    if (!read) return fail(read.error());
    if (!*read) return fail(malformed("the section ends early"));
    return bytes;
  }

  [[nodiscard]] bool fits(std::uint64_t offset, std::uint64_t size) const {
    return offset <= size_ && size <= size_ - offset;
  }

  RandomAccessReader& reader_;
  std::uint64_t base_;
  std::uint32_t size_;
  std::uint32_t rva_;
  bool copyData_;
  std::set<std::uint32_t> reached_;  // offsets of the directories and data entries read
  std::size_t leaves_ = 0;
  std::uint64_t dataBytes_ = 0;
};

// The section is written in four areas, in this order: every directory (breadth first, so that a
// directory's entries can point at subdirectories whose place is known), the name strings, the
// data entries, the data. Offsets are measured first and the bytes written second.
class TreeWriter {
 public:
  explicit TreeWriter(const ResourceNode& root) {
    directories_.push_back(&root);
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      for (const ResourceNode& child : directories_[i]->Children) {
        if (child.IsDirectory) directories_.push_back(&child);
      }
    }
    collectLeaves(root);
  }

  std::string write(std::uint32_t sectionRva) {
    std::size_t at = 0;
    for (const ResourceNode* directory : directories_) {
      directoryOffsets_.push_back(at);
      at += kDirectoryHeaderSize + kEntrySize * directory->Children.size();
    }
    for (const ResourceNode* directory : directories_) {
      for (const ResourceNode& child : directory->Children) {
        if (!child.Named) continue;
        stringOffsets_.push_back(at);
        at += 2 + 2 * child.Name.size();
      }
    }
    at = alignUp(at, 4);
    const std::size_t dataEntries = at;
    at += kDataEntrySize * leaves_.size();
    for (const ResourceNode* leaf : leaves_) {
      at = alignUp(at, kDataAlignment);
      dataOffsets_.push_back(at);
      at += leaf->Data.size();
    }

    std::string out(at, '\0');
    std::size_t nextDirectory = 1, nextString = 0, nextLeaf = 0;
    for (std::size_t d = 0; d < directories_.size(); ++d) {
      const ResourceNode& directory = *directories_[d];
      std::size_t p = directoryOffsets_[d];
      storeLe32At(out, p, directory.Characteristics);
      storeLe32At(out, p + 4, directory.TimeDateStamp);
      storeLe16At(out, p + 8, directory.MajorVersion);
      storeLe16At(out, p + 10, directory.MinorVersion);
      const auto named = std::count_if(directory.Children.begin(), directory.Children.end(),
                                       [](const ResourceNode& child) { return child.Named; });
      storeLe16At(out, p + 12, static_cast<std::uint16_t>(named));
      storeLe16At(out, p + 14, static_cast<std::uint16_t>(directory.Children.size() - named));
      p += kDirectoryHeaderSize;
      for (const ResourceNode& child : directory.Children) {
        if (child.Named) {
          const std::size_t s = stringOffsets_[nextString++];
          storeLe32At(out, p, kHighBit | static_cast<std::uint32_t>(s));
          storeLe16At(out, s, static_cast<std::uint16_t>(child.Name.size()));
          for (std::size_t i = 0; i < child.Name.size(); ++i) {
            storeLe16At(out, s + 2 + 2 * i, child.Name[i]);
          }
        } else {
          storeLe32At(out, p, child.Id);
        }
        // Subdirectories were numbered in the same breadth-first order as they are visited here;
        // leaves in the depth-first order of collectLeaves, which the lookup below follows.
        const std::uint32_t target =
            child.IsDirectory
                ? kHighBit | static_cast<std::uint32_t>(directoryOffsets_[nextDirectory++])
                : static_cast<std::uint32_t>(dataEntries + kDataEntrySize * leafIndex(&child));
        storeLe32At(out, p + 4, target);
        p += kEntrySize;
      }
    }
    for (const ResourceNode* leaf : leaves_) {
      const std::size_t e = dataEntries + kDataEntrySize * nextLeaf;
      storeLe32At(out, e, sectionRva + static_cast<std::uint32_t>(dataOffsets_[nextLeaf]));
      storeLe32At(out, e + 4, static_cast<std::uint32_t>(leaf->Data.size()));
      storeLe32At(out, e + 8, leaf->CodePage);
      storeLe32At(out, e + 12, leaf->Reserved);
      std::copy(leaf->Data.begin(), leaf->Data.end(), out.begin() + dataOffsets_[nextLeaf]);
      ++nextLeaf;
    }
    return out;
  }

 private:
  void collectLeaves(const ResourceNode& node) {
    for (const ResourceNode& child : node.Children) {
      if (child.IsDirectory) {
        collectLeaves(child);
      } else {
        leaves_.push_back(&child);
      }
    }
  }

  std::size_t leafIndex(const ResourceNode* leaf) const {
    return static_cast<std::size_t>(std::find(leaves_.begin(), leaves_.end(), leaf) -
                                    leaves_.begin());
  }

  static std::size_t alignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
  }

  std::vector<const ResourceNode*> directories_;
  std::vector<const ResourceNode*> leaves_;
  std::vector<std::size_t> directoryOffsets_, stringOffsets_, dataOffsets_;
};

}  // namespace

Result<ResourceNode> readResourceTree(std::string_view section, std::uint32_t sectionRva) {
  MemoryReader reader(asBytes(section));
  return TreeReader(reader, 0, static_cast<std::uint32_t>(section.size()), sectionRva, true)
      .directory(0, 1);
}

Result<ResourceNode> readResourceLayout(RandomAccessReader& file, std::uint64_t sectionOffset,
                                        std::uint32_t sectionSize, std::uint32_t sectionRva) {
  return TreeReader(file, sectionOffset, sectionSize, sectionRva, false).directory(0, 1);
}

std::string writeResourceTree(const ResourceNode& root, std::uint32_t sectionRva) {
  return TreeWriter(root).write(sectionRva);
}

ResourceNode* findResource(ResourceNode& directory, std::uint32_t id) {
  for (ResourceNode& child : directory.Children) {
    if (!child.Named && child.Id == id) return &child;
  }
  return nullptr;
}

ResourceNode* findResource(ResourceNode& directory, std::u16string_view name) {
  for (ResourceNode& child : directory.Children) {
    if (child.Named && child.Name == name) return &child;
  }
  return nullptr;
}

}  // namespace qolu::publish
