// A launcher made from a launcher that is already linked (the template that the Windows build
// writes, QoluTolvo-template.exe, or any launcher build): its two embedded inputs and its version
// block are replaced in the resource section, and everything else stays as built (code, the
// build-information record, manifest, icons, licence text, section alignment in the file). The
// headers, the section table, the sizes and the checksum are made to describe the new image.
#pragma once

#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::publish {

// The launcher image that carries `configText` and `seed`, with the seed's version from the
// document in its version block. An error when the template is not a launcher build of this
// product that the tool can rewrite (it then says why), or when it is damaged.
[[nodiscard]] Result<std::string> launcherFromTemplate(std::string_view templateImage,
                                                       std::string_view configText,
                                                       std::string_view seed);

// The two inputs that a launcher build carries.
struct EmbeddedInputs {
  std::string ConfigText;
  std::string Seed;
};
// The inputs of a launcher image; an error like launcherFromTemplate's when it is not one.
[[nodiscard]] Result<EmbeddedInputs> embeddedInputsOf(std::string_view launcherImage);

// The PE checksum of an image (the optional header's CheckSum field is left out of the sum), as
// the image loader's checksum routine computes it.
[[nodiscard]] std::uint32_t peChecksum(std::string_view image, std::size_t checksumOffset);

}  // namespace qolu::publish
