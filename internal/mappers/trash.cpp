/*
 * Builds the trash list's answer directly as Boost.JSON values, one object per record in the order
 * given, with the deletion time turned into text by FormatTime.
 */
#include "internal/mappers/trash.h"

#include <boost/json/array.hpp>
#include <utility>

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

boost::json::object ToTrashJson(const std::vector<models::TrashRecord>& records) {
  boost::json::array out;
  out.reserve(records.size());
  for (const auto& r : records) {
    out.push_back(boost::json::object{{"id", r.ID},
                                      {"kind", r.Kind},
                                      {"item_id", r.ItemID},
                                      {"title", r.Title},
                                      {"things", r.Things},
                                      {"places", r.Places},
                                      {"photographs", r.Photographs},
                                      {"deleted_by", r.DeletedBy},
                                      {"deleted_at", helpers::FormatTime(r.DeletedAt)}});
  }
  // The array is moved in, not copied. With no records it is still present, giving {"trash": []}
  // rather than null.
  return boost::json::object{{"trash", std::move(out)}};
}

}  // namespace cubbyhold::mappers
