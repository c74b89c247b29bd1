// The signing context and the signed message, apart from Decode so that a signer links them
// without the decoder.
#include "portable/update/manifest.h"

namespace qolu {
namespace {

// Changing these characters invalidates every manifest ever signed, so they are a fixed constant
// of the launcher and of the publisher tool alike.
constexpr char kSigningContext[] = "qolutolvo-native-release-v001";
static_assert(sizeof kSigningContext == 30, "29 characters and the terminating zero byte");

}  // namespace

std::string_view signingContext() { return {kSigningContext, sizeof kSigningContext}; }

std::vector<std::uint8_t> signedMessage(std::span<const std::uint8_t> data) {
  const std::string_view context = signingContext();
  std::vector<std::uint8_t> message;
  message.reserve(context.size() + data.size());
  message.insert(message.end(), context.begin(), context.end());
  message.insert(message.end(), data.begin(), data.end());
  return message;
}

}  // namespace qolu
