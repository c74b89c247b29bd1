/*
 * Ties each record's members to JSON keys and leaves the parsing to decodeJson, rejecting unknown
 * keys for both layers.
 */
#include "portable/update/strict_json.h"

#include "portable/core/json_binding.h"
#include "portable/update/release_json.h"

namespace qolu {

Status strictJSON(std::string_view bytes, envelope& record) {
  // The entries point into `record`, so decoding writes the caller's members directly.
  const JsonField fields[] = {
      {"data", &record.Data},
      {"signature", &record.Signature},
  };
  return decodeJson(bytes, fields, UnknownKeys::kReject);
}

Status strictJSON(std::string_view bytes, Release& record) {
  return decodeJson(bytes, releaseFields(record), UnknownKeys::kReject);
}

}  // namespace qolu
