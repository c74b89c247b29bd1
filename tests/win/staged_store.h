// A cache root holding the seed and staged releases made in code, for the tests of the operations
// that read staged releases: client images from the PE builder, receipts signed with the test
// key, failure counters and the last-normal record written as plain files.
//
// Releases are made from a revision and an image tag; equal tags give equal images, so releases
// can share one executable. The tag "seed" is the seed's own image.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace qolu {

// Failure messages show a release by what tells releases apart.
inline void PrintTo(const Release& release, std::ostream* out) {
  *out << "release " << release.Revision << " " << release.Version << " " << release.SHA256;
}

}  // namespace qolu

namespace qolu::test {

inline constexpr std::string_view kSeedTag = "seed";

class StagedStore {
 public:
  StagedStore() : store_{dir_.path(), testConfig(), nullptr} {
    store_.Config.Seed = describe(store_.Config.Seed, kSeedTag, imageOf(kSeedTag));
    writeExecutable(store_.Config.Seed);
  }

  [[nodiscard]] const Store& store() const { return store_; }
  [[nodiscard]] const Release& seed() const { return store_.Config.Seed; }
  // The seed's executable as the store holds it now (empty when it cannot be read).
  [[nodiscard]] std::vector<std::uint8_t> seedImage() const {
    const auto image = readFile(store_.Blob(seed()));
    return image ? std::vector<std::uint8_t>(image->begin(), image->end())
                 : std::vector<std::uint8_t>{};
  }

  // The record of a staged release of `revision` whose executable is the image of `tag`.
  [[nodiscard]] Release release(std::uint32_t revision, std::string_view tag) {
    return releaseOf(revision, tag, imageOf(tag));
  }
  // The same with the tag "r<revision>": an image of its own.
  [[nodiscard]] Release release(std::uint32_t revision) {
    return release(revision, "r" + std::to_string(revision));
  }
  // A release of `revision` whose executable is `image`, listed as "exe <tag>".
  [[nodiscard]] Release releaseOf(std::uint32_t revision, std::string_view tag, std::string image) {
    Release release = testRelease();
    release.Revision = revision;
    release.Version = "1.2.0-native." + std::to_string(revision);
    return describe(release, tag, std::move(image));
  }

  // Writes the receipt and the intact executable.
  Release stage(const Release& release) {
    writeReceipt(release);
    writeExecutable(release);
    return release;
  }

  void writeReceipt(const Release& release) {
    put(store_.receipt(release), signedManifest(release), "receipt " + revisionText(release));
  }
  void writeExecutable(const Release& release) {
    put(store_.Blob(release), images_.at(release.SHA256), "exe " + tags_.at(release.SHA256));
  }
  // The executable with one byte changed: the right size, the wrong digest.
  void damageExecutable(const Release& release) {
    std::string bytes = images_.at(release.SHA256);
    bytes.back() ^= 0x5A;
    put(store_.Blob(release), bytes, "exe " + tags_.at(release.SHA256));
  }
  void writeCounter(const Release& release, std::string_view content) {
    put(store_.failurePath(release), content, "counter " + revisionText(release));
  }
  void writeLastNormal(std::string_view content) {
    put(joinPath(store_.Root, "last-normal.txt"), content, "last-normal");
  }
  // The record of use of a launcher build whose seed is `seed`, listed as "record <tag>".
  void writeUseRecord(const Release& seed) {
    put(joinPath(store_.Root, useRecordName(seed)), seed.Version + "\n",
        "record " + tags_.at(seed.SHA256));
  }
  // Any other file of the cache root, listed under its own name.
  void writeOther(std::string_view name, std::string_view content) {
    put(joinPath(store_.Root, std::string(name)), content, std::string(name));
  }

  // What the cache root holds, each file by what it is ("exe r27", "receipt 27", "counter 27",
  // "last-normal"; any other file by its name), sorted.
  [[nodiscard]] std::vector<std::string> contents() const {
    std::vector<std::string> labels;
    for (const std::string& name : listNames(store_.Root)) {
      const auto label = labels_.find(name);
      labels.push_back(label == labels_.end() ? name : label->second);
    }
    std::sort(labels.begin(), labels.end());
    return labels;
  }

 private:
  static std::string imageOf(std::string_view tag) {
    const std::vector<std::uint8_t> image = clientImage("image " + std::string(tag));
    return std::string(image.begin(), image.end());
  }

  Release describe(Release release, std::string_view tag, std::string bytes) {
    release.Size = static_cast<std::int64_t>(bytes.size());
    release.SHA256 = sha256Hex(bytes);
    images_[release.SHA256] = std::move(bytes);
    tags_[release.SHA256] = std::string(tag);
    return release;
  }

  static std::string revisionText(const Release& release) {
    return std::to_string(release.Revision);
  }

  void put(const std::string& path, std::string_view content, std::string label) {
    ASSERT_TRUE(writeFile(path, content)) << path;
    labels_[path.substr(store_.Root.size() + 1)] = std::move(label);
  }

  TempDir dir_;
  Store store_;
  std::map<std::string, std::string> images_;  // by digest
  std::map<std::string, std::string> tags_;    // by digest
  std::map<std::string, std::string> labels_;  // by file name
};

}  // namespace qolu::test
