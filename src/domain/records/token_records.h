// Records of API tokens, cluster nodes, key rotations and device sign-in flows, as API bodies and
// database rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/records/guid.h"
#include "domain/records/json_columns.h"
#include "domain/records/null_types.h"
#include "foundation/time/time_json.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"

namespace qv::records {

// One API token: its subject, description, lifetime, claims and whether it is revoked.
struct TokenRecord {
  GUID Guid;  // the primary key
  std::string Subject;
  std::string Description;
  std::int64_t Created = 0;  // seconds since the Unix epoch
  std::int64_t Expires = 0;  // seconds since the Unix epoch; 0 = never
  RawJSON Info;              // the token's claims
  bool Revoked = false;
  NullInt64 BootstrapTimestamp;  // set for the token of the bootstrap exchange; row only

  QV_RECORD(TokenRecord,
            QV_FIELD(Guid, "guid", "guid"),
            QV_FIELD(Subject, "subject", "subject"),
            QV_FIELD(Description, "description", "description"),
            QV_FIELD(Created, "created", "created"),
            QV_FIELD(Expires, "expires", "expires"),
            QV_FIELD(Info, "info", "info"),
            QV_FIELD(Revoked, "revoked", "revoked"),
            QV_FIELD(BootstrapTimestamp, "-", "bootstrap_timestamp"))
};

// Selects tokens in a listing by one yes/no property.
enum class FilterSetting : int {
  kNone = 0,
  kYes = 1,  // only those that have it
  kNo = 2,   // only those that do not
};

// One node of a cluster: where it runs, its last heartbeat, its mode and version.
struct ClusterNodeRecord {
  std::uint64_t Id = 0;
  std::string Hostname;
  std::string IP;
  NullTime Heartbeat;
  std::string Mode;  // the service mode's text
  std::string Version;

  // Hostname "_" IP.
  std::string Key() const { return Hostname + "_" + IP; }

  QV_RECORD(ClusterNodeRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Hostname, "hostname", "hostname"),
            QV_FIELD(IP, "ip", "ip"),
            QV_FIELD(Heartbeat, "heartbeat", "heartbeat"),
            QV_FIELD(Mode, "mode", "mode"),
            QV_FIELD(Version, "version", "version"))
};

// One rotation of the encryption key: the key, and when it started and completed.
struct KeyRotationsRecord {
  std::uint64_t Id = 0;
  std::string Key;
  time::Time Created;
  NullTime Completed;

  QV_RECORD(KeyRotationsRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Key, "key", "key"),
            QV_FIELD(Created, "created", "created"),
            QV_FIELD(Completed, "completed", "completed"))
};

// A pending device sign-in. Its fields carry no JSON keys, so JSON names them by member name.
struct DeviceFlowState {
  int ID = 0;
  std::string DeviceCode;
  std::string UserCode;
  int IntervalSeconds = 0;
  time::Time CreatedTime;
  time::Time ExpiresTime;
  std::optional<std::int64_t> CookieID;
  std::optional<std::string> ErrorMessage;

  QV_RECORD(DeviceFlowState,
            QV_FIELD(ID, "", "id"),
            QV_FIELD(DeviceCode, "", "device_code"),
            QV_FIELD(UserCode, "", "user_code"),
            QV_FIELD(IntervalSeconds, "", "interval_seconds"),
            QV_FIELD(CreatedTime, "", "created_time"),
            QV_FIELD(ExpiresTime, "", "expires_time"),
            QV_FIELD(CookieID, "", "cookie_id"),
            QV_FIELD(ErrorMessage, "", "error_message"))
};

}  // namespace qv::records
