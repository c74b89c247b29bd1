// Public keys that a configuration or a feed could carry and that no publisher's key generation
// makes: each must make a signature check fail, never end the process. Shared by the signature
// tests and by the end-to-end test that starts a launcher trusting each of them.
#pragma once

namespace qolu::test {

struct HostileKey {
  const char* Name;
  const char* Hex;  // the 32 bytes of the encoding
};

inline constexpr HostileKey kHostileKeys[] = {
    // Valid curve points whose decoded x is below 2^192, with either root of y: libgcrypt 1.10
    // ended the process on them ("mulm_25519: different sizes").
    {"x = 2", "3126711e11ef574692935381d2cd2bbab5dd113c4010f91fd7c4dd7b12bf431a"},
    {"x = 2, -y", "bcd98ee1ee10a8b96d6cac7e2d32d4454a22eec3bfef06e0283b2284ed40bc65"},
    {"x = 6", "aa9239e819ad147f9f634c535d82d85717a872ef0ae6c71c72571510cc4ba362"},
    {"x = 6, -y", "436dc617e652eb80609cb3aca27d27a8e8578d10f51938e38da8eaef33b45c1d"},
    {"x = 7", "eb8ffce7fc33540e34909731cab7f7301c7e7d9bea739584e82fa3e0c8f1f7c9"},
    {"x = 7, -y", "0270031803ccabf1cb6f68ce354808cfe3818264158c6a7b17d05c1f370e08b6"},
    // y below 2^192 (no point has y = 2): the same failure in libgcrypt's field code.
    {"y = 2", "0200000000000000000000000000000000000000000000000000000000000000"},
    {"y = 2, sign bit set", "0200000000000000000000000000000000000000000000000000000000000080"},
    {"y below 2^192", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968c0000000000000000"},
    // Points of small order, which verify forged signatures in a lenient verifier; x = 0 with its
    // sign bit set is no valid encoding at all.
    {"neutral point", "0100000000000000000000000000000000000000000000000000000000000000"},
    {"neutral point, sign bit set",
     "0100000000000000000000000000000000000000000000000000000000000080"},
    {"point of order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"point of order 4", "0000000000000000000000000000000000000000000000000000000000000000"},
    {"point of order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
    // y written unreduced: y = p + 1 names the neutral point, y = 2^255 - 1 no point.
    {"y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
};

}  // namespace qolu::test
