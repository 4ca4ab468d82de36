/*
 * Builds the JSON object whose single key, public_url, carries the service's configured address.
 */
#include "internal/dto/app_settings.h"

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

std::string ToJsonText(const AppSettingsResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("public_url").String(r.PublicURL).EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
