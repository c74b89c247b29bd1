// The cache root and the folder it lies in, made sure of before the seed is written: a link in
// place of either is refused and its target left untouched; which owners are refused; the
// entries of a root that was wider than owner-only set aside. Wine 8 keeps no owner of its own for
// files (an owner set is reported back as the current user) and does not enforce access lists
// between users, so the refusal of another account's folder or file is decided here by SID, in
// code; links, narrowing and setting aside run on real folders.
#include "portable/update/store/cache_root_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store/save_blob.h"
#include "portable/win/current_user.h"
#include "portable/win/file.h"
#include "portable/win/owner_only_folder.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"
// After <windows.h>, which they build on.
#include <aclapi.h>
#include <sddl.h>

namespace qolu {
namespace {

constexpr const char* kRootName = "stable-0123456789abcdef";

// A SID from its text form, freed on destruction.
class Sid {
 public:
  explicit Sid(const char* text) { ConvertStringSidToSidW(win::toUtf16(text)->c_str(), &sid_); }
  ~Sid() { LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  [[nodiscard]] PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

TEST(CacheRootOwner, RefusesAnotherAccountOrAGroupOfEveryUserAndNothingElse) {
  const auto user = win::currentUserSid();
  ASSERT_TRUE(user) << user.error().text();
  struct Case {
    const char* Sid;
    const char* Who;
    bool Refused;
  };
  const Case kCases[] = {
      {"S-1-5-21-1004336348-1177238915-682003330-1001", "another account of a machine", true},
      {"S-1-5-21-1004336348-1177238915-682003330-513", "a domain's group", true},
      {"S-1-1-0", "Everyone", true},
      {"S-1-5-11", "Authenticated Users", true},
      {"S-1-5-32-545", "Users", true},
      {"S-1-5-32-546", "Guests", true},
      {"S-1-5-4", "Interactive", true},
      {"S-1-5-7", "Anonymous", true},
      {"S-1-5-18", "SYSTEM", false},
      {"S-1-5-32-544", "Administrators", false},
      {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", "TrustedInstaller", false},
      {"S-1-5-19", "Local Service", false},
      {"S-1-22-1-1000", "a Unix user as a file server maps it", false},
      {"S-1-3-4", "Owner Rights", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Who);
    const Sid sid(c.Sid);
    ASSERT_NE(sid.get(), nullptr);
    EXPECT_EQ(win::isAnotherAccount(sid.get(), *user), c.Refused);
  }
  EXPECT_FALSE(win::isAnotherAccount(user->data(), *user)) << "the user";
  EXPECT_FALSE(win::isAnotherAccount(nullptr, *user)) << "no owner";
}

bool isReparsePoint(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::toUtf16(path)->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A directory symbolic link `name` in `folder` to `target`, relative to `folder`. Wine 8's
// CreateSymbolicLinkW reports success and makes nothing, and it has no junctions
// (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED); what it shows as a reparse point is a
// symbolic link of the host, made here with ln, a Unix program that Wine starts like any other. It
// runs in `folder`, since Wine hands it its arguments split at spaces and in the host's encoding.
bool linkFolder(const std::string& folder, const std::string& name, const std::string& target) {
  const std::string link = folder + "\\" + name;
  std::string windowsTarget = target;
  std::replace(windowsTarget.begin(), windowsTarget.end(), '/', '\\');
  CreateSymbolicLinkW(win::toUtf16(link)->c_str(), win::toUtf16(windowsTarget)->c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (isReparsePoint(link)) return true;
  std::wstring command = *win::toUtf16("ln -s " + target + " " + name);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      win::toUtf16(folder)->c_str(), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine does not follow a Unix program to its end (its process handle is signalled at once), so
  // the wait is for the link itself, woken by the folder's change notifications.
  const Status made = test::waitForFolder(
      folder, [&] { return isReparsePoint(link); }, std::chrono::seconds(30), "the link " + link);
  return static_cast<bool>(made);
}

class CacheRootAccessTest : public ::testing::Test {
 protected:
  std::string local() const { return dir_.file("Local"); }
  std::string parent() const { return local() + "\\QoluTolvoNative"; }
  std::string root() const { return parent() + "\\" + kRootName; }

  Store store() const {
    Store store{root(), test::testConfig(), nullptr};
    store.Config.Seed.Size = static_cast<std::int64_t>(seed_.size());
    store.Config.Seed.SHA256 = sha256Hex(std::string(seed_.begin(), seed_.end()));
    return store;
  }

  test::TempDir dir_;
  std::vector<std::uint8_t> seed_ = test::clientImage("seed");
};

TEST_F(CacheRootAccessTest, ALinkInPlaceOfEitherFolderIsRefusedAndItsTargetLeftAlone) {
  for (const bool atParent : {true, false}) {
    SCOPED_TRACE(atParent ? "a link at QoluTolvoNative" : "a link at the cache root");
    test::TempDir dir;
    const std::string target = dir.file("elsewhere");
    ASSERT_TRUE(win::createDirectories(target));
    ASSERT_TRUE(test::writeFile(target + "\\notes.txt", "the user's own"));
    const std::string parentFolder = dir.file("Local\\QoluTolvoNative");
    const std::string link = atParent ? parentFolder : parentFolder + "\\" + kRootName;
    const std::string folder = atParent ? dir.file("Local") : parentFolder;
    ASSERT_TRUE(win::createDirectories(folder));
    ASSERT_TRUE(linkFolder(folder, atParent ? "QoluTolvoNative" : kRootName,
                           atParent ? "../elsewhere" : "../../elsewhere"));

    Store linked = store();
    linked.Root = parentFolder + "\\" + kRootName;
    const auto prepared = PrepareSeed(linked, seed_);

    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().text(), "应用缓存目录不能是链接：" + link);
    EXPECT_EQ(test::listNames(target), std::vector<std::string>{"notes.txt"});
  }
}

// A root made wide by an earlier build, or by whoever made it: once narrowed, what no rule of the
// cache root names is renamed to a part file; the rest stays.
TEST_F(CacheRootAccessTest, AWideRootIsNarrowedAndWhatNoRuleNamesIsSetAside) {
  ASSERT_TRUE(win::createDirectories(root()));
  const std::string receipt = "release-0000000027.json";
  for (const std::string& name : {receipt, std::string("version.dll"), std::string("notes.txt")}) {
    ASSERT_TRUE(test::writeFile(root() + "\\" + name, "content of " + name));
  }
  ASSERT_TRUE(win::createDirectories(root() + "\\plugins"));

  const Status secured = secureCacheRoot(root());

  ASSERT_TRUE(secured) << secured.error().text();
  std::vector<std::string> aside;
  std::vector<std::string> kept;
  for (const std::string& name : test::listNames(root())) {
    if (name.starts_with(".qolu-aside-") && name.ends_with(".part")) {
      const auto content = test::readFile(root() + "\\" + name);
      aside.push_back(content ? *content : "<folder>");
    } else {
      kept.push_back(name);
    }
  }
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(kept, std::vector<std::string>{receipt});
  EXPECT_EQ(aside, (std::vector<std::string>{"<folder>", "content of notes.txt",
                                             "content of version.dll"}));

  // Narrow now, the root is left as it is: what the user's launchers write there is theirs.
  ASSERT_TRUE(test::writeFile(root() + "\\notes.txt", "written since"));
  ASSERT_TRUE(secureCacheRoot(root()));
  EXPECT_TRUE(test::readFile(root() + "\\notes.txt"));
}

// An entry that another process keeps open cannot be renamed: the start is refused with its name
// once the wait for it ends, and the root stays wide, so that the start after the hold sets the
// entry aside and narrows the root.
TEST_F(CacheRootAccessTest, AHeldEntryRefusesTheStartAndLeavesTheRootToBeLookedAtAgain) {
  ASSERT_TRUE(win::createDirectories(root()));
  const std::string planted = root() + "\\version.dll";
  ASSERT_TRUE(test::writeFile(planted, "a DLL"));
  {
    // Open without delete sharing, as the program that put it there may keep it.
    const HANDLE held = CreateFileW(win::toUtf16(planted)->c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Status refused = secureCacheRoot(root());
    CloseHandle(held);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("应用缓存目录中有无法移开的文件 version.dll："))
        << refused.error().text();
    const auto access = win::checkFolderOwner(root());
    ASSERT_TRUE(access) << access.error().text();
    EXPECT_TRUE(access->Wide);
  }
  const Status secured = secureCacheRoot(root());
  ASSERT_TRUE(secured) << secured.error().text();
  EXPECT_FALSE(test::readFile(planted));
  const auto access = win::checkFolderOwner(root());
  ASSERT_TRUE(access) << access.error().text();
  EXPECT_FALSE(access->Wide);
}

}  // namespace
}  // namespace qolu
