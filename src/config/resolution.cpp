#include "config/resolution.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/auth_validation.h"
#include "config/crontab.h"
#include "config/data_dirs.h"
#include "config/eviction_validation.h"
#include "config/loading.h"
#include "config/loggers.h"
#include "config/storage_classes.h"
#include "foundation/debug/runtime.h"
#include "foundation/locations/server_address.h"
#include "foundation/path/path.h"
#include "foundation/project/build_identity.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/version/dotted/version.h"
#include "platform/files.h"
#include "platform/network.h"

namespace qv::config {
namespace {

constexpr uint64_t kMB = 1024 * 1024;
constexpr int64_t kMinute = int64_t{60} * 1000 * 1000 * 1000;

std::mutex pre_hooks_mu;
std::vector<PreResolutionHook> pre_hooks;

Error FillFromMachine(Configuration& c) {
  if (c.Server.ServerName.empty()) c.Server.ServerName = project::DefaultServerName();
  if (c.Server.HostName.empty()) {
    Result<std::string> host = platform::HostName();
    if (!host) return host.error();
    c.Server.HostName = std::move(*host);
  }
  if (c.Server.PIDFileDir.empty()) c.Server.PIDFileDir = c.Server.SockFileDir;
  if (c.Graph.ConcurrentReads == 0) c.Graph.ConcurrentReads = std::max(1u, std::thread::hardware_concurrency());
  if (c.CRAN.ManifestThreshold.bytes == 0) c.CRAN.ManifestThreshold.bytes = 20 * kMB;
  if (c.Bioconductor.ManifestThreshold.bytes == 0) c.Bioconductor.ManifestThreshold.bytes = 20 * kMB;
  return Error();
}

void NormaliseBiocVersions(std::vector<std::string>& versions) {
  if (versions.empty()) return;
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const std::string& entry : versions) {
    for (const std::string& piece : text::Split(entry, ",")) {
      for (const std::string& word : text::Split(piece, " ")) {
        std::string w(text::TrimSpace(word));
        if (!w.empty() && seen.insert(w).second) kept.push_back(std::move(w));
      }
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const std::string& a, const std::string& b) { return BiocVersionBefore(a, b); });
  versions = std::move(kept);
}

Error CheckPins(const Configuration& c) {
  const std::pair<std::string_view, const DateString*> pins[] = {
      {"CRAN", &c.CRAN.ManifestPinned}, {"PyPI", &c.PyPI.ManifestPinned}, {"Bioconductor", &c.Bioconductor.ManifestPinned}};
  for (const auto& [name, pin] : pins) {
    if (pin->ToDate()) continue;
    return Errorf("invalid {0}.ManifestPinned setting {1}; {0}.ManifestPinned must be a valid date in YYYY-MM-DD format",
                  name, pin->String());
  }
  return Error();
}

void ApplyBuilderTemplate(Configuration& c) {
  const BuilderConfig& t = c.Default_Builder;
  for (auto& [name, b] : c.Builder) {
    if (b.KubeToken.empty()) b.KubeToken = t.KubeToken;
    if (b.MaxJobConc == 0) b.MaxJobConc = t.MaxJobConc;
    if (b.S3BucketRegion.empty()) b.S3BucketRegion = t.S3BucketRegion;
    if (b.KubeJobTimeout == 0) b.KubeJobTimeout = t.KubeJobTimeout;
    if (!b.S3BucketOwnerFullControl) b.S3BucketOwnerFullControl = t.S3BucketOwnerFullControl;
  }
}

Error CheckListeners(const Configuration& c) {
  if (Error err = c.CheckDomainSocketSettings()) return err;
  if (Error err = c.CheckHttpsSettings()) return err;
  return c.CheckHttpListenerSettings();
}

void WarnDeprecated(Configuration& c) {
  const auto logger = log::Default();
  const auto warn = [&](std::string_view setting) {
    logger->Warn(fmt::format("The `{}` setting has been deprecated and will be ignored", setting));
  };
  if (!c.CRAN.SyncMode.empty()) warn("CRAN.SyncMode");
  if (c.PyPI.DownloadConcurrency != -99999) warn("PyPI.DownloadConcurrency");
  if (!c.PyPI.SyncSchedule.empty()) warn("PyPI.SyncSchedule");
  if (!c.CRAN.SyncSchedule.empty()) warn("CRAN.SyncSchedule");
  if (!c.Bioconductor.SyncSchedule.empty()) warn("Bioconductor.SyncSchedule");
  if (c.Server.InMemoryPackageGraphSize.bytes != 0) warn("Server.InMemoryPackageGraphSize");
  if (c.Graph.EvictionInterval.ns > 0) warn("Graph.EvictionInterval");
  if (c.Authentication.WarningDelay.ns > 0) warn("Authentication.WarningDelay");
  c.checkDeprecatedLauncherSettings();
  if (!c.Debug.LogRegions.empty()) warn("Debug.Log");
  c.resolveBinariesSettings();
}

Error CheckSchedules(const Configuration& c) {
  const std::pair<std::string_view, const std::string*> schedules[] = {
      {"Server.UsageDataSchedule", &c.Server.UsageDataSchedule},
      {"Server.EvictionSweepSchedule", &c.Server.EvictionSweepSchedule},
      {"Server.PackagesEvictionSchedule", &c.Server.PackagesEvictionSchedule}};
  for (const auto& [name, value] : schedules) {
    if (value->empty() || !ValidateCrontab(*value)) continue;
    return Errorf("When non-blank, {} must use a valid crontab format.", name);
  }
  return Error();
}

Error CheckLandingPage(const std::string& page) {
  if (page.empty()) return Error();
  platform::FileStatus st;
  if (Error cause = platform::Status(page, &st)) {
    if (IsNotExist(cause)) return Error::New("Server.LandingPage points to a location that does not exist.");
    return WrapMessage(cause, "Error accessing the location indicated by Server.LandingPage: " + cause.Message());
  }
  if (st.folder()) return Error::New("Server.LandingPage must point to a file, not a directory.");
  return Error();
}

Error CheckGitAndAudit(Configuration& c) {
  if (c.Git.PollInterval.ns < 0) return Error::New("Git.PollInterval must greater than or equal to 0.");
  c.Git.OnTagDelete = text::ToLower(c.Git.OnTagDelete);
  if (c.Git.OnTagDelete != "keep" && c.Git.OnTagDelete != "delete")
    return Errorf("invalid value {} for Git.OnTagDelete; valid values are 'keep' and 'delete'", c.Git.OnTagDelete);
  if (c.StorageAudit.CacheTimeout.ns < kMinute)
    return Error::New("StorageAudit.CacheTimeout must be greater than one minute");
  return Error();
}

Error CheckBuilders(const Configuration& c) {
  if (c.Builder.count("")) {
    return Error::New(
        "Cannot parse unnamed builder configuration. For simple configurations use `[Builder \"default\"]`.");
  }
  for (const auto& [name, b] : c.Builder) {
    if (b.KubeEnabled && (b.MaxJobConc < 1 || b.MaxJobConc > 200))
      return Errorf("Builder[{}].MaxJobConc must be between 1 and 200.", name);
  }
  return Error();
}

Error ResolveDatabase(Configuration& c) {
  if (c.Database.Provider == kPostgresProvider) {
    PostgresConfig& pg = c.Postgres;
    if (pg.URL.empty())
      return Error::New("Must supply Postgres.URL property when selecting Postgres as your Database.Provider");
    bool filled_password = false;
    if (c.Server.UsageDataEnabled) {
      if (pg.UsageDataURL.empty()) {
        pg.UsageDataURL = pg.URL;
        log::Default()->Debug("`[Postgres].UsageDataURL` is not set, defaulting to `[Postgres].URL`");
      }
      if (!pg.UsageDataPassword.IsSet()) {
        pg.UsageDataPassword = pg.Password;
        pg.UsageDataPassword.Overwritten();
        filled_password = true;
        log::Default()->Debug("`[Postgres].UsageDataPassword` is not set, defaulting to `[Postgres].Password`");
      }
    }
    const int64_t max_open = c.PostgresPool.MaxOpenConnections;
    if (max_open != 0 && max_open < 10) {
      return Errorf(
          "Invalid PostgresPool.MaxOpenConnections setting {}. Must be either 0 or greater than or equal to 10",
          max_open);
    }
    if (!pg.AzureClientId.empty()) {
      if (!pg.AzureClientSecret.IsSet())
        return Error::New("Postgres.AzureClientSecret cannot be empty when Postgres.AzureClientId is set");
      if (pg.AzureTenantId.empty())
        return Error::New("Postgres.AzureTenantId cannot be empty when Postgres.AzureClientId is set");
      if (pg.Password.IsSet()) return Error::New("Postgres.Password must be empty when Postgres.AzureClientId is set");
      if (pg.UsageDataPassword.IsSet() && !filled_password)
        return Error::New("Postgres.UsageDataPassword must be empty when Postgres.AzureClientId is set");
    }
  }
  if (c.Database.Provider == "sqlite" && c.Sqlite.Name.empty())
    return Error::New("The SQLite database name must be defined.");
  c.Sqlite.SetDbPaths(path::Join(c.Sqlite.Dir, c.Sqlite.Name + ".db"),
                      path::Join(c.Sqlite.Dir, c.Sqlite.Name + "-metrics.db"));
  return Error();
}

// Each item of a comma-separated list of log outputs, the standard streams kept by name and
// files resolved; the items joined for the log line.
std::string ResolvedLogOutputs(const std::string& list) {
  std::vector<std::string> items;
  for (const std::string& raw : text::Split(list, ",")) {
    std::string item(text::TrimSpace(raw));
    items.push_back(item == "STDERR" || item == "STDOUT" ? item : resolveFile(item, false).path);
  }
  return text::Join(items, ", ");
}

void ResolveLogFiles(Configuration& c) {
  c.Database.QueryLogFile = resolveFile(c.Database.QueryLogFile, false).path;
  c.Database.MetricsQueryLogFile = resolveFile(c.Database.MetricsQueryLogFile, false).path;
  const auto logger = c.OwnLogger();
  if (!c.Server.AccessLog.empty()) {
    c.Server.AccessLog = resolveFile(c.Server.AccessLog, false).path;
    logger->Info(fmt::format("Using HTTP access log: {}", c.Server.AccessLog));
  }
  if (!c.Server.ServiceLog.empty()) {
    c.Server.ServiceLog = resolveFile(c.Server.ServiceLog, false).path;
    logger->Info(fmt::format("Using Service log: {}", c.Server.ServiceLog));
  }
  if (!c.Logging.SystemLog.empty())
    logger->Info(fmt::format("Using Server log(s): {}", ResolvedLogOutputs(c.Logging.SystemLog)));
  if (!c.AuditLog.AuditLog.empty())
    logger->Info(fmt::format("Using Audit log(s): {}", ResolvedLogOutputs(c.AuditLog.AuditLog)));
}

Result<version::manifest::ManifestVersion> LimitMinorVersion(std::string_view section, const std::string& text) {
  auto parsed = version::manifest::ParseNewManifestVersion(text);
  if (parsed.error) {
    return WrapMessage(parsed.error, fmt::format("Invalid {0}.LimitMinorVersion setting {1}. {0}.LimitMinorVersion must "
                                                 "be a valid version string.",
                                                 section, text));
  }
  return parsed.version;
}

Error ResolveServerAddress(Configuration& c) {
  std::string& address = c.Server.Address;
  if (address.empty()) address = "/";
  if (address.back() != '/') {
    address += "/";
    log::Default()->Info(
        fmt::format("Added trailing slash to the configured server address: {}", RedactedAddress(address)));
  }
  auto parsed = locations::NewServerAddress(address);
  if (!parsed) {
    return WrapMessage(parsed.error(), "Error: Unable to initialize the server address: " +
                                           RedactedMessage(parsed.error().Message(), address));
  }
  c.Server.SetServerAddress(std::move(*parsed));

  std::string& base = c.Swagger.BasePath;
  if (base.empty()) base = c.Server.ServerAddress().Path;
  constexpr std::string_view kApi = "/__api__";
  if (base.size() > 7 && base.size() >= kApi.size() && base.compare(base.size() - kApi.size(), kApi.size(), kApi) == 0)
    base.resize(base.size() - kApi.size());
  if (base.empty() || base[0] != '/') base = "/" + base;
  return Error();
}

FileResolver ResolveFileAdapter() {
  return [](const std::string& p, bool must_exist) -> Result<std::string> {
    ResolvedFile r = resolveFile(p, must_exist);
    if (r.error) return r.error;
    return r.path;
  };
}

Error CheckLimits(const Configuration& c) {
  const int64_t retries = c.PyPI.DownloadRetryLimit;
  if (retries < 1 || retries > 50)
    return Errorf("Invalid PyPI.DownloadRetryLimit setting {}. Must be between 1 and 50", retries);
  const uint64_t chunk = c.Cache.ChunkSize.bytes;
  if (chunk < 100 * 1024 || chunk > 100 * kMB)
    return Errorf("Invalid Cache.ChunkSize setting {}. Must be between 100KB and 100MB.", c.Cache.ChunkSize.String());
  return Error();
}

Error CheckDataLocations(Configuration& c) {
  const auto& cran = c.CRAN.ReloadableSettings();
  c.Distros.SetReloadable(cran);
  c.SystemRequirements.SetReloadable(cran);
  const std::string root = cran ? cran->GetServerRootURL() : std::string();
  if (auto u = c.Distros.GetManifestURL(); !u) {
    return WrapMessage(u.error(), "error getting distros manifest URL: " + RedactedMessage(u.error().Message(), root));
  }
  if (auto u = c.SystemRequirements.GetManifestURL(); !u) {
    return WrapMessage(u.error(),
                       "error getting system requirements manifest URL: " + RedactedMessage(u.error().Message(), root));
  }
  return Error();
}

// The blocks a reload updates, held by the hook: they share their records with the resolved
// configuration, so the hook outlives whichever record it was registered from.
struct ReloadTargets {
  CranConfig cran;
  BiocConfig bioc;
  PyPIConfig pypi;
  DatabaseConfig database;
  VulnsConfig vulns;
  BootstrapConfig bootstrap;
};

void RegisterReloadHook(const Configuration& c) {
  auto targets = std::make_shared<ReloadTargets>(
      ReloadTargets{c.CRAN, c.Bioconductor, c.PyPI, c.Database, c.Vulnerabilities, c.Bootstrap});
  AddReloadHook([targets](std::shared_ptr<Configuration> reloaded) {
    const auto current = [&] {
      std::shared_ptr<Configuration> now = GetConfig();
      return now ? now : reloaded;
    };
    targets->cran.updateReloadableConfig(*current());
    targets->bioc.updateReloadableConfig(*current());
    targets->pypi.updateReloadableConfig(*current());
    targets->database.updateReloadableConfig(*current());
    targets->vulns.updateReloadableConfig(*current());
    targets->bootstrap.updateReloadableConfig(*current());
  });
}

}  // namespace

