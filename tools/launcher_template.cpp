#include "tools/launcher_template.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "portable/core/build_info_record.h"
#include "portable/core/pe_image.h"
#include "portable/core/pe_layout.h"
#include "portable/core/random_access_reader.h"
#include "tools/le_bytes.h"
#include "tools/resource_tree.h"
#include "tools/version_block.h"

namespace qolu::publish {
namespace {

// Offsets in a PE32+ image, from the optional header's start.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kCheckSum = 64;
constexpr std::size_t kNumberOfRvaAndSizes = 108;
// Far more than the headers and section table of any linked image take.
constexpr std::uint64_t kMaxHeaderBytes = 1 << 20;
// A configuration document is small; a larger one in an image is not a launcher's.
constexpr std::uint32_t kMaxConfigBytes = 1 << 16;

constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kCertificateDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;

constexpr char16_t kConfigName[] = u"QOLU_CONFIG";
constexpr char16_t kSeedName[] = u"QOLU_SEED";

Error notLauncher(const std::string& why) { return Error::message("not a launcher build: " + why); }

Error notRewritable(const std::string& why) {
  return Error::message("a launcher build that cannot be rewritten: " + why);
}

std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Where the fields of the headers are, read once from the template.
struct Layout {
  std::size_t OptionalHeader = 0;
  std::size_t SectionTable = 0;
  std::uint32_t SectionAlignment = 0;
  std::uint32_t FileAlignment = 0;
  std::uint32_t DirectoryCount = 0;
  std::vector<PeSection> Sections;
  std::size_t Resources = 0;               // index of the resource section
  std::optional<std::size_t> Relocations;  // index of the section after it, when there is one

