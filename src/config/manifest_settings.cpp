// The manifest settings of the mirrored sources as the server starts, whether each fetching source
// keeps the packages it fetched, and the warnings about deprecated source and launcher settings.
#include <tuple>

#include <fmt/format.h>

#include "config/configuration.h"
#include "config/key_table.h"
#include "foundation/log/logger.h"
#include "foundation/text/case.h"

namespace qv::config {
namespace {

void WarnDeprecatedManifestURL(std::string_view section, const std::string& value) {
  if (value == AppliedDefaultText(section, "ManifestURL")) return;
  log::Default()->Warn(fmt::format(
      "The {}.ManifestURL setting has been deprecated and will be removed in a future release, please use the new "
      "Manifest.URL setting",
      section));
}

// What a source section sets of its own manifest settings (each has only some of them). Its address is
// the one its existing record holds, else its setting (for OpenVSX: the one stored, else its setting).
template <class Section>
ManifestSettings SectionValues(const Section& section, const char* type) {
  ManifestSettings v;
  v.ManifestURL = section.GetManifestURL();
  if constexpr (requires { section.SchemaVersion; }) v.SchemaVersion = section.SchemaVersion;
  if constexpr (requires { section.ForceMajorVersion; }) v.ForceMajorVersion = section.ForceMajorVersion;
  if constexpr (requires { section.FutureMigrator; }) v.FutureMigrator = section.FutureMigrator;
  if constexpr (requires { section.ManifestPinned; }) v.Pin = section.ManifestPinned;
  v.ManifestType = type;
  return v;
}

Error Install(Configuration& c, ReloadableBlock& block, ManifestSettings values) {
  const std::string type = values.ManifestType;
  auto record = std::make_shared<ReloadableSettings>(std::move(values));
  block.SetReloadableSettings(record);
  return record->ValidateAndParseManifestURL(c, type, block);
}

constexpr const char* kRetentionWords = "valid values are 'auto', 'yes', or 'no'";

}  // namespace

Error Configuration::resolveManifestSettings(const version::manifest::ManifestVersion& cran_limit,
                                             const version::manifest::ManifestVersion& bioc_limit) {
  const auto password = [&] { return Manifest.Password.TryDecrypt(KeySource().Value()); };

  if (Manifest.AllowRedirect) {
    CRAN.AllowRedirect = true;
    Bioconductor.AllowRedirect = true;
    PyPI.AllowRedirect = true;
    OpenVSX.AllowRedirect = true;
  }

  struct Source {
    ReloadableBlock& block;
    ManifestSettings values;
    const char* section;  // whose own ManifestURL setting is deprecated; null when it is not
    bool credentials;     // whether it signs in with Manifest.User and Manifest.Password
    const version::manifest::ManifestVersion* limit;
  };
  Source sources[] = {
      {CRAN, SectionValues(CRAN, "CRAN"), "CRAN", true, &cran_limit},
      {Vulnerabilities, SectionValues(Vulnerabilities, "Vulns"), nullptr, false, nullptr},
      {Bioconductor, SectionValues(Bioconductor, "Bioconductor"), "Bioconductor", true, &bioc_limit},
      {PyPI, SectionValues(PyPI, "PyPI"), "PyPI", true, nullptr},
      {OpenVSX, SectionValues(OpenVSX, "OpenVSX"), "OpenVSX", false, nullptr},
  };
  for (Source& s : sources) {
    if (s.section) WarnDeprecatedManifestURL(s.section, s.block.getInternalManifestURL());
    s.values.URL = Manifest.URL;
    if (s.credentials) {
      s.values.User = Manifest.User;
      s.values.Password = password();
    }
    if (s.limit) s.values.LimitMinorVersion = *s.limit;
    if (Error err = Install(*this, s.block, std::move(s.values))) return err;
  }
  return Error();
}

Error Configuration::ResolvePackageCaching(FetchConfig& block) {
  const std::string r = text::ToLower(block.GetPackageRetention());
  const PackageCaching own = PackageCachingWord(r);
  if (own == PackageCaching::kUnknown)
    return Errorf("invalid value for {}.RetainFetchedPackages. {}", block.GetSection(), kRetentionWords);
  bool keep = own == PackageCaching::kRetain;
  if (r == "auto") {
    if (Server.RetainFetchedPackages == "auto") {
      keep = resolvePackageCachingValue(block);
      OwnLogger()->Debug(fmt::format("Fetched package retention is {} for {}", keep ? "on" : "off", block.GetSection()));
    } else {
      // The server-level text is compared as written: "Yes" is not a retention word.
      const PackageCaching server = PackageCachingWord(Server.RetainFetchedPackages);
      if (server == PackageCaching::kUnknown)
        return Errorf("invalid value for Server.RetainFetchedPackages. {}", kRetentionWords);
      keep = server == PackageCaching::kRetain;
    }
  }
  block.SetPackageRetention(keep);
  return Error();
}

bool Configuration::resolvePackageCachingValue(const FetchConfig& block) const {
  const std::string address = block.GetManifestURL();
  if (address.size() >= 7 && address.rfind("file://", 0) == 0) return false;
  if (address == block.GetDefaultManifestURL()) return true;
  log::Default()->Info(fmt::format(
      "Configured with a non-default Manifest.URL. Consider changing the {}.RetainFetchedPackages setting to suit "
      "your environment",
      block.GetSection()));
  return true;
}

void Configuration::resolveBinariesSettings() {
  if (CRAN.Binaries.empty()) return;
  log::Default()->Warn(
      "The `CRAN.Binaries` setting has been deprecated. Please use the `Binaries.Distributions` value instead.");
  if (Binaries.Distributions == "all") Binaries.Distributions = CRAN.Binaries;
}

void Configuration::checkDeprecatedLauncherSettings() const {
  const Configuration defaults = NewDefaultConfiguration();
  const auto fields = [](const LauncherConfig& l) {
    return std::tie(l.Disabled, l.Address, l.Port, l.ServerUser, l.AdminGroup, l.DebugLogging, l.DisableSSL, l.Key,
                    l.Certificate, l.CACert, l.CustomBin, l.RequestTimeoutSeconds, l.TransportTimeoutMinutes,
                    l.HeartbeatIntervalSeconds);
  };
  if (fields(Launcher) == fields(defaults.Launcher)) return;
  log::Default()->Warn(
      "The `[Launcher]` configuration section has been deprecated. Please remove the `[Launcher]` section from your "
      "Vantor configuration file.");
}

}  // namespace qv::config
