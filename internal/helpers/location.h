#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/models/document.h"
#include "internal/models/records.h"
#include "internal/models/request_locals.h"
#include "internal/models/thing_export.h"

namespace date {
class time_zone;
}

namespace cubbyhold::helpers {

// Shows the times of records read for a response in the zone the request's "Timezone" header
// names. The instant of each time stays; only the zone its wall clock is read in changes.
// Without the header nothing changes; "", "UTC" and "Local" (the process runs in UTC) mean UTC;
// a name the host's zone database does not know leaves the times as read. Each overload
// converts in place and returns its argument.
models::Place& ApplyLocation(const models::RequestLocals& c, models::Place& record);
models::Thing& ApplyLocation(const models::RequestLocals& c, models::Thing& record);
models::Tag& ApplyLocation(const models::RequestLocals& c, models::Tag& record);
models::ThingTag& ApplyLocation(const models::RequestLocals& c, models::ThingTag& record);
models::Image& ApplyLocation(const models::RequestLocals& c, models::Image& record);
models::ThingNotification& ApplyLocation(const models::RequestLocals& c,
                                         models::ThingNotification& record);
models::ThingExport& ApplyLocation(const models::RequestLocals& c, models::ThingExport& record);

std::vector<models::Place>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Place>& records);
std::vector<models::Thing>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Thing>& records);
std::vector<models::Tag>& ApplyLocation(const models::RequestLocals& c,
                                        std::vector<models::Tag>& records);
std::vector<models::ThingTag>& ApplyLocation(const models::RequestLocals& c,
                                             std::vector<models::ThingTag>& records);
std::vector<models::Image>& ApplyLocation(const models::RequestLocals& c,
                                          std::vector<models::Image>& records);
std::vector<models::Document>& ApplyLocation(const models::RequestLocals& c,
                                             std::vector<models::Document>& records);
std::vector<models::ExtThingNotification>& ApplyLocation(
    const models::RequestLocals& c, std::vector<models::ExtThingNotification>& records);

// The zone a name denotes: null for UTC, nullopt when the host's zone database does not know
// the name. Results are cached for the life of the process.
std::optional<const date::time_zone*> FindZone(std::string_view name);

}  // namespace cubbyhold::helpers
