#pragma once

#include <filesystem>
#include <string>

namespace cubbyhold::testing {

// The bytes of the file; "" when there is none.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace cubbyhold::testing
