/*
 * Writes the shared answer bodies: an error object, an empty object and a bare array of validation
 * failures.
 */
#include "internal/dto/envelopes.h"

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

std::string ToJsonText(const ErrorResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("error").String(r.Error).EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const EmptyResponse&) { return "{}"; }

// An empty list gives []; one missing login name gives
// [{"field":"LoginRequest.Username","tag":"required","value":""}].
std::string ToJsonText(const std::vector<ValidateErrorResponse>& list) {
  base::JsonText j;
  j.BeginArray();
  for (const auto& item : list) {
    j.BeginObject()
        .Key("field")
        .String(item.Field)
        .Key("tag")
        .String(item.Tag)
        .Key("value")
        .String(item.Value)
        .EndObject();
  }
  j.EndArray();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
