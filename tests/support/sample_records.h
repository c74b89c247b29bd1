// A release and a configuration that pass every rule, for tests to start from.
#pragma once

#include "portable/update/release.h"

namespace qolu::test {

// 32 bytes as padded standard base64.
inline constexpr char kSamplePublicKey[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

inline Release sampleRelease() {
  return Release{"com.zeplorin.qolutolvo.basic",
                 "windows-amd64",
                 "stable",
                 27,
                 "1.2.3-native.27",
                 4096,
                 "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"};
}

inline Config sampleConfig() {
  Release seed = sampleRelease();
  seed.Revision = 26;
  seed.Version = "1.4.2-native.26";
  seed.Size = 11475968;
  seed.SHA256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  return Config{"https://updates.example.test/qolu/", kSamplePublicKey, seed};
}

}  // namespace qolu::test
