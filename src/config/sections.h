// The records of the configuration file's sections: one record per section (or per subsection of a
// map section), its public members the keys, its private members what resolution works out later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/byte_size.h"
#include "config/date_string.h"
#include "config/duration.h"
#include "config/encrypted_string.h"
#include "config/enumeration.h"
#include "config/feature_flags.h"
#include "config/priority.h"
#include "config/reloadable_settings.h"
#include "foundation/storage/threshold.h"
#include "foundation/errors.h"
#include "foundation/locations/server_address.h"
#include "foundation/text/duration.h"

namespace qv::config {

struct Configuration;

// The identity provider settings that [OpenIDConnect] and each [IdentityFederation "name"] share.
struct BaseOpenIDConnectConfig {
  std::string Issuer;
  bool Logging{};
  std::vector<std::string> Scope;
  std::vector<std::string> CustomScopes;
  bool NoAutoGroupsScope{};
  std::string GroupsClaim;
  std::string GroupsSeparator;
  std::string RoleClaim;
  std::string RolesSeparator;
  std::string UniqueIdClaim;
  std::string UsernameClaim;
  config::Duration TokenLifetime;
  bool UseUserInfo{};

  bool operator==(const BaseOpenIDConnectConfig&) const = default;
};

// [Server]: the server's folders, addresses, time-outs and its other general settings.
struct ServerConfig {
  std::string DataDir;
  std::string DocsDir;
  std::string TempDir;
  config::Duration CacheTimeout;
  std::string LauncherDir;
  std::string RVersion;
  std::string PythonVersion;
  std::string Address;
  std::string ServerName;
  config::Duration ReadTimeout;
  std::vector<std::string> CustomHeaders;
  std::string CacheControl;
  bool HideVersion{};
  std::string LandingPage;
  std::string CustomHomeTitle;
  std::string GATrackingId;
  bool ContentTypeSniffing{};
  std::string AccessLog;
  config::AccessLogFormat AccessLogFormat;
  std::string ServiceLog;
  std::string FrameOptionsUI;
  std::string HostName;
  bool EnableShutdown{};
  std::string SockFileDir;
  std::string PIDFileDir;
  bool UsageDataEnabled{};
  int64_t UsageDataRetention{};
  std::string UsageDataSchedule;
  bool DisableRDSCompression{};
  std::string EncryptionKeyPath;
  bool UseFIPSEncryption{};
  bool DisplayASH{};
  std::string RetainFetchedPackages;
  int64_t PackageCacheSize{};
  config::Duration PackageCacheLife;
  config::MemoryCacheSizeSetting MemoryCacheSize;
  config::Duration MemoryCacheLife;
  config::ByteSize InMemoryPackageGraphSize;
  config::Duration MacroSweepAge;
  bool EvictionEnabled{};
  std::string EvictedStorageClasses;
  config::Duration EvictionInterval;
  std::string EvictionSweepSchedule;
  std::string PackagesEvictionSchedule;
  config::ByteSize ChunkLimit;
  config::ByteSize ChunkSize;
  int64_t PackageRewriteCompressionLevel{};
  config::ByteSize PackageRewriteBufferSize;
  config::SameSiteOptions SameSite;
  config::Duration PKCEJanitorInterval;
  bool LegacyCalendarTransactionURL{};
  std::string DocsRedirect;
  bool ProductCheck{};
  config::Duration ProductCheckFrequency;

  // Administrative socket and process-id file: the directory cleaned lexically, then the file name.
  std::string GetSockFilePath() const;
  std::string GetPIDFilePath() const;
  // DataDir joined with "dravik-mode": the file that records the service mode.
  std::string ServiceModePath() const;
  const std::string& StagingDir() const { return staging_dir_; }
  void SetStagingDir(std::string dir) { staging_dir_ = std::move(dir); }
  // Fixed at 30 seconds; not a key.
  Duration MacroSweepInterval() const { return Duration{30 * text::kSecond}; }
  void SetServerAddress(locations::ServerAddress address) { server_address_ = std::move(address); }
  const locations::ServerAddress& ServerAddress() const { return server_address_; }

