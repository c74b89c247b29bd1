// A launcher made from a launcher that is already linked (the template that the Windows build
// writes, QoluTolvo-template.exe, or any launcher build): its two embedded inputs and its version
// block are replaced in the resource section, and everything else stays as built (code, the
// build-information record, manifest, icons, licence text, section alignment in the file). The
// headers, the section table, the sizes and the checksum are made to describe the new image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "portable/core/error.h"
#include "portable/core/random_access_reader.h"

namespace qolu::publish {

// The version block's string values that tell where a launcher came from: the kit whose build
// made the template (the template carries it, and every launcher written from it keeps it), and
// the tool that wrote the launcher.
inline constexpr std::u16string_view kTemplateKitValue = u"LauncherTemplate";
inline constexpr std::u16string_view kWrittenByValue = u"WrittenBy";

// The launcher image that carries `configText` and `seed`, with the seed's version from the
// document in its version block and `writtenBy` as its WrittenBy value. An error when the
// template is not a launcher build of this product that the tool can rewrite (it then says why),
// or when it is damaged.
[[nodiscard]] Result<std::string> launcherFromTemplate(std::string_view templateImage,
                                                       std::string_view configText,
                                                       std::string_view seed,
                                                       std::string_view writtenBy);

// The template's LauncherTemplate value (which kit built it); nullopt when it has none, as a
// launcher linked by a build other than the template's has none.
[[nodiscard]] Result<std::optional<std::string>> templateKitOf(std::string_view templateImage);

// The two inputs that a launcher build carries.
struct EmbeddedInputs {
  std::string ConfigText;
  std::string Seed;
};
// The inputs of a launcher image; an error like launcherFromTemplate's when it is not one.
[[nodiscard]] Result<EmbeddedInputs> embeddedInputsOf(std::string_view launcherImage);

// Where the inputs of a launcher file lie: the configuration document, read, and the seed's
// place in the file (offset and size), not read.
struct EmbeddedInputsInFile {
  std::string ConfigText;
  std::uint64_t SeedOffset = 0;
  std::uint64_t SeedSize = 0;
};
// The inputs of a launcher file, read as the file goes: its headers and section table, the
// build-information record, the resource directories and the configuration, never the whole
// image. An error like embeddedInputsOf's, or the reader's own.
[[nodiscard]] Result<EmbeddedInputsInFile> embeddedInputsIn(RandomAccessReader& launcher);

// The PE checksum of an image (the optional header's CheckSum field is left out of the sum), as
// the image loader's checksum routine computes it.
[[nodiscard]] std::uint32_t peChecksum(std::string_view image, std::size_t checksumOffset);

}  // namespace qolu::publish
