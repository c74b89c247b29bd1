// The publisher's private key file: a header line and the 32-byte Ed25519 seed in base64.
//
//   qolu-publish ed25519 private key
//   <44 characters of padded standard base64>
#pragma once

#include <string>
#include <string_view>

#include "portable/core/ed25519_sign.h"
#include "portable/core/error.h"

namespace qolu::publish {

// The text of a key file holding `key`'s seed.
[[nodiscard]] std::string keyFileText(const Ed25519KeyPair& key);

// The key pair of a key file's text; `path` names the file in the error.
[[nodiscard]] Result<Ed25519KeyPair> parseKeyFile(std::string_view text, const std::string& path);

// What a command's --key names: "-" for standard input (a CI secret piped in), else a file.
inline constexpr std::string_view kKeyFromStandardInput = "-";

// Reads and parses the key file at `path`, or standard input for "-". A file that other users
// may read gets a warning on standard error (the key is still used: refusing would not take the
// secret back).
[[nodiscard]] Result<Ed25519KeyPair> readKeyFile(const std::string& path);

}  // namespace qolu::publish