 private:
  std::string staging_dir_;
  locations::ServerAddress server_address_;
};

// [Authentication]: API token and device authentication, and the lifetimes of sessions.
struct AuthConfig {
  bool APITokenAuth{};
  std::string DeviceAuthType;
  bool NewReposAuthByDefault{};
  config::Duration Lifetime;
  config::Duration Inactivity;
  config::Duration WarningDelay;
  config::Duration CookieSweepDuration;
  bool RequireAuthForUI{};
};

struct OpenIDConnectConfig : BaseOpenIDConnectConfig {
  std::string ClientId;
  config::EncryptedString ClientSecret;
  std::string ClientSecretFile;
  bool RequireLogin{};
  config::Duration MaxAuthenticationAge;
  bool DisablePKCE{};
  bool EnableDevicePKCE{};
};

struct IdentityFederationConfig : BaseOpenIDConnectConfig {
  std::string Audience;
  std::string Subject;
  std::string AuthorizedParty;

  // A subsection without settings equals the default record.
  bool operator==(const IdentityFederationConfig&) const = default;
};

struct ApiConfig {
  int64_t MaxApiResults{};
  int64_t DefaultApiResultsLimit{};
};

struct HttpConfig {
  std::string Listen;
  bool NoWarning{};
  bool ForceSecure{};
};

struct HttpsConfig {
  std::string Listen;
  std::string Key;
  std::string Certificate;
  bool Permanent{};
  config::TLSVersion MinimumTLS;
  config::TLSVersion MaximumTLS;
};

struct HttpRedirectConfig {
  std::string Listen;
  std::string Target;
};

struct MetricsConfig {
  bool Enabled{};
  std::string Listen;
  config::Duration ReadTimeout;
  config::Duration WriteTimeout;
};

struct GroupToScopeMapping {
  std::string Group;
  std::vector<std::string> Provider;
  std::vector<std::string> Scope;
};

struct RoleToScopeMapping {
  std::string Role;
  std::vector<std::string> Provider;
  std::vector<std::string> Scope;
};

struct SwaggerConfig {
  bool Enabled{};
  std::string Host;
  std::string BasePath;
  bool HTTP{};
  bool HTTPS{};
  std::string Description;
  std::string Version;
};

// [Bootstrap]: whether bootstrap is on, and the public key that verifies its requests.
struct BootstrapConfig {
  bool Enabled{};
  std::string PublicKey;

  // Decodes PublicKey into the shared state when Enabled is set; bootstrap is off after a failure.
  Error ValidatePublicKey();
  // The key and true when bootstrap is on with a key, else none and false.
  std::pair<std::optional<bootstrap::RsaPublicKey>, bool> GetPublicKey() const;
  void updateReloadableConfig(Configuration& c);
  // Made with the default configuration and shared by its copies.
  void SetState(std::shared_ptr<BootstrapState> state) { state_ = std::move(state); }

 private:
  std::shared_ptr<BootstrapState> state_;
};

struct BinariesConfig {
  std::string Distributions;
};

struct ManifestConfig {
  std::string URL;
  std::string User;
  config::EncryptedString Password;
  config::Duration AutoSyncInterval;
  bool AllowRedirect{};
};

// Whether a mirrored source keeps the packages it fetched, as resolution decided from the
// section's RetainFetchedPackages.
struct PackageRetention : FetchConfig {
  void SetPackageRetention(bool keep) final { cache_packages_ = keep; }
  bool CachePackages() const { return cache_packages_; }

 private:
  bool cache_packages_ = false;
};

// A source section's manifest settings record, which resolution builds; the section's copies
// share it, so a reload that updates it reaches the configuration that was resolved.
class ReloadableBlock : public ConfigBlock {
 public:
  // Null until resolution built it.
  const std::shared_ptr<config::ReloadableSettings>& ReloadableSettings() const { return reloadable_; }
  void SetReloadableSettings(std::shared_ptr<config::ReloadableSettings> r) { reloadable_ = std::move(r); }
  std::string GetServerRootURL() const override { return reloadable_ ? reloadable_->GetServerRootURL() : ""; }

