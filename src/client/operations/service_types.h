// The records of the server's status, the caller's authorization check and the cluster mode changes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/distros/distro.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::operations {

// One Bioconductor release the server knows, with its R version and CRAN snapshot.
struct BiocVersionInfo {
  std::string BiocVersion;
  std::string RVersion;
  std::string CRANSnapshot;

  QV_RECORD(BiocVersionInfo, QV_FIELD(BiocVersion, "bioc_version", "-"), QV_FIELD(RVersion, "r_version", "-"),
            QV_FIELD(CRANSnapshot, "cran_snapshot", "-"))
};

struct SupportWindow {
  bool DisableExpiryBanner = false;
  std::int64_t DaysLeft = 0;
  std::int64_t ExpiryDaysReminder = 0;

  QV_RECORD(SupportWindow, QV_FIELD(DisableExpiryBanner, "disable_expiry_banner", "-"),
            QV_FIELD(DaysLeft, "days_left", "-"), QV_FIELD(ExpiryDaysReminder, "days_reminder", "-"))
};

// The server's status: its version, build date and which features are on.
struct Status {
  std::string Version;
  std::string BuildDate;
  bool MetricsEnabled = false;
  bool RConfigured = false;
  bool PythonConfigured = false;
  bool BinariesEnabled = false;
  bool DisplayASH = false;
  bool CustomHome = false;
  std::string CustomHomeTitle;
  std::string GATrackingId;
  bool AuthEnabled = false;
  bool ReposRequireAuth = false;
  bool SSOEnabled = false;
  json::List<distros::Distro> BinaryDistros;
  std::string CRANRepo;
  json::List<BiocVersionInfo> BiocVersions;
  json::List<std::string> RVersions;
  json::Map<json::Map<std::string>> MacOSUrls;
  operations::SupportWindow SupportWindow;

  QV_RECORD(Status, QV_FIELD(Version, "version", "-"), QV_FIELD(BuildDate, "build_date", "-"),
            QV_FIELD(MetricsEnabled, "metrics_enabled", "-"), QV_FIELD(RConfigured, "r_configured", "-"),
            QV_FIELD(PythonConfigured, "python_configured", "-"), QV_FIELD(BinariesEnabled, "binaries_enabled", "-"),
            QV_FIELD(DisplayASH, "display_ash", "-"), QV_FIELD(CustomHome, "custom_home", "-"),
            QV_FIELD(CustomHomeTitle, "custom_home_title", "-"), QV_FIELD(GATrackingId, "ga_id", "-"),
            QV_FIELD(AuthEnabled, "auth_enabled", "-"), QV_FIELD(ReposRequireAuth, "repos_require_auth", "-"),
            QV_FIELD(SSOEnabled, "sso_enabled", "-"), QV_FIELD(BinaryDistros, "distros", "-"),
            QV_FIELD(CRANRepo, "cran_repo", "-"), QV_FIELD(BiocVersions, "bioc_versions", "-"),
            QV_FIELD(RVersions, "r_versions", "-"), QV_FIELD(MacOSUrls, "macos_urls", "-"),
            QV_FIELD(SupportWindow, "support_window", "-"))
};

struct VerifyAuth {
  std::string Message;

  QV_RECORD(VerifyAuth, QV_FIELD(Message, "message", "-"))
};

// A cluster mode change: the server waits up to Timeout seconds for the named nodes.
struct ModeRequest {
  std::int64_t Timeout = 0;
  json::List<std::string> Nodes;  // null when none are named

  QV_RECORD(ModeRequest, QV_FIELD(Timeout, "timeout", "-"), QV_FIELD(Nodes, "nodes", "-"))
};

struct ModeRequestResult {
  bool TimedOut = false;

  QV_RECORD(ModeRequestResult, QV_FIELD(TimedOut, "timed_out", "-"))
};

}  // namespace qv::operations
