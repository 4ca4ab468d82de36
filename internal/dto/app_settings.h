#pragma once

#include <string>

namespace cubbyhold::dto {

// What the web app needs to know of the service's own configuration.
struct AppSettingsResponse {
  // The household's address as people reach it; empty when the service has none.
  std::string PublicURL;
};

std::string ToJsonText(const AppSettingsResponse& r);

}  // namespace cubbyhold::dto