 protected:
  // The record's manifest address, or the section's setting without a record.
  std::string RecordManifestURLOr(const std::string& setting) const {
    return reloadable_ ? reloadable_->GetManifestURL() : setting;
  }

 private:
  std::shared_ptr<config::ReloadableSettings> reloadable_;
};

// [CRAN]: where the CRAN manifests come from, how they are synced and which versions are pinned.
struct CranConfig : PackageRetention, ReloadableBlock {
  std::string SchemaVersion;
  config::ByteSize ManifestThreshold;
  config::DateString ManifestPinned;
  int64_t ForceMajorVersion{};
  std::string LimitMinorVersion;
  bool AllowRedirect{};
  std::string RetainFetchedPackages;
  int64_t DownloadRetryLimit{};
  std::string ManifestURL;
  std::string BindexURL;
  std::string SyncSchedule;
  std::string SyncMode;
  config::Duration CRANTimeout;
  config::Duration FetchTimeout;
  config::Duration DelaySyncDuration;
  bool FutureMigrator{};
  int64_t RSFBufferSize{};
  int64_t RSFMaxOpenFiles{};
  bool RSFDumpStats{};
  bool ForceOfflinePkgNameResolve{};
  std::string Binaries;

  std::string GetSection() const override { return "CRAN"; }
  std::string GetManifestURL() const override { return RecordManifestURLOr(ManifestURL); }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetStorageType(const Configuration& c) const override;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  // Takes the new values from c into the shared record, logging each change.
  void updateReloadableConfig(const Configuration& c);
};

// [Vulnerabilities]: whether vulnerability data is fetched, and from where.
struct VulnsConfig : ReloadableBlock {
  bool Enabled{};
  std::string SchemaVersion;
  int64_t ForceMajorVersion{};
  std::string ManifestURL;
  config::Duration FetchTimeout;

  std::string GetManifestURL() const override { return RecordManifestURLOr(ManifestURL); }
  std::string getInternalManifestURL() const override { return ManifestURL; }
  // Takes the new values from c into the shared record, logging each change.
  void updateReloadableConfig(const Configuration& c);
};

// [Distros]: the distributions data, its version, fetching and refreshing.
struct DistrosConfig {
  std::string Version;
  config::Duration FetchTimeout;
  int64_t Retries{};
  bool AutoUpdate{};
  config::Duration RefreshInterval;

  // The CRAN record, which the distributions and system requirements data follow.
  void SetReloadable(std::shared_ptr<config::ReloadableSettings> r) { reloadable_ = std::move(r); }
  const std::shared_ptr<config::ReloadableSettings>& Reloadable() const { return reloadable_; }
  // The distributions manifest below the CRAN root address, for Version.
  Result<std::string> GetManifestURL() const;

 private:
  std::shared_ptr<config::ReloadableSettings> reloadable_;
};

// [SystemRequirements]: whether the system requirements data is synced, and its schema version.
struct SystemReqsConfig {
  bool SyncSystemReqs{};
  std::string SystemReqsSchemaVersion;

  // The CRAN record, which the distributions and system requirements data follow.
  void SetReloadable(std::shared_ptr<config::ReloadableSettings> r) { reloadable_ = std::move(r); }
  const std::shared_ptr<config::ReloadableSettings>& Reloadable() const { return reloadable_; }
  // The system requirements data below the CRAN root address, for SystemReqsSchemaVersion.
  Result<std::string> GetManifestURL() const;

