#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/dto/field.h"
#include "internal/models/field.h"
#include "internal/models/reminder.h"

namespace cubbyhold::mappers {

inline constexpr std::size_t kMostFieldNameCodePoints = 100;
inline constexpr std::size_t kMostFieldOptions = 100;
inline constexpr std::size_t kMostFieldTextCodePoints = 2000;

// The quantity a PUT asks for; a failure names the member ("minimum: between 0 and ...").
base::Result<models::Quantity> ToQuantity(int64_t thing_id, const dto::PutQuantityRequest& r);
dto::QuantityResponse ToQuantityResponse(const models::Quantity& q);
std::vector<dto::QuantityResponse> ToQuantityResponse(const std::vector<models::Quantity>& list);
std::vector<dto::LowThingResponse> ToLowThingResponse(std::vector<models::LowThing> list);

// The fields ready to add, by key.
std::vector<dto::FieldPresetResponse> FieldPresets();

// The field a POST (no `current`) or a PUT (over `current`) asks for. A preset fills the
// members the request leaves out; a PUT keeps the type. A failure names the member.
base::Result<models::Field> ToField(const dto::FieldRequest& r,
                                    const std::optional<models::Field>& current);
dto::FieldResponse ToFieldResponse(const models::Field& f, std::optional<int64_t> values = {});
std::vector<dto::FieldResponse> ToFieldResponse(const std::vector<models::Field>& list);

// The values a PUT asks for, each checked against its field: the field exists and applies to
// the owner, and the value is of its type. A failure names the field ("values.7 (Price): not a
// number").
base::Result<std::vector<models::FieldValue>> ToFieldValues(
    models::FieldOwner owner, const dto::PutFieldValuesRequest& r,
    const std::vector<models::Field>& fields);
std::vector<dto::FieldValueResponse> ToFieldValueResponse(std::vector<models::FieldValue> list);

// The filter GET /api/v1/fields/:fieldId/things asks for: from and to (a number's or a date's
// range, either may be left out) or value (one value of any type but a number's range), each
// checked against the field. A failure names the query key.
base::Result<models::FieldFilter> ToFieldFilter(const models::Field& field,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to,
                                                const std::optional<std::string>& value);
std::vector<dto::FieldHitResponse> ToFieldHitResponse(std::vector<models::FieldHit> list);

// The reminders that the values of "remind" date fields set: at 09:00 on the date, on the wall
// clock of `zone`, with the field's name as the note. A later field wins.
std::optional<models::Reminder> ToFieldReminder(int64_t thing_id,
                                                const std::vector<models::FieldValue>& values,
                                                const std::vector<models::Field>& fields,
                                                const std::string& zone);

}  // namespace cubbyhold::mappers
