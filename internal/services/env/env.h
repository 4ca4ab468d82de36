#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::services::env {

class Service;

// Reads a process environment variable; nullopt when it is not set.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the configuration file at path and builds the settings. A key counts only when the
// file names it (in any letter case); its value is then the environment variable of the key's
// upper-case name when set and non-empty, else the file's. Keys the file does not name stay
// empty or 0. Integer keys that do not convert fail with
// "cannot parse '<KEY>' as int: <reason>".
base::Result<Service> Load(const std::string& path, const Lookup& lookup);

// Parses the process's command line, then loads the file it names from the process
// environment. A bad option or a request for help prints to standard error and ends the
// process here (status 2, respectively 0).
base::Result<Service> Init(int argc, char** argv);

// The settings of the process, read once at start-up and only read afterwards.
class Service {
 public:
  const std::string& AppPort() const { return appPort; }
  const std::string& DBHost() const { return dbHost; }
  const std::string& DBPort() const { return dbPort; }
  const std::string& DBName() const { return dbName; }
  const std::string& DBUser() const { return dbUser; }
  const std::string& DBPassword() const { return dbPassword; }
  int64_t DBMaxOpenConns() const { return dbMaxOpenConns; }
  int64_t DBMaxIdleConns() const { return dbMaxIdleConns; }
  int64_t DBMaxConnLifetime() const { return dbMaxConnLifetime; }
  int64_t DBMaxIdleConnLifetime() const { return dbMaxIdleConnLifetime; }
  // Optional: seconds a statement may run; absent, empty or 0 leaves the default of 60.
  int64_t DBStatementTimeout() const { return dbStatementTimeout; }
  const std::string& CORSAllowOrigins() const { return corsAllowOrigins; }
  const std::string& CORSAllowMethods() const { return corsAllowMethods; }
  const std::string& JWTSecretKey() const { return jwtSecretKey; }
  int64_t JWTLifetime() const { return jwtLifeTime; }
  const std::string& BasicAuthUser() const { return basicAuthUser; }
  const std::string& BasicAuthPassword() const { return basicAuthPassword; }
  const std::string& SMTPHost() const { return smtpHost; }
  const std::string& SMTPPort() const { return smtpPort; }
  const std::string& SMTPUser() const { return smtpUser; }
  const std::string& SMTPPassword() const { return smtpPassword; }
  const std::string& ErrorsEmail() const { return errorsEmail; }
  // Optional: "stderr" or a file path for one logfmt line per request; empty: no access log.
  const std::string& AccessLog() const { return accessLog; }
  // Seconds a client may read nothing of a response before it is dropped (0: the default).
  int64_t HTTPWriteTimeout() const { return httpWriteTimeout; }
  // Optional: seconds a streamed backup may run before it is dropped (0: the default).
  int64_t BackupTimeout() const { return backupTimeout; }
  // Optional: the proxies whose X-Forwarded-For names a client (loopback always counts as
  // one); absent or empty: none besides loopback.
  const std::vector<boost::asio::ip::address>& TrustedProxies() const { return trustedProxies; }
  // Optional: days a deletion stays in the trash; absent or empty: 30; 0 turns the trash off.
  int64_t TrashDays() const { return trashDays; }
  // Optional: seconds between the reminder sender's checks (absent, empty, 0 or above 30: 30).
  int64_t ReminderCheckInterval() const { return reminderCheckInterval; }
  // Optional: the household's address as people reach it (mail and calendar links start with
  // it); absent or empty: mail carries no links.
  const std::string& PublicURL() const { return publicURL; }
  // Optional: "true" lets webhooks reach loopback, link-local and private addresses.
  bool WebhookAllowPrivate() const { return webhookAllowPrivate == "true"; }

 private:
  friend base::Result<Service> Load(const std::string& path, const Lookup& lookup);
  Service() = default;

  std::string appPort;
  std::string dbHost;
  std::string dbPort;
  std::string dbName;
  std::string dbUser;
  std::string dbPassword;
  int64_t dbMaxOpenConns = 0;
  int64_t dbMaxIdleConns = 0;
  int64_t dbMaxConnLifetime = 0;
  int64_t dbMaxIdleConnLifetime = 0;
  int64_t dbStatementTimeout = 0;
  std::string corsAllowOrigins;
  std::string corsAllowMethods;
  std::string jwtSecretKey;
  int64_t jwtLifeTime = 0;
  std::string basicAuthUser;
  std::string basicAuthPassword;
  std::string smtpHost;
  std::string smtpPort;
  std::string smtpUser;
  std::string smtpPassword;
  std::string errorsEmail;
  std::string accessLog;
  int64_t httpWriteTimeout = 0;
  int64_t backupTimeout = 0;
  std::vector<boost::asio::ip::address> trustedProxies;
  int64_t trashDays = 30;
  int64_t reminderCheckInterval = 0;
  std::string publicURL;
  std::string webhookAllowPrivate;
};

}  // namespace cubbyhold::services::env