 private:
  std::shared_ptr<config::ReloadableSettings> reloadable_;
};

// [Bioconductor]: where the Bioconductor manifests and package sets come from, and how they are synced.
struct BiocConfig : PackageRetention, ReloadableBlock {
  std::string RSFManifestURL;
  int64_t RSFBufferSize{};
  int64_t RSFMaxOpenFiles{};
  std::string SchemaVersion;
  config::ByteSize ManifestThreshold;
  config::DateString ManifestPinned;
  int64_t ForceMajorVersion{};
  std::string LimitMinorVersion;
  bool AllowRedirect{};
  std::string RetainFetchedPackages;
  std::string ManifestURL;
  std::string SyncSchedule;
  std::vector<std::string> EnabledVersions;
  config::Duration Timeout;
  config::Duration FetchTimeout;
  config::Duration DelaySyncDuration;
  bool FutureMigrator{};

  std::string GetSection() const override { return "Bioconductor"; }
  std::string GetManifestURL() const override { return RecordManifestURLOr(ManifestURL); }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetStorageType(const Configuration& c) const override;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  // Takes the new values from c into the shared record, logging each change.
  void updateReloadableConfig(const Configuration& c);
};

// [PyPI]: where the PyPI manifests come from, and how packages are synced and downloaded.
struct PyPIConfig : PackageRetention, ReloadableBlock {
  std::string SchemaVersion;
  int64_t ForceMajorVersion{};
  int64_t CuratedProcessingLimit{};
  config::DateString ManifestPinned;
  std::string ManifestURL;
  bool AllowRedirect{};
  config::Duration Timeout;
  std::string RetainFetchedPackages;
  std::string SyncSchedule;
  int64_t DownloadConcurrency{};
  int64_t DownloadRetryLimit{};
  config::Duration FetchTimeout;
  config::Duration DelaySyncDuration;
  int64_t RSFBufferSize{};
  int64_t RSFMaxOpenFiles{};

  std::string GetSection() const override { return "PyPI"; }
  std::string GetManifestURL() const override { return RecordManifestURLOr(ManifestURL); }
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetStorageType(const Configuration& c) const override;
  std::string getInternalManifestURL() const override { return ManifestURL; }
  // Takes the new values from c into the shared record, logging each change.
  void updateReloadableConfig(const Configuration& c);
};

// [OpenVSX]: where the extension manifests come from, and how they are synced.
struct OpenVSXConfig : PackageRetention, ReloadableBlock {
  std::string ManifestURL;
  config::Duration Timeout;
  config::Duration DelaySyncDuration;
  bool AllowRedirect{};
  std::string RetainFetchedPackages;

  std::string GetSection() const override { return "OpenVSX"; }
  // The record's ManifestURL as stored when it has one, else the section's setting.
  std::string GetManifestURL() const override;
  std::string GetDefaultManifestURL() const override;
  std::string GetPackageRetention() const override { return RetainFetchedPackages; }
  std::string GetStorageType(const Configuration& c) const override;
  std::string getInternalManifestURL() const override { return ManifestURL; }
};

// [Git]: how git builders poll, match tags and build.
struct GitConfig {
  std::string BuilderDir;
  config::Duration PollInterval;
  std::string TagMatching;
  int64_t BuildConcurrency{};
  int64_t BuildRetries{};
  bool AllowFileURLs{};
  std::string OnTagDelete;
  bool ForceDescriptionVersion{};
  bool AllowTagVersionMismatch{};
  bool AttemptVignettes{};
  std::string PythonBuildArgs;
  bool AllowUnsandboxedGitBuilds{};
  std::string PyPIRepoURL;
  std::string GitHubAPIURL;

  // BuilderDir becomes dir, which joins the used builder directories and is created (mode 0700).
  Error SetBuilderDir(Configuration& config, std::string dir);
  // The builder directories in use, oldest first; the list only grows.
  const std::vector<std::string>& GetUsedBuilderDirs() const { return used_builder_dirs_; }
  void AddUsedBuilderDir(std::string dir) { used_builder_dirs_.push_back(std::move(dir)); }

