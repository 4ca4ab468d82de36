/*
 * Looks up members of a parsed JSON object and copies them into request fields with a check of
 * their kind. Each reading method goes through FindMember, returns success without touching its
 * target when the member is absent or null, and otherwise either assigns the value or returns an
 * error naming record and key. A caller who must tell a missing member from a given one needs the
 * optional overloads.
 */
#include "internal/dto/decode.h"

#include <boost/json.hpp>

#include "internal/base/text.h"

namespace cubbyhold::dto {

namespace {

const char* KindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    // The three number kinds share one name, so 2.5 read as an integer fails with "cannot
    // unmarshal number into field ... of type int64".
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::null:
      return "null";
  }
  return "value";
}

}  // namespace

const boost::json::value* FindMember(const boost::json::object& object, std::string_view key) {
  const boost::json::value* found = nullptr;
  for (const auto& kv : object) {
    // No early exit, so the last match wins: {"Title":"a","title":"b"} gives "b". A later null
    // also hides an earlier value. The pointer refers into the object and lasts only as long as
    // that member does.
    if (base::IEquals(kv.key(), key)) found = &kv.value();
  }
  return found;
}

const boost::json::value* ObjectReader::Find(std::string_view key) const {
  return FindMember(object_, key);
}

base::Error ObjectReader::TypeError(std::string_view key, const boost::json::value& v,
                                    std::string_view want) const {
  std::string text = "json: cannot unmarshal ";
  text += KindName(v);
  text += " into field ";
  text += record_;
  text += ".";
  text += key;
  text += " of type ";
  text += want;
  return base::MakeError(std::move(text));
}

// The database would keep a text only up to its first NUL byte, so such a text is refused whole.
base::Result<void> ObjectReader::NulError(std::string_view key, std::string_view text) const {
  if (text.find('\0') == std::string_view::npos) return {};
  std::string message = "json: field ";
  message += record_;
  message += ".";
  message += key;
  message += " contains a NUL byte";
  return base::MakeError(std::move(message));
}

base::Result<void> ObjectReader::Text(std::string_view key, std::string& out) const {
  const auto* v = Find(key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return TypeError(key, *v, "string");
  // Checked before the assignment, so a refused text leaves out as it was.
  if (auto nul = NulError(key, v->get_string()); !nul) return nul;
  out = std::string(v->get_string());
  return {};
}

base::Result<void> ObjectReader::Text(std::string_view key, std::optional<std::string>& out) const {
  const auto* v = Find(key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return TypeError(key, *v, "string");
  if (auto nul = NulError(key, v->get_string()); !nul) return nul;
  out = std::string(v->get_string());
  return {};
}

base::Result<void> ObjectReader::Int(std::string_view key, int64_t& out) const {
  // The local optional separates "not given" from a given 0, so the caller's default survives a
  // missing member.
  std::optional<int64_t> value;
  auto r = Int(key, value);
  if (r && value) out = *value;
  return r;
}

base::Result<void> ObjectReader::Int(std::string_view key, std::optional<int64_t>& out) const {
  const auto* v = Find(key);
  if (!v || v->is_null()) return {};
  if (v->is_int64()) {
    out = v->get_int64();
    return {};
  }
  // Fractions and values beyond 64 bits are refused rather than rounded.
  return TypeError(key, *v, "int64");
}

}  // namespace cubbyhold::dto