bool BiocVersionBefore(std::string_view a, std::string_view b) {
  const auto parse = [](std::string_view s) {
    auto v = version::dotted::ParseNewVersion(s);
    return v ? *v : version::dotted::Version{};
  };
  return version::dotted::CompareVersions(parse(a), parse(b)) > 0;
}

Error ResolveWithStop(Configuration& c, shutdown::Stopper& stopper, bool serving) {
  debug::InitRuntime(c.Debug.TaskCount, c.Debug.Stacks, static_cast<int>(c.Debug.Mutex), stopper);
  if (Error err = FillFromMachine(c)) return err;
  NormaliseBiocVersions(c.Bioconductor.EnabledVersions);
  if (Error err = CheckPins(c)) return err;

  std::string provider = text::ToLower(text::TrimSpace(c.Database.Provider));
  c.Database.Provider = provider == "postgres" ? std::string(kPostgresProvider) : provider;

  auto format = ValidateAccessLogFormat(c.Server.AccessLogFormat.value);
  if (!format) return format.error();
  c.Server.AccessLogFormat.value = *format;

  if (Error err = c.Priority.Verify()) return err;
  if (Error err = StorageConfigurations(c).Validate()) return err;
  if (c.Server.PackageCacheSize < 1500) return Error::New("Server.PackageCacheSize must be at least 1500");
  const int64_t memory = c.Server.MemoryCacheSize.Bytes();
  if (memory >= 1 && memory < static_cast<int64_t>(100 * kMB))
    return Error::New("Server.MemoryCacheSize must be at least 100MB");
  ApplyBuilderTemplate(c);
  if (Error err = ValidateJanitorSettings(c)) return err;
  if (Error err = c.resolveDataHierarchy()) return err;
  if (c.Server.PackageRewriteBufferSize.bytes < 1024) c.Server.PackageRewriteBufferSize.bytes = 2048;
  const int64_t level = c.Server.PackageRewriteCompressionLevel;
  if (level < 1 || level > 9) return Error::New("Server.PackageRewriteCompressionLevel must be between 1 and 9");
  if (serving) {
    if (Error err = CheckListeners(c)) return err;
  }
  WarnDeprecated(c);
  if (Error err = CheckSchedules(c)) return err;
  if (Error err = CheckLandingPage(c.Server.LandingPage)) return err;
  if (Error err = CheckGitAndAudit(c)) return err;
  if (Error err = c.resolveStorageAlerts()) return err;
  if (Error err = CheckBuilders(c)) return err;
  if (Error err = ResolveDatabase(c)) return err;
  ResolveLogFiles(c);

  auto cran_limit = LimitMinorVersion("CRAN", c.CRAN.LimitMinorVersion);
  if (!cran_limit) return cran_limit.error();
  auto bioc_limit = LimitMinorVersion("Bioconductor", c.Bioconductor.LimitMinorVersion);
  if (!bioc_limit) return bioc_limit.error();

  if (Error err = ResolveServerAddress(c)) return err;
  const auto logger = c.OwnLogger();
  logger->Info(fmt::format("API Token authentication {}", c.Authentication.APITokenAuth ? "enabled" : "disabled"));
  logger->Info(fmt::format("Authentication default for new repos {}",
                           c.Authentication.NewReposAuthByDefault ? "enabled" : "disabled"));
  if (Error err = resolveAuthentication(c, ResolveFileAdapter())) return err;
  if (Error err = c.Bootstrap.ValidatePublicKey())
    return WrapMessage(err, "Invalid Bootstrap.PublicKey setting: " + err.Message());
  if (Error err = c.resolveManifestSettings(*cran_limit, *bioc_limit)) return err;
  if (Error err = CheckLimits(c)) return err;
  c.Database.SetReloadableSettings(std::make_shared<DatabaseReloadableSettings>(c.Database.SchemaModifiers()));
  FetchConfig* fetching[] = {&c.CRAN, &c.Bioconductor, &c.PyPI, &c.OpenVSX};
  for (FetchConfig* block : fetching) {
    if (Error err = c.ResolvePackageCaching(*block)) return err;
  }
  if (Error err = CheckDataLocations(c)) return err;
  c.warnOnInsecureSessions();
  c.warnOnSameSiteInsecure();
  RegisterReloadHook(c);
  return Error();
}

Error Resolve(Configuration& c) {
  shutdown::Stopper stopper = shutdown::NewStopper();
  return ResolveWithStop(c, stopper, true);
}

void AddPreResolutionHook(PreResolutionHook hook) {
  std::lock_guard lock(pre_hooks_mu);
  pre_hooks.push_back(std::move(hook));
}

Error InitConfig(bool require_file, bool cli_mode, std::shared_ptr<const log::Logger> logger, shutdown::Stopper& stopper,
                 bool serving, const sync::Context& ctx) {
  auto c = std::make_shared<Configuration>(NewDefaultConfiguration());
  c->SetLogger(std::move(logger));
  if (Error err = Load(*c, require_file, cli_mode, ctx)) return err;
  c->OwnLogger()->Info(fmt::format("Loaded server configuration from {}", c->SourceFile()));
  std::vector<PreResolutionHook> hooks;
  {
    std::lock_guard lock(pre_hooks_mu);
    hooks = pre_hooks;
  }
  for (const auto& hook : hooks) hook(*c);
  if (Error err = ResolveWithStop(*c, stopper, serving)) return err;
  SetConfig(std::move(c));
  return Error();
}

}  // namespace qv::config
