#pragma once

#include <optional>
#include <string>

#include "tests/support/pg.h"

namespace cubbyhold::testing {

// Rows written straight into the database, for tests that need a state quicker than the API
// makes it or one it cannot make. Each answers the new row's id.
std::string MakePlace(const ScratchDatabase& db, const std::string& title,
                      std::optional<std::string> parent = {});
// A thing kept in the place.
std::string MakeThing(const ScratchDatabase& db, const std::string& place, const std::string& title,
                      const std::string& description = "");
std::string MakeTag(const ScratchDatabase& db, const std::string& title,
                    const std::string& style = "red");
void AttachTag(const ScratchDatabase& db, const std::string& thing, const std::string& tag);

}  // namespace cubbyhold::testing
