#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// How one user is told of due reminders.
struct ReminderSettings {
  int64_t UserID = 0;
  std::string Email;  // "" sends no mail
  std::string Zone = "UTC";
  std::optional<int64_t> DigestHour;  // local hour of the daily digest; none: as soon as due
  int64_t LeadDays = 0;               // reminders count as due this many days early
  std::vector<std::string> Webhooks;
};

// One reminder occurrence of a digest being sent.
struct DigestLine {
  int64_t DeliveryID = 0;
  int64_t ThingID = 0;
  Timestamp Occurrence;
  bool Current = false;  // the reminder still stands on this date
  std::string Title;
  std::string PlacePath;
  std::string Note;
};

// The work a sender holds while its transaction lasts: one user's digest on one channel.
struct DigestClaim {
  ReminderSettings Settings;
  std::string Channel;  // "mail", or "webhook " and the URL
  std::vector<DigestLine> Lines;
  std::optional<std::string> WebhookNonce;  // what the webhook secret is derived from, if any
};

// One delivery as the user's list shows it.
struct DeliveryRecord {
  int64_t ThingID = 0;
  std::string Title;  // "" once the thing is gone
  Timestamp Occurrence;
  std::string Channel;
  std::string State;  // pending, sent, failed, dropped
  int64_t Attempts = 0;
  std::string Outcome;  // the server's reply or the failure's text
  Timestamp UpdatedAt;
};

}  // namespace cubbyhold::models
