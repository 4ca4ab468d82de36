#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/dto/envelopes.h"

namespace cubbyhold::dto {

// The member under the key, matched without regard to letter case (the last matching key wins);
// nullptr when there is none.
const boost::json::value* FindMember(const boost::json::object& object, std::string_view key);

// Reads members of a JSON body into a request record: keys are matched without regard to
// letter case (the last matching key wins), unknown keys are ignored, and null leaves a field
// as it was. A member of the wrong kind, or a text with a NUL byte, fails with a text naming
// the record and the key.
class ObjectReader {
 public:
  ObjectReader(const boost::json::object& object, std::string_view record)
      : object_(object), record_(record) {}

  base::Result<void> Text(std::string_view key, std::string& out) const;
  base::Result<void> Text(std::string_view key, std::optional<std::string>& out) const;
  base::Result<void> Int(std::string_view key, int64_t& out) const;
  base::Result<void> Int(std::string_view key, std::optional<int64_t>& out) const;

 private:
  const boost::json::value* Find(std::string_view key) const;
  base::Error TypeError(std::string_view key, const boost::json::value& v,
                        std::string_view want) const;
  base::Result<void> NulError(std::string_view key, std::string_view text) const;

  const boost::json::object& object_;
  std::string_view record_;
};

// Collects failures of the "required" rule in field order.
class Validator {
 public:
  // field is "Record.Member"; ok is false when the rule fails.
  void Required(std::string field, bool ok) {
    if (!ok) failures_.push_back({std::move(field), "required", ""});
  }
  bool ok() const { return failures_.empty(); }
  const std::vector<ValidateErrorResponse>& failures() const { return failures_; }

 private:
  std::vector<ValidateErrorResponse> failures_;
};

}  // namespace cubbyhold::dto
