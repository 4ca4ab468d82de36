#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/http/context.h"

namespace cubbyhold::server {

// Routes matched in registration order, without regard to letter case, ignoring a trailing "/".
// A pattern segment ":name" matches any one segment; ":name<int>" only a signed decimal that fits
// in 64 bits; a final "*" matches the rest. Paths and parameters stay undecoded. Every GET route
// also answers HEAD.
class Router {
 public:
  void Add(std::string_view method, std::string_view pattern, http::Handler handler);
  void Get(std::string_view pattern, http::Handler h) { Add("GET", pattern, std::move(h)); }
  void Post(std::string_view pattern, http::Handler h) { Add("POST", pattern, std::move(h)); }
  void Put(std::string_view pattern, http::Handler h) { Add("PUT", pattern, std::move(h)); }
  void Delete(std::string_view pattern, http::Handler h) { Add("DELETE", pattern, std::move(h)); }

  struct Match {
    const http::Handler* handler = nullptr;  // null: no route for this method
    bool path_matched = false;               // some route matched the path under another method
    int route = -1;                          // the route's index in registration order
  };
  // Finds the route and stores its parameters in the context.
  Match Find(http::Context& c) const;

  // The method and pattern of every route, in registration order (Match::route indexes it).
  struct Entry {
    std::string_view method;
    std::string_view pattern;
  };
  std::vector<Entry> Routes() const;

 private:
  struct Segment {
    enum Kind { kLiteral, kParam, kIntParam, kRest } kind;
    std::string text;  // lower-cased literal, or the parameter name
  };
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<Segment> segments;
    http::Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace cubbyhold::server
