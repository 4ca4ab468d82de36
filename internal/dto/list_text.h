#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

// The text of one record's answer, put by its Write(base::JsonText&, const T&).
template <class T>
std::string RecordText(const T& record) {
  base::JsonText j;
  Write(j, record);
  return std::move(j).Take();
}

// The text of an answer that is one object holding one list, {"key":[...]} (never null), each
// item put by its Write. Room for bytes_per_item each is reserved up front, generously: a text
// of 128 KiB or more is memory mapped for it alone (the process's mmap threshold), whose
// pages count only once written, so reserving too much costs little, while growing would hold
// the old and the new text at once.
template <class T>
std::string ListText(std::string_view key, const std::vector<T>& items,
                     std::size_t bytes_per_item) {
  base::JsonText j;
  j.Reserve(items.size() * bytes_per_item + key.size() + 8);
  j.BeginObject().Key(key).BeginArray();
  for (const T& item : items) Write(j, item);
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