 private:
  std::vector<std::string> used_builder_dirs_;
};

// [Database]: the database provider and its connection limits and query logs.
struct DatabaseConfig {
  std::string Provider;
  int64_t MaxIdleConnections{};
  int64_t MaxOpenConnections{};
  config::Duration ConnectionMaxLifetime;
  config::Duration ConnectionTimeout;
  std::string QueryLogFile;
  std::string MetricsQueryLogFile;
  bool IgnoreSchemaDowngrade{};
  int64_t DebugLocksStore{};

  // The schema-modifier flag that resolution hands to the database's reloadable settings.
  bool SchemaModifiers() const { return schema_modifiers_; }
  void SetSchemaModifiers(bool on) { schema_modifiers_ = on; }

  const std::string& GetProvider() const { return Provider; }
  // The reloadable flag; false before resolution made the record.
  bool EnableSchemaModifiers() const { return reloadable_ && reloadable_->EnableSchemaModifiers.load(); }
  void SetReloadableSettings(std::shared_ptr<DatabaseReloadableSettings> r) { reloadable_ = std::move(r); }
  void updateReloadableConfig(const Configuration& c);

 private:
  bool schema_modifiers_ = true;
  std::shared_ptr<DatabaseReloadableSettings> reloadable_;
};

// [Sqlite]: where the SQLite files are and how they are opened; resolution works out their paths.
struct SqliteConfig {
  std::string Dir;
  std::string Name;
  int64_t BusyTimeout{};
  bool WriteAheadLogging{};
  bool NoNFSCheck{};

  // The database files that resolution works out.
  const std::string& DbPath() const { return db_path_; }
  const std::string& MetricsDbPath() const { return metrics_db_path_; }
  void SetDbPaths(std::string main, std::string metrics) {
    db_path_ = std::move(main);
    metrics_db_path_ = std::move(metrics);
  }

 private:
  std::string db_path_;
  std::string metrics_db_path_;
};

// [Postgres]: the PostgreSQL connection URLs, their passwords and the Azure AD credentials.
struct PostgresConfig {
  std::string URL;
  std::string UsageDataURL;
  config::EncryptedString Password;
  config::EncryptedString UsageDataPassword;
  bool OfflineOnUpgrade{};
  int64_t ConnectionRetries{};
  std::string AzureClientId;
  config::EncryptedString AzureClientSecret;
  std::string AzureTenantId;
};

struct PostgresPoolConfig {
  int64_t MaxOpenConnections{};
  config::Duration BusyTimeout;
};

struct ProxyConfig {
  std::string URL;
  std::string User;
  config::EncryptedString Password;
};

// [Storage]: the destination of each storage class.
struct StorageConfig {
  std::string Default;
  std::string Cache;
  std::string Packages;
  std::string CRAN;
  std::string Bioconductor;
  std::string PyPI;
  std::string VSX;
  std::string Binaries;
  std::string Metrics;
  std::string Launcher;
  std::string Persistent;
};

struct StorageAuditConfig {
  config::Duration CacheTimeout;
  bool Enabled{};
};

// [StorageAlerts "class"]: when a class's usage is reported, and how the UI shows it.
struct StorageAlertConfig {
  std::string Threshold;
  std::string UIMessageType;

  // Threshold parsed by resolution.
  const storage::Threshold& ParsedThreshold() const { return threshold_; }
  void SetParsedThreshold(storage::Threshold t) { threshold_ = t; }

 private:
  storage::Threshold threshold_;
};

struct StorageConfigFile {
  std::string Location;
};

// [S3Storage "class"]: a storage class's bucket; unset switches take the unnamed section's values.
struct StorageConfigS3 {
  std::string Bucket;
  std::string Prefix;
  std::string Profile;
  std::string Region;
  std::string KMSKeyID;
  std::string Endpoint;
  std::optional<bool> SkipValidation;
  std::optional<bool> DisableSSL;
  std::optional<bool> S3ForcePathStyle;
  std::optional<bool> EnableSharedConfig;

