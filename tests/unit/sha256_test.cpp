/*
 * Checks SHA-256 against known digests, then checks that the incremental Sha256 object agrees with
 * the one-call sha256Hex however the input is cut, and that threads hashing at the same time get
 * the same result.
 */
#include "portable/core/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "portable/core/hex.h"

namespace qolu {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : kCases) {
    // Cuts the trace, since one input is a million characters long.
    SCOPED_TRACE(c.input.substr(0, 16));
    EXPECT_EQ(sha256Hex(c.input), c.digest);
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string whole(bytes.begin(), bytes.end());
  // 63, 64 and 65 surround the 64-byte block of SHA-256; 1 << 20 exceeds the 300000 bytes, so
  // everything goes in with one update.
  for (std::size_t piece : {1, 63, 64, 65, 4096, 1 << 20}) {
    SCOPED_TRACE(piece);
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    // An empty update must not change the digest.
    hash.update({});
    EXPECT_EQ(hexLower(hash.finish()), sha256Hex(whole));
  }
}

TEST(Sha256, ThreadsThatStartHashingTogetherAgree) {
  // Sized before the threads start, because each thread writes through a reference to its own
  // element.
  std::vector<std::string> digests(8);
  std::vector<std::thread> threads;
  for (std::string& digest : digests) {
    threads.emplace_back([&digest] { digest = sha256Hex("abc"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& digest : digests) {
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
}

}  // namespace
}  // namespace qolu
