#include "internal/server/docs.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/context.h"

namespace cubbyhold::server {
namespace {

namespace json = boost::json;

// What the published document must say, operation by operation, in document order.
struct Param {
  std::string_view in;  // "path", "query", "body" or "formData"
  std::string_view name;
  std::string_view type;  // a primitive, "array of file", or the body's definition
  bool required;
};
struct Response {
  std::string_view status;
  std::string_view schema;
};
struct Operation {
  std::string_view method;
  std::string_view path;
  std::string_view tag;
  std::string_view summary;
  std::vector<Param> params;
  std::vector<Response> responses;
  bool token;
  // Phrases of the operation's description; none: it has no description.
  std::vector<std::string_view> described = {};
  std::string_view produces = "application/json";
};

const std::vector<Operation> kOperations = {
    {"get",
     "/api/v1/auth/check",
     "Auth",
     "Check auth",
     {},
     {{"200", "dto.UserResponse"}, {"403", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     false},
    {"post",
     "/api/v1/auth/login",
     "Auth",
     "Log in user",
     {{"body", "data", "dto.LoginRequest", true}},
     {{"200", "dto.LoginResponse"},
      {"400", "dto.ErrorResponse"},
      {"403", "dto.ErrorResponse"},
      {"500", "dto.ErrorResponse"}},
     false},
    {"get",
     "/api/v1/backup",
     "Backup",
     "Download a backup of all data and photographs (tar + zstd, streamed)",
     {},
     {{"200", "file"}, {"403", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true,
     {},
     "application/zstd"},
    {"get",
     "/api/v1/export/things.csv",
     "Export",
     "Export every thing as CSV",
     {},
     {{"200", "file"}, {"403", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true,
     {},
     "text/csv"},
    {"get",
     "/api/v1/find",
     "Find",
     "Find things, places and tags",
     {{"query", "q", "string", true}, {"query", "limit", "integer", false}},
     {{"200", "dto.FindResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true,
     {"counted in Unicode code points", "/files/NAME-small.EXT", "default 20",
      "at most 200 code points", "% and _ match themselves"}},
    {"post",
     "/api/v1/images",
     "Images",
     "Add images",
     {{"formData", "place_id", "integer", false},
      {"formData", "thing_id", "integer", false},
      {"formData", "files", "array of file", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/images/place/{imageId}",
     "Images",
     "Delete image",
     {{"path", "imageId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/images/place/{placeId}",
     "Images",
     "Get images by place ID (with child places)",
     {{"path", "placeId", "integer", true}},
     {{"200", "dto.ImagesResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/images/thing/{imageId}",
     "Images",
     "Delete image",
     {{"path", "imageId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/images/thing/{thingId}",
     "Images",
     "Get images by thing ID",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.ImagesResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/places",
     "Places",
     "Get places list",
     {},
     {{"200", "dto.PlacesResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/places",
     "Places",
     "Add place",
     {{"body", "data", "dto.AddPlaceRequest", true}},
     {{"200", "dto.PlaceResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/places/tree",
     "Places",
     "Get places tree",
     {},
     {{"200", "dto.PlaceTreeResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/places/{parentPlaceId}/nested",
     "Places",
     "Get nested places by parent ID",
     {{"path", "parentPlaceId", "integer", true}},
     {{"200", "dto.PlacesResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/places/{placeId}",
     "Places",
     "Get one place",
     {{"path", "placeId", "integer", true}},
     {{"200", "dto.PlaceResponse"},
      {"400", "dto.ErrorResponse"},
      {"404", "dto.EmptyResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"put",
     "/api/v1/places/{placeId}",
     "Places",
     "Update place",
     {{"path", "placeId", "integer", true}, {"body", "data", "dto.UpdatePlaceRequest", true}},
     {{"200", "dto.PlaceResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/places/{placeId}",
     "Places",
     "Delete place",
     {{"path", "placeId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/tags",
     "Tags",
     "Get tags",
     {},
     {{"200", "dto.TagsResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/tags",
     "Tags",
     "Add tag",
     {{"body", "data", "dto.AddTagRequest", true}},
     {{"200", "dto.TagResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/tags/thing/{thingId}",
     "Tags",
     "Get thing tags",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.TagsResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/tags/{tagId}",
     "Tags",
     "Get one tag",
     {{"path", "tagId", "integer", true}},
     {{"200", "dto.TagResponse"},
      {"400", "dto.ErrorResponse"},
      {"404", "dto.EmptyResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"put",
     "/api/v1/tags/{tagId}",
     "Tags",
     "Update tag",
     {{"path", "tagId", "integer", true}, {"body", "data", "dto.UpdateTagRequest", true}},
     {{"200", "dto.TagResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/tags/{tagId}",
     "Tags",
     "Delete tag",
     {{"path", "tagId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/tags/{tagId}/thing/{thingId}",
     "Tags",
     "Add thing tag",
     {{"path", "tagId", "integer", true}, {"path", "thingId", "integer", true}},
     {{"200", "dto.TagResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/tags/{tagId}/thing/{thingId}",
     "Tags",
     "Delete thing tag",
     {{"path", "tagId", "integer", true}, {"path", "thingId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/things",
     "Things",
     "Add thing",
     {{"body", "data", "dto.AddThingRequest", true}},
     {{"200", "dto.ThingResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/things/notifications",
     "Notifications",
     "Add thing notification",
     {{"body", "data", "dto.AddThingNotificationRequest", true}},
     {{"200", "dto.ThingNotificationResponse"},
      {"400", "dto.ErrorResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/things/notifications/expired",
     "Notifications",
     "Get expired thing notifications",
     {},
     {{"200", "dto.ThingNotificationsExtResponse"},
      {"400", "dto.ErrorResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/things/notifications/{thingId}",
     "Notifications",
     "Get thing notification",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.ThingNotificationResponse"},
      {"400", "dto.ErrorResponse"},
      {"404", "dto.EmptyResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"put",
     "/api/v1/things/notifications/{thingId}",
     "Notifications",
     "Update thing notification",
     {{"path", "thingId", "integer", true},
      {"body", "data", "dto.UpdateThingNotificationRequest", true}},
     {{"200", "dto.ThingNotificationResponse"},
      {"400", "dto.ErrorResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/things/notifications/{thingId}",
     "Notifications",
     "Delete thing notification",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/things/place/{placeId}",
     "Things",
     "Get things by place ID",
     {{"path", "placeId", "integer", true}},
     {{"200", "dto.ThingsExtResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/things/search/{search}",
     "Things",
     "Search things",
     {{"path", "search", "string", true}},
     {{"200", "dto.ThingResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"get",
     "/api/v1/things/{thingId}",
     "Things",
     "Get one thing",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.ThingResponse"},
      {"400", "dto.ErrorResponse"},
      {"404", "dto.EmptyResponse"},
      {"500", "dto.ErrorResponse"}},
     true},
    {"put",
     "/api/v1/things/{thingId}",
     "Things",
     "Update thing",
     {{"path", "thingId", "integer", true}, {"body", "data", "dto.UpdateThingRequest", true}},
     {{"200", "dto.ThingResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"delete",
     "/api/v1/things/{thingId}",
     "Things",
     "Delete thing",
     {{"path", "thingId", "integer", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"put",
     "/api/v1/users",
     "Users",
     "Update user",
     {{"body", "data", "dto.UpdateUserRequest", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
    {"post",
     "/api/v1/users",
     "Users",
     "Add user",
     {{"body", "data", "dto.AddUserRequest", true}},
     {{"200", "dto.EmptyResponse"}, {"400", "dto.ErrorResponse"}, {"500", "dto.ErrorResponse"}},
     true},
};

// Properties are listed alphabetically; types: "integer", "number", "string", "date-time" (a string
// of that format), "[]X" (an array of definition X) or a definition name.
struct Property {
  std::string_view name;
  std::string_view type;
};
struct Definition {
  std::string_view name;
  std::vector<Property> properties;
  std::vector<std::string_view> required;
};

const std::vector<Definition> kDefinitions = {
    {"dto.AddPlaceRequest", {{"parent_id", "integer"}, {"title", "string"}}, {"title"}},
    {"dto.AddTagRequest", {{"style", "string"}, {"title", "string"}}, {"style", "title"}},
    {"dto.AddThingNotificationRequest",
     {{"notification_date", "date-time"}, {"thing_id", "integer"}},
     {"notification_date", "thing_id"}},
    {"dto.AddThingRequest",
     {{"description", "string"}, {"place_id", "integer"}, {"title", "string"}},
     {"place_id", "title"}},
    {"dto.AddUserRequest",
     {{"password", "string"}, {"username", "string"}},
     {"password", "username"}},
    {"dto.EmptyResponse", {}, {}},
    {"dto.ErrorResponse", {{"error", "string"}}, {}},
    {"dto.FindHitResponse",
     {{"id", "integer"},
      {"kind", "string"},
      {"match", "dto.FindMatchResponse"},
      {"path", "[]dto.FindPlaceResponse"},
      {"picture", "string"},
      {"score", "number"},
      {"title", "string"}},
     {}},
    {"dto.FindMatchResponse",
     {{"end", "integer"}, {"field", "string"}, {"start", "integer"}, {"text", "string"}},
     {}},
    {"dto.FindPlaceResponse", {{"id", "integer"}, {"title", "string"}}, {}},
    {"dto.FindResponse", {{"hits", "[]dto.FindHitResponse"}}, {}},
    {"dto.ImageResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"image", "string"},
      {"place_id", "integer"},
      {"thing_id", "integer"}},
     {}},
    {"dto.ImagesResponse", {{"images", "[]dto.ImageResponse"}}, {}},
    {"dto.LoginRequest",
     {{"password", "string"}, {"username", "string"}},
     {"password", "username"}},
    {"dto.LoginResponse", {{"token", "string"}}, {}},
    {"dto.PlaceResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"parent_id", "integer"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.PlaceTree", {{"nested", "[]dto.PlaceTree"}, {"place", "dto.PlaceResponse"}}, {}},
    {"dto.PlaceTreeResponse", {{"places", "[]dto.PlaceTree"}}, {}},
    {"dto.PlacesResponse", {{"places", "[]dto.PlaceResponse"}}, {}},
    {"dto.TagResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"style", "string"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.TagsResponse", {{"tags", "[]dto.TagResponse"}}, {}},
    {"dto.ThingExtResponse",
     {{"created_at", "string"},
      {"description", "string"},
      {"id", "integer"},
      {"place_id", "integer"},
      {"tags", "[]dto.TagResponse"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.ThingNotificationExtResponse",
     {{"created_at", "string"},
      {"notification_date", "string"},
      {"place_id", "integer"},
      {"place_title", "string"},
      {"thing_id", "integer"},
      {"thing_title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.ThingNotificationResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"notification_date", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.ThingNotificationsExtResponse",
     {{"notifications", "[]dto.ThingNotificationExtResponse"}},
     {}},
    {"dto.ThingResponse",
     {{"created_at", "string"},
      {"description", "string"},
      {"id", "integer"},
      {"place_id", "integer"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.ThingsExtResponse", {{"things", "[]dto.ThingExtResponse"}}, {}},
    {"dto.UpdatePlaceRequest", {{"parent_id", "integer"}, {"title", "string"}}, {"title"}},
    {"dto.UpdateTagRequest", {{"style", "string"}, {"title", "string"}}, {"style", "title"}},
    {"dto.UpdateThingNotificationRequest",
     {{"notification_date", "date-time"}},
     {"notification_date"}},
    {"dto.UpdateThingRequest",
     {{"description", "string"}, {"place_id", "integer"}, {"title", "string"}},
     {"place_id", "title"}},
    {"dto.UpdateUserRequest", {{"password", "string"}, {"username", "string"}}, {}},
    {"dto.UserResponse", {{"username", "string"}}, {}},
};

const std::map<std::string_view, std::string_view> kParamDescriptions = {
    {"placeId", "Place ID"},  {"parentPlaceId", "Place ID"}, {"thingId", "Thing ID"},
    {"tagId", "Tag ID"},      {"imageId", "Image ID"},       {"search", "Search string"},
    {"place_id", "Place ID"}, {"thing_id", "Thing ID"},      {"files", "Files"},
    {"data", "Request body"}, {"q", "Search text"},          {"limit", "Maximum number of hits"}};

const std::map<std::string_view, std::string_view> kStatusDescriptions = {
    {"200", "OK"},
    {"400", "Bad Request"},
    {"403", "Forbidden"},
    {"404", "Not Found"},
    {"500", "Internal Server Error"}};

std::vector<std::string> Keys(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.emplace_back(kv.key());
  return keys;
}

json::value Str(std::string_view s) { return json::string(s); }

json::value Ref(std::string_view definition) {
  return json::object{{"$ref", "#/definitions/" + std::string(definition)}};
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_ = json::parse(ProduceDocument()).as_object(); }
  const json::object& Paths() const { return doc_.at("paths").as_object(); }
  const json::object& Definitions() const { return doc_.at("definitions").as_object(); }
  json::object doc_;
};

TEST_F(DocumentTest, GeneralInformation) {
  EXPECT_EQ(Keys(doc_), (std::vector<std::string>{"schemes", "swagger", "info", "host", "basePath",
                                                  "paths", "definitions", "securityDefinitions"}));
  EXPECT_EQ(doc_.at("schemes"), json::array{});
  EXPECT_EQ(doc_.at("swagger"), "2.0");
  const json::object& info = doc_.at("info").as_object();
  EXPECT_EQ(Keys(info), (std::vector<std::string>{"description", "title", "contact", "version"}));
  EXPECT_EQ(info.at("description"), "");
  EXPECT_EQ(info.at("title"), "Cubbyhold API");
  EXPECT_EQ(info.at("contact"), json::object{});
  EXPECT_EQ(info.at("version"), "1.0");
  EXPECT_EQ(doc_.at("host"), "");
  EXPECT_EQ(doc_.at("basePath"), "");
  EXPECT_EQ(doc_.at("securityDefinitions"),
            json::parse(R"({"APIKey":{"type":"apiKey","name":"Authorization","in":"header"}})"));
}

TEST_F(DocumentTest, PathsInOrder) {
  std::vector<std::string> expected;
  for (const auto& op : kOperations) {
    if (expected.empty() || expected.back() != op.path) expected.emplace_back(op.path);
  }
  ASSERT_EQ(expected.size(), 26u);
  EXPECT_EQ(Keys(Paths()), expected);
}

TEST_F(DocumentTest, OperationsInOrder) {
  std::vector<std::pair<std::string, std::string>> listed;
  int with_token = 0;
  for (const auto& path : Paths()) {
    for (const auto& op : path.value().as_object()) {
      listed.emplace_back(path.key(), op.key());
      if (op.value().as_object().contains("security")) ++with_token;
    }
  }
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& op : kOperations) expected.emplace_back(op.path, op.method);
  ASSERT_EQ(expected.size(), 38u);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(with_token, 36);
}

TEST_F(DocumentTest, EveryOperationAsListed) {
  for (const auto& want : kOperations) {
    SCOPED_TRACE(std::string(want.method) + " " + std::string(want.path));
    const json::object& op = Paths().at(want.path).as_object().at(want.method).as_object();

    std::vector<std::string> keys;
    if (want.token) keys.emplace_back("security");
    keys.insert(keys.end(), {"consumes", "produces", "tags", "summary"});
    if (!want.described.empty()) keys.emplace_back("description");
    if (!want.params.empty()) keys.emplace_back("parameters");
    keys.emplace_back("responses");
    EXPECT_EQ(Keys(op), keys);

    if (want.token) {
      EXPECT_EQ(op.at("security"), json::parse(R"([{"APIKey":[]}])"));
    }
    const bool upload = want.path == "/api/v1/images" && want.method == "post";
    EXPECT_EQ(op.at("consumes"), json::array{upload ? "multipart/form-data" : "application/json"});
    EXPECT_EQ(op.at("produces"), json::array{json::string(want.produces)});
    EXPECT_EQ(op.at("tags"), json::array{json::string(want.tag)});
    EXPECT_EQ(op.at("summary"), Str(want.summary));
    for (std::string_view phrase : want.described) {
      EXPECT_NE(std::string_view(op.at("description").as_string()).find(phrase),
                std::string_view::npos)
          << phrase;
    }

    if (!want.params.empty()) {
      const json::array& params = op.at("parameters").as_array();
      ASSERT_EQ(params.size(), want.params.size());
      for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = want.params[i];
        const json::object& got = params[i].as_object();
        SCOPED_TRACE(std::string(p.name));
        EXPECT_EQ(got.at("name"), Str(p.name));
        EXPECT_EQ(got.at("in"), Str(p.in));
        EXPECT_EQ(got.at("description"), Str(kParamDescriptions.at(p.name)));
        const json::value* required = got.if_contains("required");
        EXPECT_EQ(required && required->as_bool(), p.required);
        if (p.in == "body") {
          EXPECT_EQ(got.at("schema"), Ref(p.type));
          EXPECT_FALSE(got.contains("type"));
        } else if (p.type == "array of file") {
          EXPECT_EQ(got.at("type"), "array");
          EXPECT_EQ(got.at("items"), json::parse(R"({"type":"file"})"));
          EXPECT_EQ(got.at("collectionFormat"), "csv");
        } else {
          EXPECT_EQ(got.at("type"), Str(p.type));
          EXPECT_FALSE(got.contains("schema"));
        }
        // Every path parameter has its place in the path, in brace form.
        if (p.in == "path") {
          EXPECT_NE(want.path.find("{" + std::string(p.name) + "}"), std::string_view::npos);
        }
      }
    }

    const json::object& responses = op.at("responses").as_object();
    std::vector<std::string> statuses;
    for (const auto& r : want.responses) statuses.emplace_back(r.status);
    EXPECT_EQ(Keys(responses), statuses);
    for (const auto& r : want.responses) {
      const json::object* got =
          responses.if_contains(r.status) ? &responses.at(r.status).as_object() : nullptr;
      if (!got) continue;
      EXPECT_EQ(got->at("description"), Str(kStatusDescriptions.at(r.status)));
      // A download is a file, not a JSON record.
      if (r.schema == "file") {
        EXPECT_EQ(got->at("schema"), json::parse(R"({"type":"file"})"));
        continue;
      }
      EXPECT_EQ(got->at("schema"), Ref(r.schema));
      EXPECT_TRUE(Definitions().contains(r.schema)) << r.schema;
    }
  }
}

TEST_F(DocumentTest, DefinitionsAsListed) {
  std::vector<std::string> names;
  for (const auto& d : kDefinitions) names.emplace_back(d.name);
  ASSERT_EQ(names.size(), 33u);
  EXPECT_EQ(Keys(Definitions()), names);

  for (const auto& want : kDefinitions) {
    SCOPED_TRACE(std::string(want.name));
    const json::object& got = Definitions().at(want.name).as_object();
    EXPECT_EQ(got.at("type"), "object");

    json::array required;
    for (auto r : want.required) required.emplace_back(r);
    if (want.required.empty()) {
      EXPECT_FALSE(got.contains("required"));
    } else {
      EXPECT_EQ(got.at("required"), required);
    }

    json::object properties;
    for (const auto& p : want.properties) {
      if (p.type == "integer" || p.type == "number" || p.type == "string") {
        properties[p.name] = json::object{{"type", p.type}};
      } else if (p.type == "date-time") {
        properties[p.name] = json::object{{"type", "string"}, {"format", "date-time"}};
      } else if (p.type.starts_with("[]")) {
        properties[p.name] = json::object{{"type", "array"}, {"items", Ref(p.type.substr(2))}};
      } else {
        properties[p.name] = Ref(p.type);
      }
    }
    if (want.properties.empty()) {
      EXPECT_FALSE(got.contains("properties"));
    } else {
      // json::object compares regardless of key order: the order is checked apart.
      EXPECT_EQ(got.at("properties"), properties);
      EXPECT_EQ(Keys(got.at("properties").as_object()), Keys(properties));
    }
  }
}

void CollectRefs(const json::value& v, std::vector<std::string>& out) {
  if (const json::object* o = v.if_object()) {
    for (const auto& kv : *o) {
      if (kv.key() == "$ref" && kv.value().is_string()) out.emplace_back(kv.value().as_string());
      CollectRefs(kv.value(), out);
    }
  } else if (const json::array* a = v.if_array()) {
    for (const auto& item : *a) CollectRefs(item, out);
  }
}

TEST_F(DocumentTest, EveryReferenceNamesADefinition) {
  std::vector<std::string> refs;
  CollectRefs(doc_, refs);
  EXPECT_GT(refs.size(), 100u);
  constexpr std::string_view kPrefix = "#/definitions/";
  for (const auto& ref : refs) {
    ASSERT_TRUE(ref.starts_with(kPrefix)) << ref;
    EXPECT_TRUE(Definitions().contains(std::string_view(ref).substr(kPrefix.size()))) << ref;
  }
}

// One request to "/docs/" + rest, answered by ServeDocs.
struct Served {
  explicit Served(std::string_view rest, std::vector<http::Context::Header> headers = {},
                  std::string_view method = "GET")
      : target("/docs/" + std::string(rest)), c(method, target, std::move(headers), "") {
    result = ServeDocs(c, rest);
  }
  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : c.response_headers) {
      if (k == name) return std::string(v);
    }
    return "<absent>";
  }
  std::string target;
  http::Context c;
  http::HandlerResult result;
};

TEST(ServeDocsTest, DocumentIsJson) {
  Served s("doc.json");
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 200);
  EXPECT_EQ(s.c.content_type, "application/json");
  EXPECT_EQ(s.c.body, ProduceDocument());
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
}

// The page loads the viewer's files and the document from the prefix it was given.
void ExpectPageUnder(const Served& s, const std::string& prefix) {
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 200);
  EXPECT_EQ(s.c.content_type, "text/html");
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
  for (const std::string& needle :
       {"href=\"" + prefix + "swagger-ui.css\"", "src=\"" + prefix + "swagger-ui-bundle.js\"",
        "src=\"" + prefix + "swagger-ui-standalone-preset.js\"",
        "data-url=\"" + prefix + "doc.json\""}) {
    EXPECT_NE(s.c.body.find(needle), std::string::npos) << needle;
  }
  EXPECT_EQ(s.c.body.find("{{"), std::string::npos);
}

void ExpectRedirectTo(const Served& s, const std::string& location) {
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 301);
  EXPECT_EQ(s.Header("Location"), location);
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
}

TEST(ServeDocsTest, PageAndRedirectUnderDocs) {
  ExpectPageUnder(Served("index.html"), "/docs/");
  ExpectRedirectTo(Served(""), "/docs/index.html");
}

TEST(ServeDocsTest, ForwardedPrefixHoldsForItsRequestOnly) {
  const std::vector<http::Context::Header> forwarded = {{"X-Forwarded-Prefix", "/inventory/"}};
  ExpectRedirectTo(Served("", forwarded), "/inventory/docs/index.html");
  ExpectPageUnder(Served("index.html", forwarded), "/inventory/docs/");
  ExpectRedirectTo(Served(""), "/docs/index.html");
  ExpectPageUnder(Served("index.html"), "/docs/");
}

TEST(ServeDocsTest, ForwardedPrefixForms) {
  struct Case {
    std::vector<http::Context::Header> headers;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {{{"x-forwarded-prefix", "/inventory"}}, "/inventory/docs/"},
      {{{"X-Forwarded-Prefix", "/a/,/b/"}}, "/a/b/docs/"},
      {{{"X-Forwarded-Prefix", "/a, /b"}}, "/a/b/docs/"},
      {{{"X-Forwarded-Prefix", "/a"}, {"X-Forwarded-Prefix", "/b//"}}, "/a/b/docs/"},
      {{{"X-Forwarded-Prefix", "/"}}, "/docs/"},
      {{{"X-Forwarded-Prefix", "/Az09-._~/x"}}, "/Az09-._~/x/docs/"},
      {{{"X-Forwarded-Prefix", "/a..b/.c"}}, "/a..b/.c/docs/"},
  };
  for (const auto& [headers, prefix] : cases) {
    SCOPED_TRACE(prefix);
    ExpectRedirectTo(Served("", headers), prefix + "index.html");
    ExpectPageUnder(Served("index.html", headers), prefix);
  }
}

TEST(ServeDocsTest, UnsafeForwardedPrefixIsIgnored) {
  const std::vector<std::string_view> refused = {
      "//evil.com",  "https://x", "/a b", "/a\r\nb", "/../x", "/a/..",      "/a/./b",
      "javascript:", "",          "a/b",  "/a,//b",  "/a,x",  "/a%2e%2e/x", "/a\"><script>",
      "/a\\b",       "/a?b",      "/a#b", "/a'b",    "/ä",
  };
  for (std::string_view value : refused) {
    SCOPED_TRACE(std::string(value));
    const std::vector<http::Context::Header> headers = {{"X-Forwarded-Prefix", value}};
    ExpectRedirectTo(Served("", headers), "/docs/index.html");
    ExpectPageUnder(Served("index.html", headers), "/docs/");
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ServeDocsTest, ViewerFilesAsInstalled) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"swagger-ui.css", "text/css; charset=utf-8"},
      {"swagger-ui-bundle.js", "text/javascript; charset=utf-8"},
      {"swagger-ui-standalone-preset.js", "text/javascript; charset=utf-8"},
      {"favicon-32x32.png", "image/png"},
      {"favicon-16x16.png", "image/png"},
  };
  for (const auto& [name, type] : files) {
    SCOPED_TRACE(name);
    Served s(name);
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.c.status, 200);
    EXPECT_EQ(s.c.content_type, type);
    EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
    const std::string installed =
        ReadFile(CUBBYHOLD_SOURCE_DIR "/docs/node_modules/swagger-ui-dist/" + name);
    ASSERT_FALSE(installed.empty());
    EXPECT_TRUE(s.c.body == installed);  // megabytes: no diff printed
  }
}

TEST(ServeDocsTest, UnknownNamesAreNotFound) {
  struct Case {
    std::string_view method;
    std::string_view rest;
  };
  // Our templates are built in too, but only ever served filled.
  const std::vector<Case> cases = {
      {"GET", "missing.js"},    {"GET", "swagger.json.tmpl"}, {"GET", "index.css"},
      {"GET", "swagger-ui.js"}, {"GET", "Index.html"},        {"GET", "../index.html"},
      {"GET", "doc.json/x"},    {"HEAD", "favicon.ico"},
  };
  for (const auto& [method, rest] : cases) {
    SCOPED_TRACE(std::string(rest));
    Served s(rest, {}, method);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->code, 404);
    EXPECT_EQ(s.result->message, "Cannot " + std::string(method) + " /docs/" + std::string(rest));
  }
}

}  // namespace
}  // namespace cubbyhold::server
