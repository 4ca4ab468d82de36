#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

struct AddPlaceRequest {
  std::optional<int64_t> ParentID;  // absent or null: a top-level place
  std::string Title;
};

struct UpdatePlaceRequest {
  std::optional<int64_t> ParentID;  // absent or null: move to the top level
  std::string Title;
};

base::Result<void> Decode(const boost::json::object& object, AddPlaceRequest& out);
base::Result<void> Decode(const boost::json::object& object, UpdatePlaceRequest& out);
Validator Validate(const AddPlaceRequest& r);
Validator Validate(const UpdatePlaceRequest& r);

struct PlaceResponse {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  std::string Title;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct PlacesResponse {
  std::vector<PlaceResponse> Places;  // written as [] when empty
};

// One node of the place tree. Trees can be as deep as the data; destroying one takes no native
// stack per level.
struct PlaceTree {
  PlaceResponse Place;
  std::vector<PlaceTree> NestedPlaces;  // written as null when empty, so never as []

  PlaceTree() = default;
  explicit PlaceTree(PlaceResponse place) : Place(std::move(place)) {}
  PlaceTree(PlaceTree&&) noexcept = default;
  PlaceTree& operator=(PlaceTree&&) noexcept = default;
  PlaceTree(const PlaceTree&) = delete;
  PlaceTree& operator=(const PlaceTree&) = delete;
  ~PlaceTree();
};

struct PlaceTreeResponse {
  std::vector<PlaceTree> Places;  // the top-level places; written as null when empty
};

// Each answer's JSON text, written straight into one string (base::JsonText); Write puts one
// record into a text being written.
void Write(base::JsonText& j, const PlaceResponse& r);
std::string ToJsonText(const PlaceResponse& r);
std::string ToJsonText(const PlacesResponse& r);
// Written with an explicit stack, not by recursion, since trees can be as deep as the data.
std::string ToJsonText(const PlaceTreeResponse& r);

}  // namespace cubbyhold::dto
