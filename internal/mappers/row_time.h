#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/models/request_locals.h"

namespace date {
class time_zone;
}

namespace cubbyhold::mappers {

// Writes the times of the rows of one answer straight from the database's text of timestamptz,
// in the zone the request's "Timezone" header names (see helpers::ApplyLocation), as the same
// "YYYY-MM-DD hh:mm:ss" that helpers::FormatTime makes, without a string per time. A zone's
// offsets are kept per span of constant offset as they are met, so a list of thousands of rows
// looks each span up once.
class RowTimes {
 public:
  explicit RowTimes(const models::RequestLocals& c);

  // False when the text is not a timestamptz text; nothing is written then.
  bool Write(base::JsonText& j, std::string_view text);
  // The same instant as helpers::FormatRFC3339 writes it: "YYYY-MM-DDThh:mm:ss" and "Z" or the
  // offset to the minute.
  bool WriteRFC3339(base::JsonText& j, std::string_view text);

 private:
  struct Span {
    std::chrono::sys_seconds begin;
    std::chrono::sys_seconds end;
    std::chrono::seconds offset;
  };
  std::chrono::seconds OffsetAt(std::chrono::sys_seconds instant);
  bool Put(base::JsonText& j, std::string_view text, bool rfc3339);
  // From the digits of a text IsPlainTime accepts; false, with nothing written, when the text
  // needs the general path.
  bool PutPlain(base::JsonText& j, std::string_view text, bool rfc3339);
  bool PutParsed(base::JsonText& j, std::string_view text, bool rfc3339);
  // The time of day and the offset after the date in buffer's first ten bytes.
  void Finish(base::JsonText& j, char* buffer, int64_t since_midnight, std::chrono::seconds offset,
              bool rfc3339) const;

  bool convert_ = false;
  const date::time_zone* zone_ = nullptr;  // null while converting: UTC
  std::vector<Span> spans_;                // sorted by begin, disjoint
  std::size_t last_ = 0;                   // the span found last
};

}  // namespace cubbyhold::mappers
