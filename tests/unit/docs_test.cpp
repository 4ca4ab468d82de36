/*
 * Holds the API document to the tables below and to the routes the server really registers, then
 * checks how the document and its viewer are served. The document tests parse a freshly produced
 * document, and some also compare it with a route list taken once per suite from an assembled
 * server. The serving tests hand a made-up request straight to the docs handler and look at
 * status, headers and body. Adding a route, parameter or record type therefore usually means
 * changing a table here too.
 */
#include "internal/server/docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/text.h"
#include "internal/http/context.h"
#include "internal/server/router.h"
#include "internal/server/security_headers.h"
#include "internal/server/server.h"
#include "internal/service_provider/service_provider.h"
#include "internal/services/auth/auth.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"

namespace cubbyhold::server {
namespace {

namespace json = boost::json;

// Properties are listed alphabetically; types: "integer", "number", "string", "boolean",
// "date-time" (a string of that format), "object" (of any members), "any" (a value of any type,
// said in a description), "[]string", "[]integer", "[]X" (an array of definition X) or a
// definition name.
struct Property {
  // Views into string literals, which last for the whole program, so the tables own no text.
  std::string_view name;
  std::string_view type;
};
// One record type the document must define. `required` is listed in the order the document gives
// it, because the two are compared as arrays.
struct Definition {
  std::string_view name;
  std::vector<Property> properties;
  std::vector<std::string_view> required;
};

// The entries stand in the order in which the document lists its definitions, and the names are
// compared as a sequence, so a new one has to go in its place. A definition may refer to itself,
// as "dto.PlaceTree" does through "nested".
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
    {"dto.AdjustQuantityRequest", {{"by", "integer"}}, {"by"}},
    {"dto.AppSettingsResponse", {{"public_url", "string"}}, {}},
    {"dto.CalendarFeedResponse", {{"path", "string"}, {"url", "string"}}, {}},
    {"dto.DeliveriesResponse", {{"deliveries", "[]dto.DeliveryRecordResponse"}}, {}},
    {"dto.DeliveryRecordResponse",
     {{"attempts", "integer"},
      {"channel", "string"},
      {"occurrence", "string"},
      {"outcome", "string"},
      {"state", "string"},
      {"thing_id", "integer"},
      {"thing_title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.DeviceSessionResponse",
     {{"created_at", "date-time"},
      {"current", "boolean"},
      {"device", "string"},
      {"expires_at", "date-time"},
      {"id", "integer"},
      {"ip", "string"},
      {"last_used_at", "date-time"}},
     {}},
    {"dto.DeviceSessionsResponse", {{"sessions", "[]dto.DeviceSessionResponse"}}, {}},
    {"dto.DocumentResponse",
     {{"content_type", "string"},
      {"created_at", "string"},
      {"id", "integer"},
      {"place_id", "integer"},
      {"preview", "boolean"},
      {"preview_problem", "string"},
      {"size", "integer"},
      {"thing_id", "integer"},
      {"title", "string"}},
     {}},
    {"dto.DocumentsResponse", {{"documents", "[]dto.DocumentResponse"}}, {}},
    {"dto.EmptyResponse", {}, {}},
    {"dto.ErrorResponse", {{"error", "string"}}, {}},
    {"dto.FieldHitResponse",
     {{"picture", "string"},
      {"place_path", "string"},
      {"thing_id", "integer"},
      {"title", "string"},
      {"value", "any"}},
     {}},
    {"dto.FieldHitsResponse", {{"things", "[]dto.FieldHitResponse"}}, {}},
    {"dto.FieldPresetResponse",
     {{"applies_to", "string"},
      {"key", "string"},
      {"name", "string"},
      {"remind", "boolean"},
      {"type", "string"}},
     {}},
    {"dto.FieldPresetsResponse", {{"presets", "[]dto.FieldPresetResponse"}}, {}},
    {"dto.FieldRequest",
     {{"applies_to", "string"},
      {"name", "string"},
      {"options", "[]string"},
      {"position", "integer"},
      {"preset", "string"},
      {"remind", "boolean"},
      {"type", "string"}},
     {}},
    {"dto.FieldResponse",
     {{"applies_to", "string"},
      {"id", "integer"},
      {"name", "string"},
      {"options", "[]string"},
      {"position", "integer"},
      {"remind", "boolean"},
      {"type", "string"},
      {"values", "integer"}},
     {}},
    {"dto.FieldValuesRequest", {{"values", "object"}}, {"values"}},
    {"dto.FieldValuesResponse", {{"values", "object"}}, {}},
    {"dto.FieldsResponse", {{"fields", "[]dto.FieldResponse"}}, {}},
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
    {"dto.FindResponse", {{"did_you_mean", "[]string"}, {"hits", "[]dto.FindHitResponse"}}, {}},
    {"dto.HistoryEntry",
     {{"action", "string"},
      {"at", "string"},
      {"id", "integer"},
      {"new", "dto.HistoryValue"},
      {"old", "dto.HistoryValue"},
      {"place_id", "integer"},
      {"thing_id", "integer"},
      {"user", "string"},
      {"user_id", "integer"}},
     {}},
    {"dto.HistoryResponse", {{"history", "[]dto.HistoryEntry"}}, {}},
    {"dto.HistoryValue", {}, {}},
    {"dto.ImageResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"image", "string"},
      {"place_id", "integer"},
      {"thing_id", "integer"}},
     {}},
    {"dto.ImagesResponse", {{"images", "[]dto.ImageResponse"}}, {}},
    {"dto.KeepingContentsResponse",
     {{"moved_places", "integer"}, {"moved_things", "integer"}, {"parent_id", "integer"}},
     {}},
    {"dto.ListedThingResponse",
     {{"created_at", "string"},
      {"description", "string"},
      {"id", "integer"},
      {"path", "[]dto.FindPlaceResponse"},
      {"picture", "string"},
      {"place_id", "integer"},
      {"reminder_date", "string"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.LoginRequest",
     {{"password", "string"}, {"username", "string"}},
     {"password", "username"}},
    {"dto.LoginResponse", {{"token", "string"}}, {}},
    {"dto.LowThingResponse",
     {{"minimum", "integer"},
      {"picture", "string"},
      {"place_path", "string"},
      {"quantity", "integer"},
      {"thing_id", "integer"},
      {"title", "string"}},
     {}},
    {"dto.LowThingsResponse", {{"things", "[]dto.LowThingResponse"}}, {}},
    {"dto.MoveThingsRequest", {{"ids", "[]integer"}, {"place_id", "integer"}}, {"ids", "place_id"}},
    {"dto.MoveThingsResponse", {{"moved", "integer"}, {"place_id", "integer"}}, {}},
    {"dto.PlaceCountResponse",
     {{"id", "integer"},
      {"subtree_places", "integer"},
      {"subtree_things", "integer"},
      {"things", "integer"}},
     {}},
    {"dto.PlaceCountsResponse", {{"places", "[]dto.PlaceCountResponse"}}, {}},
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
    {"dto.PutQuantityRequest", {{"minimum", "integer"}, {"quantity", "integer"}}, {}},
    {"dto.PutReminderRequest",
     {{"date", "string"}, {"note", "string"}, {"repeat", "dto.RepeatRecord"}},
     {"date"}},
    {"dto.QuantitiesResponse", {{"quantities", "[]dto.QuantityResponse"}}, {}},
    {"dto.QuantityResponse",
     {{"minimum", "integer"}, {"quantity", "integer"}, {"thing_id", "integer"}},
     {}},
    {"dto.ReminderOutcomeResponse", {{"reminder", "dto.ReminderResponse"}}, {}},
    {"dto.ReminderResponse",
     {{"date", "string"},
      {"note", "string"},
      {"repeat", "dto.RepeatRecord"},
      {"thing_id", "integer"},
      {"updated_at", "string"},
      {"zone", "string"}},
     {}},
    {"dto.ReminderSettingsRecord",
     {{"digest_hour", "integer"},
      {"email", "string"},
      {"lead_days", "integer"},
      {"webhooks", "[]string"},
      {"zone", "string"}},
     {}},
    {"dto.RemovedValuesResponse", {{"removed", "integer"}}, {}},
    {"dto.RepeatRecord",
     {{"every", "integer"}, {"from", "string"}, {"unit", "string"}},
     {"every", "unit"}},
    {"dto.SessionRequest",
     {{"device", "string"}, {"password", "string"}, {"username", "string"}},
     {"password", "username"}},
    {"dto.SnoozeReminderRequest", {{"days", "integer"}}, {"days"}},
    {"dto.TagCountResponse",
     {{"id", "integer"}, {"style", "string"}, {"things", "integer"}, {"title", "string"}},
     {}},
    {"dto.TagCountsResponse", {{"tags", "[]dto.TagCountResponse"}}, {}},
    {"dto.TagResponse",
     {{"created_at", "string"},
      {"id", "integer"},
      {"style", "string"},
      {"title", "string"},
      {"updated_at", "string"}},
     {}},
    {"dto.TagThingsResponse",
     {{"limit", "integer"},
      {"offset", "integer"},
      {"things", "[]dto.ListedThingResponse"},
      {"total", "integer"}},
     {}},
    {"dto.TagsResponse", {{"tags", "[]dto.TagResponse"}}, {}},
    {"dto.TestOutcomeResponse",
     {{"channel", "string"}, {"outcome", "string"}, {"sent", "boolean"}},
     {}},
    {"dto.TestResultsResponse", {{"results", "[]dto.TestOutcomeResponse"}}, {}},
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
    {"dto.TrashRecord",
     {{"deleted_at", "string"},
      {"deleted_by", "string"},
      {"id", "integer"},
      {"item_id", "integer"},
      {"kind", "string"},
      {"photographs", "integer"},
      {"places", "integer"},
      {"things", "integer"},
      {"title", "string"}},
     {}},
    {"dto.TrashResponse", {{"trash", "[]dto.TrashRecord"}}, {}},
    {"dto.UpcomingReminderResponse",
     {{"date", "string"},
      {"note", "string"},
      {"picture", "string"},
      {"place_path", "string"},
      {"repeat", "dto.RepeatRecord"},
      {"thing_id", "integer"},
      {"thing_title", "string"}},
     {}},
    {"dto.UpcomingRemindersResponse", {{"reminders", "[]dto.UpcomingReminderResponse"}}, {}},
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
    {"dto.WebhookSecretResponse", {{"secret", "string"}}, {}},
};

// Looked up by the parameter's name alone, whatever the route, so a name has the same description
// wherever it is used. The lookup is by `at`, which throws for a name not listed: a new parameter
// needs an entry here.
const std::map<std::string_view, std::string_view> kParamDescriptions = {
    {"placeId", "Place ID"},
    {"parentPlaceId", "Place ID"},
    {"thingId", "Thing ID"},
    {"tagId", "Tag ID"},
    {"imageId", "Image ID"},
    {"search", "Search string"},
    {"place_id", "Place ID"},
    {"thing_id", "Thing ID"},
    {"files", "Files"},
    {"data", "Request body"},
    {"q", "Search text"},
    {"limit", "Maximum number of hits"},
    {"days", "Days ahead"},
    {"id", "Trash record ID"},
    {"fieldId", "Field ID"},
    {"from", "Lowest value"},
    {"to", "Highest value"},
    {"value", "The value"},
    {"offset", "Number of entries to skip"},
    {"sort", "Order of the things"},
    {"lang", "Language of the title order"},
    {"documentId", "Document ID"},
    {"title", "Titles"},
    {"sessionId", "Session ID"}};

// Also read with `at`, so a response with a status outside this list fails the test by an
// exception.
const std::map<std::string_view, std::string_view> kStatusDescriptions = {
    {"200", "OK"},
    {"400", "Bad Request"},
    {"403", "Forbidden"},
    {"404", "Not Found"},
    {"409", "Conflict"},
    {"415", "Unsupported Media Type"},
    {"500", "Internal Server Error"}};

// Boost.JSON objects iterate in the order in which the keys came, so for a parsed document this
// gives the order of the text, which comparing two objects would not show.
std::vector<std::string> Keys(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.emplace_back(kv.key());
  return keys;
}

// Makes a JSON value of the text, so that descriptions are compared as value with value.
json::value Str(std::string_view s) { return json::string(s); }

// Builds the reference object as the document writes it: "dto.TagResponse" becomes {"$ref":
// "#/definitions/dto.TagResponse"}.
json::value Ref(std::string_view definition) {
  return json::object{{"$ref", "#/definitions/" + std::string(definition)}};
}

// Base of the document tests. The document is produced and parsed again before each test, and the
// accessors return references into that parsed copy, which are good until the test ends.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_ = json::parse(ProduceDocument().value()).as_object(); }
  const json::object& Paths() const { return doc_.at("paths").as_object(); }
  const json::object& Definitions() const { return doc_.at("definitions").as_object(); }
  json::object doc_;
};

TEST_F(DocumentTest, GeneralInformation) {
  // The order of the keys is part of the check here, as it is for "info" below.
  EXPECT_EQ(Keys(doc_), (std::vector<std::string>{"schemes", "swagger", "info", "host", "basePath",
                                                  "paths", "definitions", "securityDefinitions"}));
  // An empty array must be present; null or a missing key would fail.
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

// A route the server registers under /api/v1, as the document writes it: the method in lower
// case, each ":name" segment as "{name}".
struct RegisteredRoute {
  std::string method;
  std::string path;
  // In the order of the path, left to right; the documented path parameters must come in the same
  // order.
  std::vector<std::pair<std::string, bool>> params;  // name, and whether it is an integer

  // Sorts by path first and then by method, although the method is declared first. The documented
  // operations are sorted as pairs of path and method, so the two lists line up only with this
  // order.
  bool operator<(const RegisteredRoute& o) const {
    return std::tie(path, method) < std::tie(o.path, o.method);
  }
};

// The routes of the real route registration, from a server assembled as start-up assembles it.
// Nothing connects: the pool opens connections only when asked for one.
std::vector<RegisteredRoute> RegisteredApiRoutes() {
  // A writable array, because `mkdtemp` replaces the X's in place with the name it made.
  char dir[] = "/tmp/cubbyhold-docs-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string env_path = std::string(dir) + "/.env";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before `Load` opens it.
  std::ofstream(env_path) << "JWT_SECRET_KEY=k\nJWT_LIFETIME=60\n";
  // The lookup finds nothing for any name, so the settings come from the two lines just written
  // and the test does not depend on the machine's own environment.
  auto env = services::env::Load(
      env_path, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  std::filesystem::remove_all(dir);
  // Each failed step returns an empty list, which the first route test turns into a clear message
  // by asking for more than 30 routes.
  if (!env) return {};
  auto mailer = services::mailer::Init(*env);
  if (!mailer) return {};
  // Only lends its executor to the pool and is not run here. It is declared before the pool and so
  // outlives this function's hold on it.
  boost::asio::io_context io;
  auto pool =
      std::make_shared<services::db::Pool>(io.get_executor(), services::db::SettingsFrom(*env));
  service_provider::ServiceProvider provider(std::make_unique<services::telemetry::Instruments>(),
                                             *env, std::move(*mailer), pool);
  // From here the routes are those of the real registration, so this list needs no upkeep when a
  // route is added.
  auto server = Init(provider, {}, {});
  if (!server) return {};

  std::vector<RegisteredRoute> routes;
  for (const Router::Entry& entry : (*server)->api().Routes()) {
    // The device session routes live beside the group, outside the token layer.
    if (!entry.pattern.starts_with("/api/v1/") && !entry.pattern.starts_with("/auth/")) continue;
    RegisteredRoute route;
    for (char c : entry.method) route.method += base::AsciiLower(c);
    std::string_view rest = entry.pattern;
    // Rewrites the pattern segment by segment. "/api/v1/places/:placeId<int>" becomes
    // "/api/v1/places/{placeId}", with the parameter ("placeId", true).
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the "/"
      // For the last segment `find` returns npos, so `substr` takes the rest, and the loop ends
      // once that is removed.
      const std::string_view segment = rest.substr(0, rest.find('/'));
      rest.remove_prefix(segment.size());
      if (!segment.starts_with(':')) {
        route.path += "/" + std::string(segment);
        continue;
      }
      const bool integer = segment.ends_with("<int>");
      // Takes off the leading ":" and, for an integer, the 5 characters of "<int>":
      // ":placeId<int>" has 13 characters, and 13 - 1 - 5 leaves the 7 of "placeId".
      const std::string name(segment.substr(1, segment.size() - 1 - (integer ? 5 : 0)));
      route.path += "/{" + name + "}";
      route.params.emplace_back(name, integer);
    }
    routes.push_back(std::move(route));
  }
  // The routes come in the order of registration; sorting makes them comparable with the sorted
  // documented list.
  std::sort(routes.begin(), routes.end());
  return routes;
}

// Adds the registered routes to the parsed document. Assembling a server takes more work than
// parsing, so the list is made once for the suite and shared read-only, while the document is
// still produced for each test.
class RoutesDocumentTest : public DocumentTest {
 protected:
  static void SetUpTestSuite() {
    routes_ = new std::vector<RegisteredRoute>(RegisteredApiRoutes());
  }
  // Frees the list when the suite's last test has ended, so it does not stay until the program
  // exits.
  static void TearDownTestSuite() { delete routes_; }
  static const std::vector<RegisteredRoute>& Routes() { return *routes_; }
  static std::vector<RegisteredRoute>* routes_;
};
// Null until `SetUpTestSuite` has run, so `Routes()` may only be called from tests of this suite.
std::vector<RegisteredRoute>* RoutesDocumentTest::routes_ = nullptr;

TEST_F(RoutesDocumentTest, DocumentsExactlyTheRegisteredRoutes) {
  // Without this lower bound a failed assembly would show only as a long difference between the
  // documented routes and an empty list.
  ASSERT_GT(Routes().size(), 30u) << "the route registration could not be assembled";
  std::vector<std::pair<std::string, std::string>> documented;
  for (const auto& path : Paths()) {
    // A path holds one member per method, so each member gives a pair such as
    // ("/api/v1/auth/login", "post").
    for (const auto& op : path.value().as_object()) documented.emplace_back(path.key(), op.key());
  }
  std::sort(documented.begin(), documented.end());
  std::vector<std::pair<std::string, std::string>> registered;
  for (const auto& r : Routes()) registered.emplace_back(r.path, r.method);
  // Comparing the whole lists catches both directions: a route left out of the document and a
  // documented one that is not registered.
  EXPECT_EQ(documented, registered);

  // The paths are listed in order.
  const std::vector<std::string> paths = Keys(Paths());
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

// Names, order and integer type of the path parameters must agree with the route's pattern, and
// each must be marked as required.
TEST_F(RoutesDocumentTest, PathParametersAreTheRoutesOwn) {
  for (const auto& route : Routes()) {
    SCOPED_TRACE(route.method + " " + route.path);
    const json::value* path = Paths().if_contains(route.path);
    // A route missing from the document is already reported by the test of the exact routes, so
    // here it is passed over without a second failure.
    if (path == nullptr || !path->as_object().contains(route.method)) continue;
    const json::object& op = path->as_object().at(route.method).as_object();
    std::vector<std::pair<std::string, bool>> documented;
    if (const json::value* params = op.if_contains("parameters")) {
      for (const auto& p : params->as_array()) {
        const json::object& param = p.as_object();
        // Query, body and form parameters are not part of the pattern, so only those in the path
        // are collected.
        if (param.at("in") != "path") continue;
        EXPECT_EQ(param.at("required"), true);
        documented.emplace_back(param.at("name").as_string(), param.at("type") == "integer");
      }
    }
    // An operation without "parameters" leaves the list empty, which matches a route that has
    // none.
    EXPECT_EQ(documented, route.params);
  }
}

TEST_F(RoutesDocumentTest, EveryOperationIsWellFormed) {
  // The token layer guards every route of the group but the login; the check route is
  // published as open, since it is how a client finds out whether its token still holds.
  // The device session routes take the session cookie instead.
  const std::set<std::string> open = {"/api/v1/auth/login", "/api/v1/auth/check", "/auth/refresh",
                                      "/auth/session", "/auth/signout"};
  for (const auto& path : Paths()) {
    for (const auto& [method, value] : path.value().as_object()) {
      SCOPED_TRACE(std::string(method) + " " + std::string(path.key()));
      const json::object& op = value.as_object();
      // The decision is made by path alone, so it holds for all methods of that path.
      const bool token = !open.contains(std::string(path.key()));
      const json::value* params = op.if_contains("parameters");
      // Set by any form parameter, and it later decides which content type the operation has to
      // accept.
      bool form = false;
      if (params != nullptr) {
        for (const auto& p : params->as_array()) {
          const json::object& param = p.as_object();
          SCOPED_TRACE(std::string(param.at("name").as_string()));
          EXPECT_EQ(param.at("description"),
                    Str(kParamDescriptions.at(std::string_view(param.at("name").as_string()))));
          if (param.at("in") == "formData") form = true;
          // A body parameter describes itself through a schema that refers to a definition; the
          // others carry a type of their own and must have no schema.
          if (param.at("in") == "body") {
            const std::string_view ref = param.at("schema").at("$ref").as_string();
            // Takes what follows the last "/": "#/definitions/dto.LoginRequest" gives
            // "dto.LoginRequest".
            EXPECT_TRUE(Definitions().contains(ref.substr(ref.rfind('/') + 1))) << ref;
            EXPECT_FALSE(param.contains("type"));
          } else {
            EXPECT_FALSE(param.contains("schema"));
          }
        }
      }

      // Builds the expected keys in the document's order. Description and parameters are optional
      // and are added only if present, so they are checked for their place; "security" must be
      // there for a token route and must be absent from an open one.
      std::vector<std::string> keys;
      if (token) keys.emplace_back("security");
      keys.insert(keys.end(), {"consumes", "produces", "tags", "summary"});
      if (op.contains("description")) keys.emplace_back("description");
      if (params != nullptr) keys.emplace_back("parameters");
      keys.emplace_back("responses");
      EXPECT_EQ(Keys(op), keys);
      if (token) {
        EXPECT_EQ(op.at("security"), json::parse(R"([{"APIKey":[]}])"));
      }
      // Exactly one type: multipart if a form parameter was found above, JSON otherwise, also for
      // operations without a body.
      EXPECT_EQ(op.at("consumes"), json::array{form ? "multipart/form-data" : "application/json"});
      EXPECT_EQ(op.at("produces").as_array().size(), 1u);
      // An assertion and not an expectation, because the next line reads the first element.
      ASSERT_EQ(op.at("tags").as_array().size(), 1u);
      EXPECT_FALSE(op.at("tags").at(0).as_string().empty());
      EXPECT_FALSE(op.at("summary").as_string().empty());

      // An operation must document at least success and the internal error, whatever other
      // statuses it lists.
      const json::object& responses = op.at("responses").as_object();
      EXPECT_TRUE(responses.contains("200"));
      EXPECT_TRUE(responses.contains("500"));
      for (const auto& [status, response] : responses) {
        SCOPED_TRACE(std::string(status));
        EXPECT_EQ(response.at("description"), Str(kStatusDescriptions.at(status)));
        const json::object& schema = response.at("schema").as_object();
        if (schema.contains("$ref")) continue;  // each names a definition: checked below
        // A download is a file, not a JSON record.
        EXPECT_EQ(schema, json::parse(R"({"type":"file"})"));
        // The operation states one type for its responses, so one that returns a file must not
        // claim to produce JSON.
        EXPECT_NE(op.at("produces").at(0), "application/json");
      }
    }
  }
}

// Rebuilds each definition from the table and compares it with the document, so an extra property,
// a missing one or a changed type is found.
TEST_F(DocumentTest, DefinitionsAsListed) {
  std::vector<std::string> names;
  for (const auto& d : kDefinitions) names.emplace_back(d.name);
  // Counts the table itself, so that dropping an entry from table and document together is still
  // noticed. The number has to be changed with every definition added or removed.
  ASSERT_EQ(names.size(), 83u);
  EXPECT_EQ(Keys(Definitions()), names);

  for (const auto& want : kDefinitions) {
    SCOPED_TRACE(std::string(want.name));
    const json::object& got = Definitions().at(want.name).as_object();
    EXPECT_EQ(got.at("type"), "object");

    json::array required;
    for (auto r : want.required) required.emplace_back(r);
    // Without required properties the key must be missing altogether; an empty array would not do.
    if (want.required.empty()) {
      EXPECT_FALSE(got.contains("required"));
    } else {
      EXPECT_EQ(got.at("required"), required);
    }

    json::object properties;
    for (const auto& p : want.properties) {
      // Translates the short type names of the table into the schema the document should contain.
      // The order of the branches matters: "[]string" and "[]integer" are tested before the
      // general "[]", which would otherwise take them for names of definitions.
      if (p.type == "integer" || p.type == "number" || p.type == "string" || p.type == "boolean") {
        properties[p.name] = json::object{{"type", p.type}};
      } else if (p.type == "any") {
        // There is no "type" here: a schema without one allows any value, and the description says
        // which are meant.
        properties[p.name] = json::object{
            {"description", "A text, number, true or false, as the field's type holds it"}};
      } else if (p.type == "object") {
        properties[p.name] =
            json::object{{"type", "object"}, {"additionalProperties", json::object{}}};
      } else if (p.type == "date-time") {
        properties[p.name] = json::object{{"type", "string"}, {"format", "date-time"}};
      } else if (p.type == "[]string") {
        properties[p.name] = json::object{{"type", "array"}, {"items", {{"type", "string"}}}};
      } else if (p.type == "[]integer") {
        properties[p.name] = json::object{{"type", "array"}, {"items", {{"type", "integer"}}}};
      } else if (p.type.starts_with("[]")) {
        // Cuts the two characters "[]" and refers to the rest: "[]dto.TagResponse" becomes an
        // array whose items refer to "dto.TagResponse".
        properties[p.name] = json::object{{"type", "array"}, {"items", Ref(p.type.substr(2))}};
      } else {
        // Whatever matched no branch is taken as the name of a definition, so a misspelt type in
        // the table shows up here as a wrong reference.
        properties[p.name] = Ref(p.type);
      }
    }
    // As with "required", a definition without properties leaves the key out.
    if (want.properties.empty()) {
      EXPECT_FALSE(got.contains("properties"));
    } else {
      // json::object compares regardless of key order: the order is checked apart.
      EXPECT_EQ(got.at("properties"), properties);
      // `properties` was filled in the order of the table, so this holds the document to that
      // order, which is alphabetical.
      EXPECT_EQ(Keys(got.at("properties").as_object()), Keys(properties));
    }
  }
}

// Walks the whole value depth first and appends to `out` as it goes, so one vector gathers the
// results of all the nested calls. A reference used twice appears twice.
void CollectRefs(const json::value& v, std::vector<std::string>& out) {
  if (const json::object* o = v.if_object()) {
    for (const auto& kv : *o) {
      // The check for a string passes over a member that merely has this name but holds an object
      // or array; the walk still goes into its value.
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
  // Guards the loop below, which would pass on an empty list if the walk found nothing.
  EXPECT_GT(refs.size(), 100u);
  constexpr std::string_view kPrefix = "#/definitions/";
  for (const auto& ref : refs) {
    // The prefix is asserted first, because the next line cuts off that many characters without
    // looking at them.
    ASSERT_TRUE(ref.starts_with(kPrefix)) << ref;
    EXPECT_TRUE(Definitions().contains(std::string_view(ref).substr(kPrefix.size()))) << ref;
  }
}

// One request to "/docs/" + rest, answered by ServeDocs.
struct Served {
  explicit Served(std::string_view rest, std::vector<http::Context::Header> headers = {},
                  std::string_view method = "GET")
      : target("/docs/" + std::string(rest)), c(method, target, std::move(headers), "") {
    // The handler runs in the constructor, so a `Served` is complete once built and the tests only
    // read from it. The headers are taken by value, and one list can serve several requests.
    result = ServeDocs(c, rest);
  }
  // Compares the name by exact case and returns the first match. The marker for a missing header
  // keeps it apart from one that is present but empty.
  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : c.response_headers) {
      if (k == name) return std::string(v);
    }
    return "<absent>";
  }
  // Declared before the context, since members are built in the order of declaration and the
  // context is made from this text.
  std::string target;
  http::Context c;
  // Empty when the request was answered; otherwise it holds the error, and the context's status
  // and body are not looked at.
  http::HandlerResult result;
};

TEST(ServeDocsTest, DocumentIsJson) {
  Served s("doc.json");
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 200);
  EXPECT_EQ(s.c.content_type, "application/json");
  // The served body must be byte for byte what the generator returns, not merely equal as JSON.
  EXPECT_EQ(s.c.body, ProduceDocument().value());
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
}

// The page loads the viewer's files and the document from the prefix it was given.
void ExpectPageUnder(const Served& s, const std::string& prefix) {
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 200);
  EXPECT_EQ(s.c.content_type, "text/html");
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
  // The page has its own policy and may be framed by its own origin, so these values are compared
  // exactly.
  EXPECT_EQ(s.Header("Content-Security-Policy"), std::string(kDocsPolicy));
  EXPECT_EQ(s.Header("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(s.Header("Referrer-Policy"), "same-origin");
  // Each text includes the attribute and both quotes, so an address with anything before the
  // prefix or after the file name does not match.
  for (const std::string& needle :
       {"href=\"" + prefix + "swagger-ui.css\"", "src=\"" + prefix + "swagger-ui-bundle.js\"",
        "src=\"" + prefix + "swagger-ui-standalone-preset.js\"", "src=\"" + prefix + "viewer.js\"",
        "data-url=\"" + prefix + "doc.json\""}) {
    EXPECT_NE(s.c.body.find(needle), std::string::npos) << needle;
  }
  // A "{{" left in the page would be a template placeholder that was not filled.
  EXPECT_EQ(s.c.body.find("{{"), std::string::npos);
  // The policy allows no inline script: every script element names its file.
  EXPECT_EQ(s.c.body.find("<script>"), std::string::npos) << s.c.body;
}

void ExpectRedirectTo(const Served& s, const std::string& location) {
  // The assertion ends only this helper and not the test that called it, though the test is still
  // marked as failed.
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.c.status, 301);
  EXPECT_EQ(s.Header("Location"), location);
  EXPECT_EQ(s.Header("X-Content-Type-Options"), "nosniff");
}

TEST(ServeDocsTest, PageAndRedirectUnderDocs) {
  ExpectPageUnder(Served("index.html"), "/docs/");
  ExpectRedirectTo(Served(""), "/docs/index.html");
}

// The requests with the header come first and those without it after, so a prefix remembered from
// an earlier request would show in the later ones.
TEST(ServeDocsTest, ForwardedPrefixHoldsForItsRequestOnly) {
  const std::vector<http::Context::Header> forwarded = {{"X-Forwarded-Prefix", "/inventory/"}};
  ExpectRedirectTo(Served("", forwarded), "/inventory/docs/index.html");
  ExpectPageUnder(Served("index.html", forwarded), "/inventory/docs/");
  ExpectRedirectTo(Served(""), "/docs/index.html");
  ExpectPageUnder(Served("index.html"), "/docs/");
}

// The header name matches in any case and slashes at the end are dropped, so "/" adds nothing.
// Several values, in one header or in repeated ones, are joined in order: "/a" and "/b//" give
// "/a/b". Dots are fine inside a segment such as "a..b" or ".c".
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
    // Both the redirect and the page are checked, since each writes the prefix into its own
    // answer.
    ExpectPageUnder(Served("index.html", headers), prefix);
  }
}

// A prefix that does not fit is dropped whole and the answer falls back to "/docs/". One bad part
// of a list is enough: "/a,//b" does not become "/a". Segments of only "." or ".." are refused, as
// are an escaped dot, a quote, a blank, a query mark and a letter outside ASCII.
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

// Opened as binary so the bytes stay as they are, which matters for the images. A file that cannot
// be opened gives an empty text and no error, so a caller has to check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files built into the program are compared with those of the installed package, so the
// package must be installed in the source tree, and a build made from another version of it fails
// here.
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
    // Tells a missing installation apart from files that differ.
    ASSERT_FALSE(installed.empty());
    EXPECT_TRUE(s.c.body == installed);  // megabytes: no diff printed
  }
  Served starter("viewer.js");
  ASSERT_FALSE(starter.result);
  EXPECT_EQ(starter.c.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(starter.c.body, ReadFile(CUBBYHOLD_SOURCE_DIR "/docs/viewer.js"));
}

// Names are matched whole and by case, so "Index.html" and "doc.json/x" find nothing, and a path
// with ".." is just another unknown name.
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
    // No headers are sent, only the method is varied, because the message has to name it.
    Served s(rest, {}, method);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->code, 404);
    // The message repeats the method and the full path as requested: "Cannot GET
    // /docs/missing.js".
    EXPECT_EQ(s.result->message, "Cannot " + std::string(method) + " /docs/" + std::string(rest));
  }
}

}  // namespace
}  // namespace cubbyhold::server
