// The launcher's own fixed texts (error box, status line), each with what it means in English and
// what a publisher does about it. The tool explains its refusals with them, quoting the text that
// a user would see, since a publisher who reads no Chinese must still know what went wrong.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::publish {

struct LauncherMessage {
  std::string_view Text;     // exactly as the launcher writes it; a prefix when it ends in ": "
  std::string_view Meaning;  // what is wrong, in English
  std::string_view Remedy;   // what to do about it
};

// Every fixed text of the launcher that a user can see or that the tool passes on.
[[nodiscard]] std::span<const LauncherMessage> launcherMessages();

// The entry of the most specific fixed text in `error`'s chain (the innermost one that the
// catalogue knows), or null.
[[nodiscard]] const LauncherMessage* findLauncherMessage(const Error& error);

// `error` for the publisher: when the catalogue knows its text, `subject` (a path or a value the
// refusal is about, may be empty), the meaning and the remedy, then `shownAs` and the launcher's
// whole text in quotes; otherwise `subject`, `shownAs` and the text alone (the decoder's own
// words for a document that is no JSON, for instance).
//   shownAs: how users meet the text, such as "a launcher built with it stops with the error box"
[[nodiscard]] std::string inEnglish(const Error& error, std::string_view subject,
                                    std::string_view shownAs);

// The same with `error` explained and `shown` quoted: for a cause that the launcher would meet
// behind another refusal of its own (a text file renamed .exe is explained as such, while the
// launcher stops earlier, at the size in its record).
[[nodiscard]] std::string inEnglish(const Error& error, std::string_view subject,
                                    std::string_view shownAs, std::string_view shown);

}  // namespace qolu::publish
