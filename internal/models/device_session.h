#pragma once

#include <cstdint>
#include <string>

#include "internal/models/records.h"
#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// A signed-in device as its user sees it in the list of sessions.
struct DeviceSession {
  int64_t ID = 0;
  std::string Device;
  std::string IP;  // the client's at the last use
  Timestamp CreatedAt;
  Timestamp LastUsedAt;
  Timestamp ExpiresAt;
  bool Current = false;  // the request's token was the last one handed out for it
};

// A live session and the user it signs in.
struct SessionHolder {
  int64_t SessionID = 0;
  User Holder;
};

// What a new session is made of; the hashes are Sha256Hex of the secret and the first token.
struct NewDeviceSession {
  int64_t UserID = 0;
  std::string SecretHash;
  std::string TokenHash;
  std::string Device;
  std::string IP;
};

}  // namespace cubbyhold::models
