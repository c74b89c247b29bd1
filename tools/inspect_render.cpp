#include "tools/inspect_render.h"

#include "portable/core/sha256.h"
#include "portable/update/manifest_writer.h"

namespace qolu::publish {
namespace {

std::string releaseText(const Release& release) {
  return "revision " + std::to_string(release.Revision) + " (" + release.Version + ")";
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + jsonString(item);
  return out + "]";
}

}  // namespace

std::string reportText(const CacheRootReport& report, const Config& config) {
  std::string out = "cache root: " + report.Root + "\n";
  out += "configuration: channel " + config.Seed.Channel + ", seed " + releaseText(config.Seed) +
         "; its cache root is named " + config.Seed.Channel + "-" +
         sha256Hex(config.PublicKey).substr(0, 16) + "\n";
  if (report.SeedState.empty()) {
    out += "seed: " + report.SeedName + " verifies\n";
  } else {
    out += "seed: " + report.SeedName + ": " + report.SeedState + "\n";
    out += report.SeedPreparable
               ? "  the launcher writes it again from its embedded copy\n"
               : "  the launcher cannot write it again and shows: " + report.SeedProblem + "\n";
  }
  if (!report.SeedPreparable) return out;
  out += "release choice, newest first:\n";
  if (report.Receipts.empty()) out += "  no receipt files\n";
  for (const ReceiptFinding& finding : report.Receipts) {
    out += "  " + finding.Name + ": ";
    if (finding.Staged) {
      out += releaseText(*finding.Staged) +
             ", signature and release checks pass; failure counter " +
             std::to_string(finding.FailureCount) + (finding.Barred ? ", barred" : ", not barred") +
             "; executable " +
             (finding.Executable.empty() ? "verifies" : "does not verify: " + finding.Executable) +
             "\n    " + finding.Decision + "\n";
    } else {
      out += finding.Decision + "\n";
    }
  }
  out += "the launcher starts now: " +
         (report.Starts ? releaseText(*report.Starts) + " from " + report.Starts->SHA256 + ".exe"
                        : "the seed, " + releaseText(config.Seed)) +
         "\n";
  out += "last-normal record: " +
         (report.LastNormal.empty()
              ? std::string("none")
              : report.LastNormal + (report.LastNormalFound ? " (a staged release)"
                                                            : " (names no staged release)")) +
         "\n";
  out += "status line: " + report.StatusLine.value_or("none") + "\n";
  std::string locks;
  for (const std::string& lock : report.LockFiles) locks += (locks.empty() ? "" : ", ") + lock;
  out += "lock files: " + (locks.empty() ? std::string("none") : locks) + "\n";
  out += "the next check would remove:" +
         std::string(report.NextCheckRemoves.empty() ? " nothing" : "") + "\n";
  for (const Removal& removal : report.NextCheckRemoves) {
    out += "  " + removal.Name + " (" + removal.Rule + ")\n";
  }
  out += "files that belong to no rule:" + std::string(report.UnknownFiles.empty() ? " none" : "") +
         "\n";
  for (const std::string& name : report.UnknownFiles) out += "  " + name + "\n";
  return out;
}

std::string reportJson(const CacheRootReport& report) {
  std::string receipts = "[";
  for (const ReceiptFinding& finding : report.Receipts) {
    if (receipts.size() > 1) receipts += ",";
    receipts += "{\"name\":" + jsonString(finding.Name);
    if (finding.Staged) {
      receipts += ",\"release\":" + releaseJson(*finding.Staged) +
                  ",\"failure_count\":" + std::to_string(finding.FailureCount) +
                  ",\"barred\":" + (finding.Barred ? "true" : "false") +
                  ",\"executable_verifies\":" + (finding.Executable.empty() ? "true" : "false") +
                  ",\"executable_error\":" + jsonString(finding.Executable);
    } else {
      receipts += ",\"refused\":" + jsonString(finding.Refused);
    }
    receipts += ",\"decision\":" + jsonString(finding.Decision) + "}";
  }
  receipts += "]";
  std::string removals = "[";
  for (const Removal& removal : report.NextCheckRemoves) {
    if (removals.size() > 1) removals += ",";
    removals +=
        "{\"name\":" + jsonString(removal.Name) + ",\"rule\":" + jsonString(removal.Rule) + "}";
  }
  removals += "]";
  return "{\"cache_root\":" + jsonString(report.Root) +
         ",\"seed\":{\"name\":" + jsonString(report.SeedName) +
         ",\"verifies\":" + (report.SeedState.empty() ? "true" : "false") +
         ",\"error\":" + jsonString(report.SeedState) +
         ",\"preparable\":" + (report.SeedPreparable ? "true" : "false") +
         ",\"problem\":" + jsonString(report.SeedProblem) + "}" + ",\"receipts\":" + receipts +
         ",\"starts\":" + (report.Starts ? releaseJson(*report.Starts) : std::string("null")) +
         ",\"last_normal\":" + jsonString(report.LastNormal) +
         ",\"last_normal_staged\":" + (report.LastNormalFound ? "true" : "false") +
         ",\"status_line\":" + (report.StatusLine ? jsonString(*report.StatusLine) : "null") +
         ",\"lock_files\":" + jsonList(report.LockFiles) + ",\"next_check_removes\":" + removals +
         ",\"unknown_files\":" + jsonList(report.UnknownFiles) + "}\n";
}

}  // namespace qolu::publish