  [[nodiscard]] std::size_t directory(std::size_t index) const {
    return OptionalHeader + kPe32PlusFixedSize + kDataDirectorySize * index;
  }
  [[nodiscard]] std::size_t sectionHeader(std::size_t index) const {
    return SectionTable + kSectionHeaderSize * index;
  }
};

std::uint32_t directoryRva(std::string_view image, const Layout& layout, std::size_t index) {
  return index < layout.DirectoryCount ? loadLe32At(image, layout.directory(index)) : 0;
}

// The sections' raw data must follow one another in table order, each where the one before
// ends, with nothing after the last: then the resource section can grow or shrink by moving what
// follows it, and no byte of the file is lost.
Status checkContiguous(std::string_view image, const Layout& layout) {
  std::uint64_t end = loadLe32At(image, layout.OptionalHeader + kSizeOfHeaders);
  for (const PeSection& section : layout.Sections) {
    if (section.SizeOfRawData == 0) continue;
    if (section.PointerToRawData != end) {
      return fail(notRewritable("its sections do not follow one another in the file"));
    }
    end += section.SizeOfRawData;
  }
  if (end != image.size()) return fail(notRewritable("it carries data after its last section"));
  return {};
}

// Base relocations are fixed addresses in the image; none may point into the resource section,
// whose content moves.
Status checkNoRelocationInto(std::string_view image, const Layout& layout,
                             const PeSection& resources) {
  if (!layout.Relocations) return {};
  const PeSection& relocations = layout.Sections[*layout.Relocations];
  const std::string_view table = image.substr(
      relocations.PointerToRawData, std::min(relocations.VirtualSize, relocations.SizeOfRawData));
  for (std::size_t at = 0; at + 8 <= table.size();) {
    const std::uint32_t page = loadLe32At(table, at);
    const std::uint32_t size = loadLe32At(table, at + 4);
    if (size < 8) break;
    if (page + 0x1000 > resources.VirtualAddress &&
        page < resources.VirtualAddress + resources.VirtualSize) {
      return fail(notRewritable("its base relocations point into its resources"));
    }
    at += size;
  }
  return {};
}

// The image's headers up to the end of its section table, which parsePeImage has found to lie
// in the file.
Result<std::string> headerBytes(RandomAccessReader& reader, const PeImage& pe) {
  std::uint8_t field[4];
  auto read = readExactly(reader, kPeHeaderPointerAt, field);
  if (!read) return fail(read.error());
  const std::uint64_t peHeader = loadLe32(field, 0);
  read = readExactly(reader, peHeader + kPeSignatureSize + kCoffSizeOfOptionalHeaderAt,
                     std::span(field).first(2));
  if (!read) return fail(read.error());
  const std::uint64_t end = peHeader + kPeSignatureSize + kCoffHeaderSize + loadLe16(field, 0) +
                            kSectionHeaderSize * pe.Sections.size();
  if (!*read || end > kMaxHeaderBytes)
    return fail(Error::message("damaged: its headers are out of shape"));
  std::string headers(end, '\0');
  read = readExactly(reader, 0, std::span(reinterpret_cast<std::uint8_t*>(headers.data()), end));
  if (!read) return fail(read.error());
  if (!*read) return fail(Error::message("damaged: its headers are cut short"));
  return headers;
}

Result<Layout> readLayout(RandomAccessReader& reader) {
  auto pe = parsePeImage(reader);
  if (!pe) return fail(Error::wrap("damaged: %w", pe.error()));
  if (pe->Machine != kMachineAmd64 || pe->OptionalHeaderMagic != kMagicPe32Plus) {
    return fail(notLauncher("it is not an x64 PE32+ image"));
  }
  // A cut-short file would otherwise look like an image without the record.
  for (const PeSection& section : pe->Sections) {
    if (std::uint64_t{section.PointerToRawData} + section.SizeOfRawData > reader.size()) {
      return fail(Error::message("damaged: its section " + section.Name +
                                 " runs past the end of the file"));
    }
  }
  if (!hasBuildInfoRecord(reader, *pe)) {
    return fail(notLauncher("it has no build-information record"));
  }
  auto headers = headerBytes(reader, *pe);
  if (!headers) return fail(headers.error());
  const std::string_view image = *headers;
  Layout layout;
  const std::size_t coffHeader = loadLe32At(image, kPeHeaderPointerAt) + kPeSignatureSize;
  layout.OptionalHeader = coffHeader + kCoffHeaderSize;
  layout.SectionTable =
      layout.OptionalHeader + loadLe16At(image, coffHeader + kCoffSizeOfOptionalHeaderAt);
  layout.SectionAlignment = loadLe32At(image, layout.OptionalHeader + kSectionAlignment);
  layout.FileAlignment = loadLe32At(image, layout.OptionalHeader + kFileAlignment);
  layout.DirectoryCount = loadLe32At(image, layout.OptionalHeader + kNumberOfRvaAndSizes);
  layout.Sections = pe->Sections;
  if (layout.DirectoryCount <= kRelocationDirectory || layout.FileAlignment == 0 ||
      layout.SectionAlignment < layout.FileAlignment ||
      layout.directory(std::min<std::uint32_t>(layout.DirectoryCount, 16)) > layout.SectionTable) {
    return fail(notLauncher("its optional header lacks what a launcher build has"));
  }
  const std::uint32_t resourceRva = directoryRva(image, layout, kResourceDirectory);
  std::optional<std::size_t> resources;
  for (std::size_t i = 0; i < layout.Sections.size(); ++i) {
    if (resourceRva != 0 && layout.Sections[i].VirtualAddress == resourceRva) resources = i;
  }
  if (!resources) return fail(notLauncher("it has no resource section"));
  layout.Resources = *resources;
  return layout;
}

// What the rewrite relies on: it moves only what follows the resources, and only the base
// relocations may be there; no byte of the file lies outside a section; nothing points into the
// resources but their own directory.
Status checkRewritable(std::string_view image, Layout& layout) {
  if (directoryRva(image, layout, kCertificateDirectory) != 0) {
    return fail(notRewritable(
        "it is signed; write the launcher from an unsigned template and sign the result"));
  }
  const std::uint32_t resourceRva = layout.Sections[layout.Resources].VirtualAddress;
  // Only the base relocations may follow the resources: their table holds no address of its own,
  // so it can move to another place in the image.
  const std::size_t after = layout.Sections.size() - layout.Resources - 1;
  if (after > 1 || (after == 1 && layout.Sections.back().VirtualAddress !=
                                      directoryRva(image, layout, kRelocationDirectory))) {
    return fail(notRewritable("a section other than the base relocations follows its resources"));
  }
  if (after == 1) layout.Relocations = layout.Sections.size() - 1;
  for (std::size_t index = 0; index < layout.DirectoryCount && index < 16; ++index) {
    const std::uint32_t rva = directoryRva(image, layout, index);
    if (index != kResourceDirectory && index != kRelocationDirectory && rva != 0 &&
        rva >= resourceRva) {
      return fail(notRewritable("a data directory points into or after its resources"));
    }
  }
  if (auto contiguous = checkContiguous(image, layout); !contiguous) return contiguous;
  return checkNoRelocationInto(image, layout, layout.Sections[layout.Resources]);
}

// The one data leaf of a resource (its single language), or null.
ResourceNode* onlyLeaf(ResourceNode* resource) {
  if (resource == nullptr || !resource->IsDirectory || resource->Children.size() != 1) {
    return nullptr;
  }
  ResourceNode& leaf = resource->Children.front();
  return leaf.IsDirectory ? nullptr : &leaf;
}

// The data leaves of the two inputs, both or an error.
Result<std::pair<ResourceNode*, ResourceNode*>> inputLeaves(ResourceNode& root) {
  ResourceNode* data = findResource(root, kResourceTypeRcData);
  ResourceNode* config = data ? onlyLeaf(findResource(*data, kConfigName)) : nullptr;
  ResourceNode* seed = data ? onlyLeaf(findResource(*data, kSeedName)) : nullptr;
  if (config == nullptr || seed == nullptr) {
    return fail(notLauncher("it has no QOLU_CONFIG and QOLU_SEED data resources"));
  }
  return std::pair(config, seed);
}

// The leaf of the version block.
Result<ResourceNode*> versionLeaf(ResourceNode& root) {
  ResourceNode* versions = findResource(root, kResourceTypeVersion);
  ResourceNode* version = versions ? onlyLeaf(findResource(*versions, 1)) : nullptr;
  if (version == nullptr) return fail(notLauncher("it has no version block"));
  return version;
}

Status replaceResources(ResourceNode& root, std::string_view configText, std::string_view seed,
                        std::string_view writtenBy) {
  auto inputs = inputLeaves(root);
  if (!inputs) return fail(inputs.error());
  auto [config, seedLeaf] = *inputs;
  auto version = versionLeaf(root);
  if (!version) return fail(version.error());
  auto block = readVersionBlock((*version)->Data);
  if (!block) return fail(Error::wrap("damaged: %w", block.error()));
  const std::string text = versionTextOf(configText);
  if (auto set = setVersion(*block, text, versionNumbersOf(text)); !set) {
    return fail(Error::wrap("damaged: %w", set.error()));
  }
  if (auto set = setStringValue(*block, kWrittenByValue, writtenBy); !set) {
    return fail(Error::wrap("damaged: %w", set.error()));
  }
  (*version)->Data = writeVersionBlock(*block);
  config->Data = std::string(configText);
  seedLeaf->Data = std::string(seed);
  return {};
}

void storeSection(std::string& image, const Layout& layout, std::size_t index,
                  const PeSection& section) {
  const std::size_t at = layout.sectionHeader(index);
  storeLe32At(image, at + 8, section.VirtualSize);
  storeLe32At(image, at + 12, section.VirtualAddress);
  storeLe32At(image, at + 16, section.SizeOfRawData);
  storeLe32At(image, at + 20, section.PointerToRawData);
}

Result<ResourceNode> resourceTreeOf(std::string_view image, const Layout& layout) {
  const PeSection& resources = layout.Sections[layout.Resources];
  const std::string_view section = image.substr(
      resources.PointerToRawData, std::min(resources.VirtualSize, resources.SizeOfRawData));
  auto tree = readResourceTree(section, resources.VirtualAddress);
  if (!tree) return fail(Error::wrap("damaged: %w", tree.error()));
  return tree;
}

// The resource tree of a launcher image, read without judging whether it can be rewritten.
Result<Layout> readLayout(std::string_view image) {
  MemoryReader reader(asBytes(image));
  return readLayout(reader);
}

Result<ResourceNode> resourcesOf(std::string_view image) {
  auto layout = readLayout(image);
  if (!layout) return fail(layout.error());
  return resourceTreeOf(image, *layout);
}

}  // namespace

std::uint32_t peChecksum(std::string_view image, std::size_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < image.size(); at += 2) {
    if (at == checksumOffset || at == checksumOffset + 2) continue;
    std::uint32_t word = static_cast<std::uint8_t>(image[at]);
    if (at + 1 < image.size())
      word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(image[at + 1])) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

Result<EmbeddedInputs> embeddedInputsOf(std::string_view launcherImage) {
  auto tree = resourcesOf(launcherImage);
  if (!tree) return fail(tree.error());
  auto inputs = inputLeaves(*tree);
  if (!inputs) return fail(inputs.error());
  return EmbeddedInputs{inputs->first->Data, inputs->second->Data};
}

Result<EmbeddedInputsInFile> embeddedInputsIn(RandomAccessReader& launcher) {
  auto layout = readLayout(launcher);
  if (!layout) return fail(layout.error());
  const PeSection& resources = layout->Sections[layout->Resources];
  auto tree = readResourceLayout(launcher, resources.PointerToRawData,
                                 std::min(resources.VirtualSize, resources.SizeOfRawData),
                                 resources.VirtualAddress);
  if (!tree) return fail(Error::wrap("damaged: %w", tree.error()));
  auto inputs = inputLeaves(*tree);
  if (!inputs) return fail(inputs.error());
  const auto [config, seed] = *inputs;
  if (config->DataSize > kMaxConfigBytes) {
    return fail(notLauncher("its QOLU_CONFIG resource is larger than 64 KiB"));
  }
  std::string text(config->DataSize, '\0');
  auto read = readExactly(launcher, resources.PointerToRawData + config->DataOffset,
                          std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!read) return fail(read.error());
  return EmbeddedInputsInFile{std::move(text), resources.PointerToRawData + seed->DataOffset,
                              seed->DataSize};
}

Result<std::optional<std::string>> templateKitOf(std::string_view templateImage) {
  auto tree = resourcesOf(templateImage);
  if (!tree) return fail(tree.error());
  auto version = versionLeaf(*tree);
  if (!version) return fail(version.error());
  auto block = readVersionBlock((*version)->Data);
  if (!block) return fail(Error::wrap("damaged: %w", block.error()));
  return stringValue(*block, kTemplateKitValue);
}

Result<std::string> launcherFromTemplate(std::string_view templateImage,
                                         std::string_view configText, std::string_view seed,
                                         std::string_view writtenBy) {
  auto layout = readLayout(templateImage);
  if (!layout) return fail(layout.error());
  if (auto rewritable = checkRewritable(templateImage, *layout); !rewritable) {
    return fail(rewritable.error());
  }
  const PeSection& oldResources = layout->Sections[layout->Resources];
  auto tree = resourceTreeOf(templateImage, *layout);
  if (!tree) return fail(tree.error());
  if (auto replaced = replaceResources(*tree, configText, seed, writtenBy); !replaced) {
    return fail(replaced.error());
  }
  const std::string resources = writeResourceTree(*tree, oldResources.VirtualAddress);

  PeSection newResources = oldResources;
  newResources.VirtualSize = static_cast<std::uint32_t>(resources.size());
  const std::uint64_t rawSize = alignUp(resources.size(), layout->FileAlignment);
  const std::uint64_t end = alignUp(std::uint64_t{oldResources.VirtualAddress} + resources.size(),
                                    layout->SectionAlignment);
  if (rawSize > 0xFFFFFFFFu - oldResources.PointerToRawData || end > 0x80000000u) {
    return fail(Error::message("the seed is too large for a launcher image"));
  }
  newResources.SizeOfRawData = static_cast<std::uint32_t>(rawSize);

  // Everything before the resources stays byte for byte; the resources follow, then the base
  // relocations as they were, at their new place.
  std::string image(templateImage.substr(0, oldResources.PointerToRawData));
  image += resources;
  image.resize(oldResources.PointerToRawData + rawSize, '\0');
  storeSection(image, *layout, layout->Resources, newResources);
  std::uint64_t imageEnd = end;
  if (layout->Relocations) {
    PeSection relocations = layout->Sections[*layout->Relocations];
    image += templateImage.substr(relocations.PointerToRawData, relocations.SizeOfRawData);
    relocations.VirtualAddress = static_cast<std::uint32_t>(end);
    relocations.PointerToRawData = newResources.PointerToRawData + newResources.SizeOfRawData;
    storeSection(image, *layout, *layout->Relocations, relocations);
    storeLe32At(image, layout->directory(kRelocationDirectory), relocations.VirtualAddress);
    imageEnd = alignUp(std::uint64_t{relocations.VirtualAddress} + relocations.VirtualSize,
                       layout->SectionAlignment);
  }
  storeLe32At(image, layout->directory(kResourceDirectory) + 4, newResources.VirtualSize);

  const std::size_t header = layout->OptionalHeader;
  storeLe32At(image, header + kSizeOfImage, static_cast<std::uint32_t>(imageEnd));
  // The linker's own count of initialised data changes by what the resources grew or shrank.
  const std::uint32_t initialized = loadLe32At(image, header + kSizeOfInitializedData);
  storeLe32At(image, header + kSizeOfInitializedData,
              initialized - oldResources.SizeOfRawData + newResources.SizeOfRawData);
  storeLe32At(image, header + kCheckSum, 0);
  storeLe32At(image, header + kCheckSum, peChecksum(image, header + kCheckSum));
  return image;
}

}  // namespace qolu::publish
