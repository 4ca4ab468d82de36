#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cubbyhold::api::v1::reminder {

// The percent-decoded value of the query's last parameter named key; nullopt when absent.
std::optional<std::string> QueryValue(std::string_view target, std::string_view key);

}  // namespace cubbyhold::api::v1::reminder