  bool SharedConfigEnabled() const { return EnableSharedConfig.value_or(false); }
};

struct EvictionPolicy {
  config::Duration MaxAge;
  std::vector<std::string> Exceptions;
};

struct LoggingConfig {
  std::string SystemLog;
  std::string SystemLogLevel;
  std::string SystemLogFormat;
};

struct AuditLogConfig {
  bool Enabled{};
  std::string AuditLog;
  std::string AuditLogFormat;
};

struct GraphConfig {
  int64_t ConcurrentReads{};
  config::Duration EvictionInterval;
};

struct RepoConfig {
  std::string CRAN;
  std::string PyPI;
  std::string Bioconductor;
  std::string OpenVSX;
};

struct ClusterConfig {
  config::Duration FollowerTimeout;
  config::Duration Ping;
  config::Duration Sweep;
  config::Duration MaxPingAge;
};

struct MigrationConfig {
  bool EnableMixedClassMigration{};
};

// [Default_Builder] and [Builder "name"]: package builds and where their results go.
struct BuilderConfig {
  bool EnablePackageBuilds{};
  std::string DefaultOutputDir;
  std::string S3BucketPackagesURL;
  std::string S3BucketPackagesDir;
  std::string S3BucketBinariesURL;
  std::string S3BucketBinaries;
  std::string S3BucketBinariesDir;
  std::string S3BucketRegion;
  std::optional<bool> S3BucketOwnerFullControl;
  std::string KubeServer;
  std::string KubeClusterName;
  std::string KubeToken;
  std::string KubeImageDefault;
  std::string KubeImages;
  std::string KubeCluster;
  double KubeDefaultRequestCPU{};
  double KubeDefaultCPU{};
  double KubeDefaultRequestMem{};
  double KubeDefaultMem{};
  int64_t KubeJobExpiry{};
  std::string KubeOS;
  bool KubePodCleanup{};
  bool KubeEnabled{};
  int64_t KubeJobTimeout{};
  int64_t MaxJobConc{};
};

struct CacheConfig {
  config::ByteSize ChunkSize;
};

struct UsageDataConfig {
  int64_t FlushInterval{};
};

struct AIConfig {
  bool MCPEnabled{};
};

struct TracingConfig {
  bool Enabled{};
  bool LogSpans{};
  std::string Type;
  double Param{};
};

// [Debug]: internal switches for diagnosing the server.
struct DebugConfig {
  std::string DetectLeaks;
  std::string LogRegions;
  bool LogHeaders{};
  bool TaskCount{};
  bool Stacks{};
  bool UiNoCache{};
  std::string Listen;
  int64_t Mutex{};
  config::Duration ReadTimeout;
  config::Duration WriteTimeout;
  bool EnforceXSRF{};
  config::Duration TaskDumpInterval;
  bool FatalUnexpectedRecursion{};
};

struct SupportWindowConfig {
  bool DisableExpiryBanner{};
  int64_t ExpiryDaysReminder{};
};

// [Launcher]: the launcher the server works with (internal keys), and how the server reaches it.
struct LauncherConfig {
  bool Disabled{};
  std::string Address;
  uint32_t Port{};
  std::string ServerUser;
  std::string AdminGroup;
  bool DebugLogging{};
  bool DisableSSL{};
  std::string Key;
  std::string Certificate;
  std::string CACert;
  std::string CustomBin;
  int64_t RequestTimeoutSeconds{};
  int64_t TransportTimeoutMinutes{};
  int64_t HeartbeatIntervalSeconds{};

  void AutoConfig(bool on) { auto_config_ = on; }
  bool IsAutoConfig() const { return auto_config_; }
  bool Privileged() const { return privileged_; }

 private:
  bool auto_config_ = false;
  bool privileged_ = false;
};

struct FeatureFlagsConfig {
  config::FeatureFlags Enabled;
};
using GroupToScopeMappingMap = std::map<std::string, GroupToScopeMapping>;
using RoleToScopeMappingMap = std::map<std::string, RoleToScopeMapping>;

}  // namespace qv::config
