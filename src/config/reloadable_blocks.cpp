// The source sections' views of their manifest settings, the checks of one manifest address, the
// distributions and system requirements locations, and the updates a reload applies.

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "config/configuration.h"
#include "config/data_dirs.h"
#include "config/key_table.h"
#include "foundation/bootstrap/public_key.h"
#include "foundation/log/line_logger.h"
#include "foundation/log/logger.h"
#include "foundation/version/manifest/manifest_version.h"
#include "foundation/path/path.h"
#include "foundation/text/strings.h"
#include "platform/files.h"

namespace qv::config {
namespace {

bool IsFileAddress(std::string_view s) { return s.size() >= 7 && s.substr(0, 7) == "file://"; }

Result<std::string> URLBelowRoot(std::string_view root, const std::vector<std::string>& parts) {
  auto u = url::Parse(root);
  if (!u) return url::HidePasswordInError(u.error());
  std::vector<std::string> elems{u->Path};
  elems.insert(elems.end(), parts.begin(), parts.end());
  u->Path = path::Join(elems);
  u->RawPath.clear();
  return u->String();
}

// A location below a manifest root: joined as a file path for an offline root, as a URL path
// otherwise.
Result<std::string> BelowRoot(const std::string& root, const std::vector<std::string>& parts) {
  if (IsFileAddress(root)) {
    std::vector<std::string> elems{root};
    elems.insert(elems.end(), parts.begin(), parts.end());
    std::string joined = path::Join(elems);
    // Cleaning the path collapsed "file:///" to "file:/".
    if (size_t at = joined.find("file:/"); at != std::string::npos) joined.replace(at, 6, "file:///");
    return joined;
  }
  return URLBelowRoot(root, parts);
}

// What one source's reload takes from the new configuration, and in which order.
enum class Step { kLimit, kCredentials, kPin, kAddress, kSchema, kForce, kFuture };

struct RecordUpdate {
  std::string_view name;  // the section, in the messages
  std::string_view type;  // the manifest type
  const ConfigBlock& block;
  const std::string* limit;
  const DateString* pin;
  const std::string& schema;
  int64_t force;
  const bool* future;
  std::vector<Step> steps;
};

void UpdateRecord(config::ReloadableSettings& r, const Configuration& c, const RecordUpdate& u) {
  log::LineLogger& out = log::StdLogger();
  for (Step step : u.steps) {
    const ManifestSettings now = r.Values();
    switch (step) {
      case Step::kLimit: {
        auto parsed = version::manifest::ParseNewManifestVersion(*u.limit);
        if (parsed.error) {
          out.Printf("Unable to update {}.LimitMinorVersion via SIGHUP: {}", u.name, parsed.error.Message());
        } else if (!parsed.version.Equals(now.LimitMinorVersion)) {
          out.Printf("Updating {}.LimitMinorVersion to {}", u.name, *u.limit);
          r.Edit([&](ManifestSettings& v) { v.LimitMinorVersion = parsed.version; });
        }
        break;
      }
      case Step::kCredentials: {
        const std::string password = c.Manifest.Password.TryDecrypt(c.KeySource().Value());
        r.Edit([&](ManifestSettings& v) {
          v.URL = c.Manifest.URL;
          v.User = c.Manifest.User;
          v.Password = password;
        });
        break;
      }
      case Step::kPin:
        if (!(*u.pin == now.Pin)) {
          if (!u.pin->ToDate()) {
            out.Printf("Unable to update {0}.ManifestPinned setting {1}; {0}.ManifestPinned must be a valid date in "
                       "YYYY-MM-DD format",
                       u.name, u.pin->String());
          } else {
            out.Printf("Updating {}.ManifestPinned to {}", u.name, u.pin->String());
            r.Edit([&](ManifestSettings& v) { v.Pin = *u.pin; });
          }
        }
        break;
      case Step::kAddress:
        if (Error err = r.ValidateAndParseManifestURL(c, u.type, u.block)) {
          out.Printf("Unable to update {}.ManifestURL via SIGHUP: {}", u.name, err.Message());
        } else {
          out.Printf("Updating {}.ManifestURL to {}", u.type, RedactedAddress(r.GetManifestURL()));
        }
        break;
      case Step::kSchema:
        if (u.schema != now.SchemaVersion) {
          out.Printf("Updating {}.SchemaVersion to {}.", u.name, u.schema);
          r.Edit([&](ManifestSettings& v) { v.SchemaVersion = u.schema; });
        }
        break;
      case Step::kForce:
        if (u.force != now.ForceMajorVersion) {
          out.Printf("Updating {}.ForceMajorVersion to {}.", u.name, u.force);
          r.Edit([&](ManifestSettings& v) { v.ForceMajorVersion = u.force; });
        }
        break;
      case Step::kFuture:
        if (*u.future != now.FutureMigrator) {
          out.Printf("Updating {}.FutureMigrator to {}.", u.name, *u.future);
          r.Edit([&](ManifestSettings& v) { v.FutureMigrator = *u.future; });
        }
        break;
    }
  }
}

const std::vector<Step> kAllSteps = {Step::kLimit,  Step::kCredentials, Step::kPin,   Step::kAddress,
                                     Step::kSchema, Step::kForce,       Step::kFuture};

}  // namespace

Result<std::string> GetDistrosURL(std::string_view root, std::string_view version) {
  return URLBelowRoot(root, {"distros", std::string(version), "distros.json"});
}

std::string CranConfig::GetDefaultManifestURL() const { return AppliedDefaultText("CRAN", "ManifestURL"); }
std::string BiocConfig::GetDefaultManifestURL() const { return AppliedDefaultText("Bioconductor", "ManifestURL"); }
std::string PyPIConfig::GetDefaultManifestURL() const { return AppliedDefaultText("PyPI", "ManifestURL"); }
std::string OpenVSXConfig::GetDefaultManifestURL() const { return FindManifestType("OpenVSX")->builtin; }

std::string CranConfig::GetStorageType(const Configuration& c) const { return c.Storage.CRAN; }
std::string BiocConfig::GetStorageType(const Configuration& c) const { return c.Storage.Bioconductor; }
std::string PyPIConfig::GetStorageType(const Configuration& c) const { return c.Storage.PyPI; }
std::string OpenVSXConfig::GetStorageType(const Configuration& c) const { return c.Storage.VSX; }

std::string OpenVSXConfig::GetManifestURL() const {
  if (const auto& r = ReloadableSettings()) {
    std::string stored = r->Values().ManifestURL;
    if (!stored.empty()) return stored;
  }
  return ManifestURL;
}

void CranConfig::updateReloadableConfig(const Configuration& c) {
  if (!ReloadableSettings()) return;
  const CranConfig& n = c.CRAN;
  UpdateRecord(*ReloadableSettings(), c,
               {"CRAN", "CRAN", n, &n.LimitMinorVersion, &n.ManifestPinned, n.SchemaVersion, n.ForceMajorVersion,
                &n.FutureMigrator, kAllSteps});
}

void BiocConfig::updateReloadableConfig(const Configuration& c) {
  if (!ReloadableSettings()) return;
  const BiocConfig& n = c.Bioconductor;
  UpdateRecord(*ReloadableSettings(), c,
               {"Bioconductor", "Bioconductor", n, &n.LimitMinorVersion, &n.ManifestPinned, n.SchemaVersion,
                n.ForceMajorVersion, &n.FutureMigrator, kAllSteps});
}

void PyPIConfig::updateReloadableConfig(const Configuration& c) {
  if (!ReloadableSettings()) return;
  const PyPIConfig& n = c.PyPI;
  UpdateRecord(*ReloadableSettings(), c,
               {"PyPI", "PyPI", n, nullptr, &n.ManifestPinned, n.SchemaVersion, n.ForceMajorVersion, nullptr,
                {Step::kCredentials, Step::kAddress, Step::kSchema, Step::kForce, Step::kPin}});
}

void VulnsConfig::updateReloadableConfig(const Configuration& c) {
  if (!ReloadableSettings()) return;
  const VulnsConfig& n = c.Vulnerabilities;
  UpdateRecord(*ReloadableSettings(), c,
               {"Vulnerabilities", "Vulns", n, nullptr, nullptr, n.SchemaVersion, n.ForceMajorVersion, nullptr,
                {Step::kCredentials, Step::kAddress, Step::kSchema, Step::kForce}});
}

void DatabaseConfig::updateReloadableConfig(const Configuration& c) {
  if (!reloadable_) return;
  const bool now = c.Database.SchemaModifiers();
  if (now == reloadable_->EnableSchemaModifiers.load()) return;
  log::StdLogger().Printf("Updating Database.EnableSchemaModifiers to {}.", now);
  reloadable_->EnableSchemaModifiers.store(now);
}

void Configuration::UpdateReloadableManifestConfigs() {
  CRAN.updateReloadableConfig(*this);
  Bioconductor.updateReloadableConfig(*this);
  PyPI.updateReloadableConfig(*this);
}

Error BootstrapConfig::ValidatePublicKey() {
  if (!state_) state_ = std::make_shared<BootstrapState>();
  std::unique_lock lock(state_->mu);
  state_->enabled = false;
  state_->key.reset();
  if (!Enabled || PublicKey.empty()) return Error();
  auto key = bootstrap::DecodePublicKey(PublicKey);
  if (!key) return key.error();
  state_->key = std::move(*key);
  state_->enabled = true;
  return Error();
}

std::pair<std::optional<bootstrap::RsaPublicKey>, bool> BootstrapConfig::GetPublicKey() const {
  if (!state_) return {std::nullopt, false};
  std::shared_lock lock(state_->mu);
  if (!state_->enabled || !state_->key) return {std::nullopt, false};
  return {state_->key, true};
}

void BootstrapConfig::updateReloadableConfig(Configuration& c) {
  const auto logger = log::Default();
  logger->Debug("Updating reloadable bootstrap configuration");
  if (Error err = c.Bootstrap.ValidatePublicKey())
    logger->Warn("Reloaded bootstrap configuration is invalid", {"error", err.Message()});
}

Result<std::string> DistrosConfig::GetManifestURL() const {
  const std::string root = reloadable_ ? reloadable_->GetServerRootURL() : std::string();
  if (IsFileAddress(root)) return BelowRoot(root, {"distros", Version, "distros.json"});
  return GetDistrosURL(root, Version);
}

Result<std::string> SystemReqsConfig::GetManifestURL() const {
  const std::string root = reloadable_ ? reloadable_->GetServerRootURL() : std::string();
  return BelowRoot(root, {"sysreqs", SystemReqsSchemaVersion});
}

Error Configuration::checkManifestUrl(std::string_view section, std::string_view address) const {
  const std::string shown = RedactedAddress(address);
  auto u = url::ParseRequestURI(address);
  if (!u) {
    const std::string cause = RedactedMessage(u.error().Message(), address);
    return WrapMessage(u.error(), fmt::format("error parsing `{}.ManifestURL`: {}", section, cause));
  }
  const auto logger = log::Default();
  if (u->Scheme == "http") {
    logger->Warn(fmt::format("`{}.ManifestURL` is configured with an insecure address ({}).", section, shown));
    return Error();
  }
  if (u->Scheme != "file") return Error();
  const std::string dir = u->EscapedPath();
  logger->Info(fmt::format("Configured to serve {} data from a directory. Checking path '{}'.", section, dir));
  platform::FileStatus st;
  Error missing = platform::Status(dir, &st);
  if (!missing) return Error();
  if (!IsNotExist(missing)) return missing;
  logger->Warn(fmt::format("Assuming offline mode and creating path '{}' that did not exist. You may need to run the "
                           "offline downloader to use the {} feature.\n",
                           dir, section));
  return createDataDirectory(section, dir, kPrivateDirMode);
}

}  // namespace qv::config
