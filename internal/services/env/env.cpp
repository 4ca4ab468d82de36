/*
 * Builds the process settings from a configuration file overlaid by the environment. Init turns
 * the arguments into a command line, then hands Load the file's path and a lookup over getenv.
 * Load reads the file once, passes each key it knows through Resolve and stores the outcome in one
 * Service, as text or as an integer. TRUSTED_PROXIES and TRASH_DAYS are handled apart from the
 * table because they need their own parsing or their own meaning of an empty value. The first
 * value that does not convert ends the load with an error, so a half-filled Service is not
 * returned.
 */
#include "internal/services/env/env.h"

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/base/parse_int.h"
#include "internal/base/text.h"
#include "internal/services/env/command_line.h"
#include "internal/services/env/dotenv.h"

namespace cubbyhold::services::env {

namespace {

// The value a key takes, or nullopt when the file does not name it. A key written twice takes
// its last value.
std::optional<std::string> Resolve(const std::vector<DotenvEntry>& entries, const std::string& key,
                                   const Lookup& lookup) {
  const DotenvEntry* found = nullptr;
  for (const auto& entry : entries) {
    // The loop runs on after a match so that the last entry wins. The pointer refers into entries,
    // which has to stay unchanged until the value is copied out.
    if (base::IEquals(entry.key, key)) found = &entry;
  }
  if (found == nullptr) return std::nullopt;
  // A variable that is set but empty falls through to the file's value, so the environment can
  // replace a value but not blank it. The lookup gets the key as the caller spells it, not as the
  // file does.
  if (auto from_env = lookup(key); from_env && !from_env->empty()) return from_env;
  return found->value;
}

// Comma-separated IPv4 or IPv6 addresses, blanks around each ignored. An IPv4 address written
// in its IPv6-mapped form is the IPv4 address, as a connection's peer would be.
base::Result<std::vector<boost::asio::ip::address>> ParseAddresses(const std::string& key,
                                                                   std::string_view text) {
  std::vector<boost::asio::ip::address> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = base::TrimSpace(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(item, ec);
    if (ec) {
      return base::MakeError("cannot parse '" + key + "': '" + std::string(item) +
                             "' is not an IP address");
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    out.push_back(address);
  }
  return out;
}

}  // namespace

base::Result<Service> Load(const std::string& path, const Lookup& lookup) {
  auto entries = ReadDotenv(path);
  if (!entries) return entries.error();

  Service s;
  using Field = std::variant<std::string Service::*, int64_t Service::*>;
  // The type of the member pointer decides the treatment of a key: a string member takes the text
  // as it is, an int64_t member takes it through ParseInt. A new plain setting needs only a row
  // here and a member.
  const std::pair<const char*, Field> table[] = {
      {"APP_PORT", &Service::appPort},
      {"DB_HOST", &Service::dbHost},
      {"DB_PORT", &Service::dbPort},
      {"DB_NAME", &Service::dbName},
      {"DB_USER", &Service::dbUser},
      {"DB_PASSWORD", &Service::dbPassword},
      {"DB_MAX_OPEN_CONNS", &Service::dbMaxOpenConns},
      {"DB_MAX_IDLE_CONNS", &Service::dbMaxIdleConns},
      {"DB_MAX_CONN_LIFETIME", &Service::dbMaxConnLifetime},
      {"DB_MAX_IDLE_CONN_LIFETIME", &Service::dbMaxIdleConnLifetime},
      {"DB_STATEMENT_TIMEOUT", &Service::dbStatementTimeout},
      // Spelled with the trailing "G": files in use write it so.
      {"CORS_ALLOW_ORIGING", &Service::corsAllowOrigins},
      {"CORS_ALLOW_METHODS", &Service::corsAllowMethods},
      {"JWT_SECRET_KEY", &Service::jwtSecretKey},
      {"JWT_LIFETIME", &Service::jwtLifeTime},
      {"BASIC_AUTH_USER", &Service::basicAuthUser},
      {"BASIC_AUTH_PASSWORD", &Service::basicAuthPassword},
      {"SMTP_HOST", &Service::smtpHost},
      {"SMTP_PORT", &Service::smtpPort},
      {"SMTP_USER", &Service::smtpUser},
      {"SMTP_PASSWORD", &Service::smtpPassword},
      {"ERRORS_EMAIL", &Service::errorsEmail},
      {"ACCESS_LOG", &Service::accessLog},
      {"HTTP_WRITE_TIMEOUT", &Service::httpWriteTimeout},
      {"BACKUP_TIMEOUT", &Service::backupTimeout},
      {"REMINDER_CHECK_INTERVAL", &Service::reminderCheckInterval},
      {"PUBLIC_URL", &Service::publicURL},
      {"WEBHOOK_ALLOW_PRIVATE", &Service::webhookAllowPrivate},
  };
  for (const auto& [key, field] : table) {
    auto value = Resolve(*entries, key, lookup);
    // The member keeps the default given in Service.
    if (!value) continue;
    if (auto text = std::get_if<std::string Service::*>(&field)) {
      s.*(*text) = std::move(*value);
      continue;
    }
    // An empty value reads as 0.
    auto number = value->empty() ? base::Result<int64_t>(0) : base::ParseInt(*value);
    if (!number) {
      return base::MakeError("cannot parse '" + std::string(key) +
                             "' as int: " + number.error().message);
    }
    s.*std::get<int64_t Service::*>(field) = *number;
  }
  if (auto value = Resolve(*entries, "TRUSTED_PROXIES", lookup)) {
    auto proxies = ParseAddresses("TRUSTED_PROXIES", *value);
    if (!proxies) return proxies.error();
    s.trustedProxies = std::move(*proxies);
  }
  // An empty value has to keep the default of 30 here, while the table would read it as 0, which
  // is a setting of its own. So "TRASH_DAYS=" leaves 30, "TRASH_DAYS=0" stores 0 and
  // "TRASH_DAYS=-1" fails.
  if (auto value = Resolve(*entries, "TRASH_DAYS", lookup); value && !value->empty()) {
    auto days = base::ParseInt(*value);
    if (!days || *days < 0) {
      return base::MakeError("cannot parse 'TRASH_DAYS' as a number of days: '" + *value + "'");
    }
    s.trashDays = *days;
  }
  return s;
}

base::Result<Service> Init(int argc, char** argv) {
  // With argc 0, argv[0] is a null pointer, from which no string_view may be built.
  std::string_view program = argc > 0 ? argv[0] : "cubbyhold";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  CommandLine line = ParseCommandLine(program, args);
  if (line.outcome != CommandLine::Outcome::kParsed) {
    std::cerr << line.output << std::flush;
    std::exit(line.outcome == CommandLine::Outcome::kHelp ? 0 : 2);
  }
  return Load(line.config, [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace cubbyhold::services::env
