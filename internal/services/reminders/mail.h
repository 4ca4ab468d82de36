#pragma once

#include <string>
#include <string_view>

#include "internal/services/reminders/digest.h"

namespace cubbyhold::services::reminders {

// The digest as one MIME message, ready for DATA: a multipart/alternative of its plain text and
// its HTML (both UTF-8, quoted-printable), the subject encoded by RFC 2047, From and To set.
std::string ComposeMail(std::string_view from, std::string_view to, const Digest& digest);

}  // namespace cubbyhold::services::reminders
