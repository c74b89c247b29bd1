// The HTTP client with which check fetches a live feed, set up as a launcher's is: one GET per
// resource, redirects handed back as answers, bodies as sent (no content decoding), the system's
// trust store and proxy settings, and one limit of 300 seconds per exchange. On Windows it is the
// launcher's own client; on the host it is libcurl, set up the same way.
#pragma once

#include <memory>
#include <string>

#include "portable/core/error.h"
#include "portable/core/http_client.h"

namespace qolu::publish {

[[nodiscard]] std::shared_ptr<HttpClient> feedHttpClient();

// Why an exchange of that client got no answer, in plain words for the publisher: the name, the
// connection, the time limit, TLS or a certificate this system does not trust. The client's own
// text follows in parentheses.
[[nodiscard]] std::string noAnswerInWords(const Error& error);

}  // namespace qolu::publish
