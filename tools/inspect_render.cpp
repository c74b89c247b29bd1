#include "tools/inspect_render.h"

#include "portable/update/cache_root_files.h"
#include "portable/update/manifest_writer.h"
#include "tools/untrusted_text.h"

// Every text that a cache root's files decide (names, the status line, the last-normal record,
// a decoder's message that quotes a manifest) goes through printableLine or quotedLine in the
// text and through jsonText in the JSON: a hostile case folder can neither add lines to the
// report, nor drive the terminal, nor break the document.
namespace qolu::publish {
namespace {

std::string releaseText(const Release& release) {
  return "revision " + std::to_string(release.Revision) + " (" + printableLine(release.Version) +
         ")";
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + jsonText(item);
  return out + "]";
}

std::string receiptLine(const ReceiptFinding& finding) {
  std::string out = "  " + quotedLine(finding.Name) + ": ";
  if (!finding.Staged) return out + printableLine(finding.Decision) + "\n";
  return out + releaseText(*finding.Staged) +
         ", signature and release checks pass; failure counter " +
         std::to_string(finding.FailureCount) + (finding.Barred ? ", barred" : ", not barred") +
         "; executable " +
         (finding.Executable.empty() ? "verifies"
                                     : "does not verify: " + printableLine(finding.Executable)) +
         "\n    " + printableLine(finding.Decision) + "\n";
}

std::string startsLine(const CacheRootReport& report, const Config& config) {
  if (report.Starts) {
    return releaseText(*report.Starts) + " from " +
           CacheRootFile::releaseExecutable(report.Starts->SHA256).name();
  }
  if (!report.StartUndecided.empty()) {
    return "not judged: " + printableLine(report.StartUndecided) +
           "; with no staged release before it, the seed, " + releaseText(config.Seed);
  }
  return "the seed, " + releaseText(config.Seed);
}

std::string nameLines(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "  " + quotedLine(name) + "\n";
  return out;
}

}  // namespace

std::string reportText(const CacheRootReport& report, const Config& config) {
  std::string out = "cache root: " + quotedLine(report.Root) + "\n";
  out += "configuration: channel " + config.Seed.Channel + ", seed " + releaseText(config.Seed) +
         "; its cache root is named " + report.ExpectedRootName + "\n";
  if (!sameRootName(report)) {
    out += "  this folder is named " + quotedLine(report.RootName) +
           ": it is not the cache root of a launcher with this configuration (another key or "
           "channel), unless it was renamed when it was copied\n";
  }
  if (report.SeedState.empty()) {
    out += "seed: " + report.SeedName + " verifies\n";
  } else {
    out += "seed: " + report.SeedName + ": " + printableLine(report.SeedState) + "\n";
    out += report.SeedPreparable
               ? "  the launcher writes it again from its embedded copy\n"
               : "  the launcher cannot write it again and shows: " + report.SeedProblem + "\n";
  }
  if (!report.SeedPreparable) return out;
  out += "release choice, newest first:\n";
  if (report.Receipts.empty()) out += "  no receipt files\n";
  for (const ReceiptFinding& finding : report.Receipts) out += receiptLine(finding);
  out += "the launcher starts now: " + startsLine(report, config) + "\n";
  out += "last-normal record: " +
         (report.LastNormal.empty() ? std::string("none")
                                    : quotedLine(report.LastNormal) +
                                          (report.LastNormalFound ? " (a staged release)"
                                                                  : " (names no staged release)")) +
         "\n";
  out += "status line: " + (report.StatusLine ? quotedLine(*report.StatusLine) : "none") + "\n";
  std::string locks;
  for (const std::string& lock : report.LockFiles) locks += (locks.empty() ? "" : ", ") + lock;
  out += "lock files: " + (locks.empty() ? std::string("none") : locks) + "\n";
  if (!report.NextCheckUndecided.empty()) {
    out += "the next check would remove: not judged: " + printableLine(report.NextCheckUndecided) +
           "\n";
  } else {
    out += "the next check would remove:" +
           std::string(report.NextCheckRemoves.empty() ? " nothing" : "") + "\n";
    for (const Removal& removal : report.NextCheckRemoves) {
      out += "  " + quotedLine(removal.Name) + " (" + printableLine(removal.Rule) + ")\n";
    }
  }
  out += "links, not followed:" + std::string(report.Links.empty() ? " none" : "") + "\n" +
         nameLines(report.Links);
  out += "files that belong to no rule:" + std::string(report.UnknownFiles.empty() ? " none" : "") +
         "\n" + nameLines(report.UnknownFiles);
  return out;
}

std::string reportJson(const CacheRootReport& report) {
  std::string receipts = "[";
  for (const ReceiptFinding& finding : report.Receipts) {
    if (receipts.size() > 1) receipts += ",";
    receipts += "{\"name\":" + jsonText(finding.Name);
    if (finding.Staged) {
      receipts += ",\"release\":" + releaseJson(*finding.Staged) +
                  ",\"failure_count\":" + std::to_string(finding.FailureCount) +
                  ",\"barred\":" + (finding.Barred ? "true" : "false") +
                  ",\"executable_verifies\":" + (finding.Executable.empty() ? "true" : "false") +
                  ",\"executable_error\":" + jsonText(finding.Executable);
    } else {
      receipts += ",\"refused\":" + jsonText(finding.Refused);
    }
    receipts += ",\"decision\":" + jsonText(finding.Decision) + "}";
  }
  receipts += "]";
  std::string removals = "[";
  for (const Removal& removal : report.NextCheckRemoves) {
    if (removals.size() > 1) removals += ",";
    removals += "{\"name\":" + jsonText(removal.Name) + ",\"rule\":" + jsonText(removal.Rule) + "}";
  }
  removals += "]";
  auto textOrNull = [](const std::string& text) {
    return text.empty() ? std::string("null") : jsonText(text);
  };
  return "{\"cache_root\":" + jsonText(report.Root) +
         ",\"root_name\":" + jsonText(report.RootName) +
         ",\"expected_root_name\":" + jsonText(report.ExpectedRootName) +
         ",\"root_name_matches\":" + (sameRootName(report) ? "true" : "false") +
         ",\"seed\":{\"name\":" + jsonText(report.SeedName) +
         ",\"verifies\":" + (report.SeedState.empty() ? "true" : "false") +
         ",\"error\":" + jsonText(report.SeedState) +
         ",\"preparable\":" + (report.SeedPreparable ? "true" : "false") +
         ",\"problem\":" + jsonText(report.SeedProblem) + "}" + ",\"receipts\":" + receipts +
         ",\"starts\":" + (report.Starts ? releaseJson(*report.Starts) : std::string("null")) +
         ",\"start_not_judged\":" + textOrNull(report.StartUndecided) +
         ",\"last_normal\":" + jsonText(report.LastNormal) +
         ",\"last_normal_staged\":" + (report.LastNormalFound ? "true" : "false") +
         ",\"status_line\":" + (report.StatusLine ? jsonText(*report.StatusLine) : "null") +
         ",\"lock_files\":" + jsonList(report.LockFiles) + ",\"next_check_removes\":" + removals +
         ",\"next_check_not_judged\":" + textOrNull(report.NextCheckUndecided) +
         ",\"links\":" + jsonList(report.Links) +
         ",\"unknown_files\":" + jsonList(report.UnknownFiles) + "}\n";
}

}  // namespace qolu::publish
