#pragma once

// What the app settings handler reads of the configuration.

#include <concepts>
#include <string>

namespace cubbyhold::api::v1::app {

template <class E>
concept Settings = requires(const E& e) {
  { e.PublicURL() } -> std::convertible_to<const std::string&>;
};

}  // namespace cubbyhold::api::v1::app
