#include "tools/launcher_messages.h"

namespace qolu::publish {
namespace {

constexpr std::string_view kSameFile =
    "give the very file that the record was made from; a file changed afterwards (signed with "
    "Authenticode, rebuilt, copied in text mode) needs config or publish to run again on it";
constexpr std::string_view kServeAsWritten =
    "serve the feed folder's files byte for byte as publish wrote them";
constexpr std::string_view kGiveTheExe = "give the client's own .exe";

constexpr LauncherMessage kMessages[] = {
    // The configuration's checks at every start (error box).
    {"未知更新通道", "the channel is not \"stable\" (letter case counts)",
     "leave out --channel: launchers run the stable channel"},
    {"客户端更新通道无效",
     "the channel is \"preview\", which the records allow but every launcher refuses at start",
     "leave out --channel: launchers run the stable channel"},
    {"更新地址无效",
     "the feed URL is not a base URL that launchers take: it must be an absolute URL with a host, "
     "without a user name, a query (\"?\") or a fragment (\"#\"), and end in \"/\"",
     "give the URL of the feed folder with its final \"/\", such as "
     "https://updates.example.com/qolu/"},
    {"正式更新地址必须使用 HTTPS", "a stable launcher fetches its feed over HTTPS only",
     "serve the feed over HTTPS and give its https:// URL"},
    {"预览通道只使用明确的本机回环地址", "a preview feed must be on 127.0.0.1",
     "leave out --channel and give an https:// feed"},
    {"发布公钥无效", "the public key is not 44 characters of padded base64 that make 32 bytes",
     "give the line that keygen printed, or --key with the private key file"},
    {"内置版本不属于 Native 客户端",
     "the seed's version has no \"-native.\" and build number, so it is not a native build",
     "give a version such as 1.0.0-native.1"},
    {"更新描述与本产品、通道或文件规格不符",
     "the release record breaks a launcher rule: a revision from 1 to 4294967295, a version of 1 "
     "to 64 letters, digits, \".\", \"_\" or \"-\" that starts with a letter or digit, the "
     "stable channel, and a file of 64 bytes to 512 MiB",
     "correct --revision, --version or --channel, or give the client's real executable"},
    // The executable checks (seed installation, staging, Verify).
    {"文件长度不符", "the file's size is not the one its release record gives", kSameFile},
    {"文件哈希不符", "the file's SHA-256 digest is not the one its release record gives",
     kSameFile},
    {"下载长度不符", "the file's size is not the one its release record gives", kSameFile},
    {"需要 x64 Windows 客户端", "the file is a Windows program for another processor than x64",
     "build the client for x64"},
    {"需要 PE32+ 可执行文件", "the file is a 32-bit (PE32) program",
     "build the client as a 64-bit (PE32+) program"},
    {"升级文件必须为可执行程序", "the file is a DLL or an image not marked executable",
     kGiveTheExe},
    {"升级文件必须为原生业务程序，不能是启动器",
     "the file is a launcher built from this kit, not a client", kGiveTheExe},
    {"PE: ", "the file is not a Windows program: its headers do not read as a PE image",
     kGiveTheExe},
    // The feed's manifest.
    {"发布签名未通过验证",
     "the signature of latest.json does not verify with the configuration's public key: the "
     "feed was signed with another key, or latest.json was changed after signing",
     "sign the feed with the private key whose public half is in the configuration (the line "
     "keygen printed), or build the launcher with the public key of the key that signs the feed"},
    {"更新清单过大", "latest.json is larger than the 16384 bytes that a launcher reads",
     kServeAsWritten},
    {"JSON 包含多余数据", "latest.json holds more than one JSON object", kServeAsWritten},
    {"同一发布序号出现不同文件",
     "the feed offers a revision that this user's launcher staged earlier with another file",
     "never reuse a revision: publish the new file with a higher revision"},
    // The feed server, as the launcher's HTTPS client meets it.
    {"更新源 HTTP ",
     "the feed server did not answer 200 (a redirect counts: launchers follow none)",
     "serve latest.json and files/ at the feed URL itself, with no redirect"},
    {"更新源返回的文件大小不符",
     "the server declared another length for the release's file than its record gives",
     "upload the file again, and clear any cache in front of the server"},
    {"无法解析更新服务器的名称", "the feed's host name does not resolve",
     "check the host name in the feed URL and its DNS record"},
    {"无法连接到更新服务器", "no connection to the feed server could be made",
     "check that the server listens on the URL's port and that no firewall blocks it"},
    {"与更新服务器的连接意外中断", "the feed server closed the connection in the middle",
     "check the server's logs and limits"},
    {"连接更新服务器超时", "the feed server did not answer in time",
     "check the server's load and the network on the way"},
    {"更新服务器的响应头过长", "the feed server's response headers are too long",
     "send fewer or shorter headers"},
    {"无法与更新服务器建立安全连接", "the TLS handshake with the feed server failed",
     "offer TLS 1.2 or later with a current cipher suite"},
    {"更新服务器的证书未通过验证", "the feed server's certificate did not verify",
     "serve a certificate from a public certificate authority, with its whole chain"},
    {"更新服务器的证书不受信任",
     "the feed server's certificate is not from an authority that Windows trusts",
     "serve a certificate from a public certificate authority, with its whole chain"},
    {"更新服务器的证书已过期或尚未生效",
     "the feed server's certificate has expired or is not yet valid", "renew the certificate"},
    {"更新服务器的证书与其名称不符", "the feed server's certificate is for another host name",
     "serve a certificate that names the feed URL's host"},
    {"更新服务器的证书无效", "the feed server's certificate is malformed",
     "serve a valid certificate"},
    {"更新服务器的证书已被吊销", "the feed server's certificate has been revoked",
     "serve a new certificate"},
    {"无法检查更新服务器证书的吊销状态",
     "the revocation status of the feed server's certificate could not be checked",
     "make sure the authority's revocation servers are reachable"},
    {"更新服务器的证书不能用于此用途", "the feed server's certificate is not for TLS servers",
     "serve a TLS server certificate"},
    // The user's machine (error box); nothing in the launcher's inputs causes them.
    {"本机应用数据目录无效",
     "the user's LocalAppData is not an absolute folder path, so no cache can be made",
     "the user's environment has to be mended; the launcher cannot run from it"},
    {"应用缓存不能位于临时目录",
     "the user's LocalAppData lies in the temporary folder, where files may vanish",
     "the user's LocalAppData or TEMP has to point elsewhere"},
    {"无法访问本机应用数据目录：", "the user's LocalAppData is unset or its folder cannot be used",
     "the user's environment or disk has to be mended"},
    {"应用缓存目录属于其他用户", "the user's cache folder belongs to another user",
     "the user removes the folder QoluTolvoNative in their LocalAppData, or takes ownership"},
    {"应用缓存目录不能是链接：",
     "the user's cache folder, or QoluTolvoNative above it, is a junction or symbolic link, which "
     "the launcher never follows: what it points to could be another program's",
     "the user removes the link, and the launcher makes the folder again at its next start"},
    {"应用缓存目录中有无法移开的文件 ",
     "a file in the user's cache folder that the launcher must set aside (another account's, or "
     "one no launcher made) cannot be moved",
     "the user closes the program that holds it open, or removes it"},
    {"客户端启动失败: ", "the seed was installed but Windows could not start it",
     "check that the client starts on its own on that machine (antivirus, missing DLLs)"},
};

// The HTTP client's own texts carry the Windows error code after them, as in
// "无法连接到更新服务器（错误 12029）".
constexpr std::string_view kWindowsCode = "（错误 ";

bool matches(const LauncherMessage& entry, const std::string& text) {
  if (entry.Text.ends_with(": ") || entry.Text.ends_with(' ') || entry.Text.ends_with("：")) {
    return text.starts_with(entry.Text);
  }
  return text == entry.Text ||
         (text.starts_with(entry.Text) && text.substr(entry.Text.size()).starts_with(kWindowsCode));
}

const LauncherMessage* entryFor(const std::string& text) {
  for (const LauncherMessage& entry : kMessages) {
    if (matches(entry, text)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::span<const LauncherMessage> launcherMessages() { return kMessages; }

const LauncherMessage* findLauncherMessage(const Error& error) {
  const LauncherMessage* found = nullptr;
  for (const Error* at = &error; at != nullptr; at = at->cause()) {
    // A path prefixed to a fixed text, or a fixed prefix of a longer text.
    if (const LauncherMessage* entry = entryFor(at->text())) found = entry;
  }
  return found;
}

std::string inEnglish(const Error& error, std::string_view subject, std::string_view shownAs) {
  return inEnglish(error, subject, shownAs, error.text());
}

std::string inEnglish(const Error& error, std::string_view subject, std::string_view shownAs,
                      std::string_view shown) {
  const std::string lead = subject.empty() ? std::string() : std::string(subject) + ": ";
  const std::string quote = std::string(shownAs) + " \"" + std::string(shown) + "\"";
  const LauncherMessage* entry = findLauncherMessage(error);
  if (entry == nullptr) return lead + quote;
  return lead + std::string(entry->Meaning) + "; " + std::string(entry->Remedy) + ". " + quote;
}

}  // namespace qolu::publish
