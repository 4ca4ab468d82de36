#pragma once

#include <optional>

namespace cubbyhold::admin {

// cubbyhold-admin [-config PATH] [-public DIR] small-pictures: makes the small picture of every
// photograph a row names that has none yet. Answers the exit status, or nothing when the
// arguments name another command.
std::optional<int> SmallPicturesCommand(int argc, char** argv);

}  // namespace cubbyhold::admin
