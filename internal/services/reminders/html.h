#pragma once

#include <string>
#include <string_view>

namespace cubbyhold::services::reminders {

// Text as it may stand in HTML, in an element or a quoted attribute.
std::string HtmlEscape(std::string_view text);

}  // namespace cubbyhold::services::reminders
