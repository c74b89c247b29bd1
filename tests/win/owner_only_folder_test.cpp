// The cache root's access: folders made owner-only (the user and SYSTEM), an earlier build's
// wider folder narrowed and kept. Access lists are read back with GetNamedSecurityInfoW. Wine 8
// keeps a folder's access as its Unix mode and builds the list it reports from that mode: the
// entries come back (an entry for Everyone where others may read), the protection flag does not,
// so that flag is checked on the descriptor built in code.
#include "portable/win/owner_only_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store/save_blob.h"
#include "portable/win/current_user.h"
#include "portable/win/file.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"
// After <windows.h>, which they build on.
#include <aclapi.h>
#include <sddl.h>

namespace qolu::win {
namespace {

std::string sddlSid(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "<no SID>";
  std::string narrow = fromUtf16(text);
  LocalFree(text);
  return narrow;
}

std::string currentUser() {
  auto sid = currentUserSid();
  return sid ? sddlSid(sid->data()) : "<no user>";
}

// The entries of an access list in SDDL ("A;OICI;FA;;;SY"), sorted.
std::vector<std::string> entriesOf(PACL acl) {
  std::vector<std::string> entries;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return {"<unreadable entry>"};
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      entries.push_back("<entry of type " + std::to_string(header->AceType) + ">");
      continue;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    std::string flags;
    if (header->AceFlags & OBJECT_INHERIT_ACE) flags += "OI";
    if (header->AceFlags & CONTAINER_INHERIT_ACE) flags += "CI";
    if (header->AceFlags & INHERITED_ACE) flags += "ID";
    const std::string rights =
        allowed->Mask == FILE_ALL_ACCESS ? "FA" : std::to_string(allowed->Mask);
    std::string sid = sddlSid(const_cast<DWORD*>(&allowed->SidStart));
    if (sid == "S-1-5-18") sid = "SY";
    entries.push_back("A;" + flags + ";" + rights + ";;;" + sid);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The folder's access list as the system reports it.
std::vector<std::string> readBack(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetNamedSecurityInfoW(toUtf16(path)->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &acl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return {"<error " + std::to_string(code) + ">"};
  std::vector<std::string> entries = entriesOf(acl);
  LocalFree(descriptor);
  return entries;
}

std::vector<std::string> ownerOnlyEntries() {
  std::vector<std::string> entries = {"A;OICI;FA;;;SY", "A;OICI;FA;;;" + currentUser()};
  std::sort(entries.begin(), entries.end());
  return entries;
}

class OwnerOnlyFolderTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(OwnerOnlyFolderTest, TheDescriptorIsAProtectedListOfTheUserAndSystem) {
  auto descriptor = ownerOnlyDescriptor();
  ASSERT_TRUE(descriptor) << descriptor.error().text();
  ASSERT_TRUE(IsValidSecurityDescriptor(descriptor->data()));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor->data(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the parent's entries would be inherited";
  EXPECT_NE(control & SE_SELF_RELATIVE, 0);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor->data(), &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr) << "a null list would grant everyone everything";
  EXPECT_EQ(entriesOf(acl), ownerOnlyEntries());
}

TEST_F(OwnerOnlyFolderTest, EveryFolderItCreatesIsTheUsersAlone) {
  const std::string top = dir_.file("Local");
  const std::string root = top + "\\QoluTolvoNative\\stable-0123456789abcdef";
  const std::vector<std::string> before = readBack(dir_.path());

  ASSERT_TRUE(createOwnerOnlyDirectories(root));
  for (const std::string& folder : {top, top + "\\QoluTolvoNative", root}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(readBack(folder), ownerOnlyEntries());
  }
  // The folder that was there already keeps its access. (Files made inside inherit the two
  // entries on Windows; Wine 8 gives a new file the mode of its umask instead, so that is not
  // read back here.)
  EXPECT_EQ(readBack(dir_.path()), before);
}

// A cache root made by an earlier build, with the access it inherited, keeps working: its list is
// narrowed to the two entries and its files stay.
TEST_F(OwnerOnlyFolderTest, AnEarlierBuildsWiderFolderIsNarrowedAndKeepsItsFiles) {
  const std::string root = dir_.file("stable-0123456789abcdef");
  ASSERT_TRUE(createDirectories(root));
  ASSERT_TRUE(test::writeFile(root + "\\release-0000000027.json", "receipt"));
  ASSERT_NE(readBack(root), ownerOnlyEntries()) << "the folder was not wider to begin with";

  const auto narrowed = restrictFolderToOwner(root);
  ASSERT_TRUE(narrowed) << narrowed.error().text();
  EXPECT_TRUE(narrowed->Wide);
  EXPECT_EQ(readBack(root), ownerOnlyEntries());
  EXPECT_EQ(test::readFile(root + "\\release-0000000027.json"), "receipt");
  // Once narrowed, the folder is left as it is.
  const auto again = restrictFolderToOwner(root);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->Wide);
  EXPECT_EQ(readBack(root), ownerOnlyEntries());
}

TEST_F(OwnerOnlyFolderTest, AMissingFolderGivesThePlatformsError) {
  const auto missing = restrictFolderToOwner(dir_.file("absent"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().windowsCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

// PrepareSeed applies both: a new cache root and its new parents are made owner-only; an existing
// wider root is narrowed, and the parent it already had is left alone.
TEST_F(OwnerOnlyFolderTest, PrepareSeedLeavesTheCacheRootTheUsersAlone) {
  const std::vector<std::uint8_t> seed = test::clientImage("seed");
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an earlier build's root" : "a new root");
    const std::string parent = dir_.file(existed ? "Earlier" : "New") + "\\QoluTolvoNative";
    Store store{parent + "\\stable-0123456789abcdef", test::testConfig(), nullptr};
    store.Config.Seed.Size = static_cast<std::int64_t>(seed.size());
    store.Config.Seed.SHA256 = sha256Hex(std::string(seed.begin(), seed.end()));
    if (existed) {
      ASSERT_TRUE(createDirectories(store.Root));
      ASSERT_NE(readBack(store.Root), ownerOnlyEntries());
    }
    const std::vector<std::string> parentBefore = readBack(parent);

    const auto prepared = PrepareSeed(store, seed);
    ASSERT_TRUE(prepared) << prepared.error().text();
    EXPECT_EQ(readBack(store.Root), ownerOnlyEntries());
    EXPECT_EQ(readBack(parent), existed ? parentBefore : ownerOnlyEntries());
  }
}

}  // namespace
}  // namespace qolu::win
