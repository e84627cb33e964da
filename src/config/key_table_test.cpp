// Every key of the table against the keys, types and defaults as the documentation lists them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/key_table.h"
#include "foundation/project/build_identity.h"
#include "foundation/testing/env.h"
#include "foundation/text/duration.h"

namespace qv::config {
namespace {

struct Expected {
  const char* section;
  const char* key;
  KeyType type;
  // The built-in default in the type's text form; "@template" for "as the template"; placeholders
  // {base} (the manifest service), {github} (the GitHub API), {tmpdir}, {kube} and {version}.
  const char* applied;
  const char* documented;  // nullptr: the same as the built-in default
  uint8_t flags = 0;       // kInternal and kReload as documented
};

// clang-format off
const Expected kExpected[] = {

    // Server
    {"Server", "DataDir", KeyType::kText, "/var/lib/dravik", nullptr},
    {"Server", "DocsDir", KeyType::kText, "", "docs", kInternal},
    {"Server", "TempDir", KeyType::kText, "{tmpdir}", "/tmp"},
    {"Server", "CacheTimeout", KeyType::kDuration, "65s", nullptr},
    {"Server", "LauncherDir", KeyType::kText, "", "{Server.DataDir}/launcher_internal/[hostname]", kInternal},
    {"Server", "RVersion", KeyType::kText, "", nullptr},
    {"Server", "PythonVersion", KeyType::kText, "", nullptr},
    {"Server", "Address", KeyType::kText, "", nullptr},
    {"Server", "ServerName", KeyType::kText, "", nullptr},
    {"Server", "ReadTimeout", KeyType::kDuration, "1m", nullptr},
    {"Server", "CustomHeader", KeyType::kTextList, "", nullptr},
    {"Server", "HTTPCacheControl", KeyType::kText, "max-age=3600", nullptr},
    {"Server", "HideVersion", KeyType::kBool, "false", nullptr, kReload},
    {"Server", "LandingPage", KeyType::kText, "", nullptr, kInternal},
    {"Server", "CustomHomeTitle", KeyType::kText, "", nullptr},
    {"Server", "GATrackingId", KeyType::kText, "", nullptr, kInternal},
    {"Server", "ContentTypeSniffing", KeyType::kBool, "false", nullptr},
    {"Server", "AccessLog", KeyType::kText, "/var/log/norvale/dravik/dravik.access.log", nullptr},
    {"Server", "AccessLogFormat", KeyType::kAccessLogFormat, "combined", nullptr},
    {"Server", "ServiceLog", KeyType::kText, "", nullptr},
    {"Server", "FrameOptionsUI", KeyType::kText, "DENY", nullptr},
    {"Server", "HostName", KeyType::kText, "", nullptr, kInternal},
    {"Server", "EnableShutdown", KeyType::kBool, "false", nullptr, kInternal},
    {"Server", "SockFileDir", KeyType::kText, "/var/run/dravik", nullptr},
    {"Server", "PIDFileDir", KeyType::kText, "", "{Server.SockFileDir}", kInternal},
    {"Server", "UsageDataEnabled", KeyType::kBool, "true", nullptr},
    {"Server", "UsageDataRetention", KeyType::kInt, "365", nullptr},
    {"Server", "UsageDataSchedule", KeyType::kText, "0 0 * * *", nullptr, kReload},
    {"Server", "DisableRDSCompression", KeyType::kBool, "false", nullptr, kInternal},
    {"Server", "EncryptionKeyPath", KeyType::kText, "", "{Server.DataDir}/dravik.key"},
    {"Server", "UseFIPSEncryption", KeyType::kBool, "false", nullptr},
    {"Server", "DisplayASH", KeyType::kBool, "false", nullptr, kInternal},
    {"Server", "RetainFetchedPackages", KeyType::kText, "auto", nullptr},
    {"Server", "PackageCacheSize", KeyType::kInt, "16384", nullptr},
    {"Server", "PackageCacheLife", KeyType::kDuration, "5m", nullptr},
    {"Server", "MemoryCacheSize", KeyType::kMemoryCacheSize, "100MB", nullptr},
    {"Server", "MemoryCacheLife", KeyType::kDuration, "0", nullptr},
    {"Server", "InMemoryPackageGraphSize", KeyType::kByteSize, "0", "1024MB", kInternal},
    {"Server", "MacroSweepAge", KeyType::kDuration, "1m", nullptr, kInternal},
    {"Server", "EvictionEnabled", KeyType::kBool, "true", nullptr},
    {"Server", "EvictedStorageClasses", KeyType::kText, "binaries,bioconductor,cache,cran,pypi,vsx", "binaries,bioconductor,cache,cran,pypi"},
    {"Server", "EvictionInterval", KeyType::kDuration, "1h", nullptr},
    {"Server", "EvictionSweepSchedule", KeyType::kText, "0 0 * * *", nullptr},
    {"Server", "PackagesEvictionSchedule", KeyType::kText, "30 0 * * *", nullptr},
    {"Server", "ChunkLimit", KeyType::kByteSize, "10MB", nullptr},
    {"Server", "ChunkSize", KeyType::kByteSize, "1MB", nullptr},
    {"Server", "PackageRewriteCompressionLevel", KeyType::kInt, "6", nullptr},
    {"Server", "PackageRewriteBufferSize", KeyType::kByteSize, "32KB", nullptr},
    {"Server", "SameSite", KeyType::kSameSite, "Lax", nullptr},
    {"Server", "PKCEJanitorInterval", KeyType::kDuration, "30m", nullptr, kInternal},
    {"Server", "LegacyCalendarTransactionURL", KeyType::kBool, "false", nullptr},
    {"Server", "DocsRedirect", KeyType::kText, "", nullptr, kInternal},
    {"Server", "ProductCheck", KeyType::kBool, "true", nullptr},
    {"Server", "ProductCheckFrequency", KeyType::kDuration, "24h", nullptr},

    // Authentication
    {"Authentication", "APITokenAuth", KeyType::kBool, "true", nullptr},
    {"Authentication", "DeviceAuthType", KeyType::kText, "auto", nullptr},
    {"Authentication", "NewReposAuthByDefault", KeyType::kBool, "false", nullptr},
    {"Authentication", "Lifetime", KeyType::kDuration, "72h", nullptr},
    {"Authentication", "Inactivity", KeyType::kDuration, "24h", nullptr},
    {"Authentication", "WarningDelay", KeyType::kDuration, "0", "10s", kInternal},
    {"Authentication", "CookieSweepDuration", KeyType::kDuration, "1h", nullptr},
    {"Authentication", "RequireAuthForUI", KeyType::kBool, "false", nullptr},

    // OpenIDConnect
    {"OpenIDConnect", "Issuer", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "Logging", KeyType::kBool, "false", nullptr},
    {"OpenIDConnect", "Scope", KeyType::kTextList, "", nullptr},
    {"OpenIDConnect", "CustomScope", KeyType::kTextList, "", nullptr},
    {"OpenIDConnect", "NoAutoGroupsScope", KeyType::kBool, "false", nullptr},
    {"OpenIDConnect", "GroupsClaim", KeyType::kText, "groups", nullptr},
    {"OpenIDConnect", "GroupsSeparator", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "RoleClaim", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "RolesSeparator", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "UniqueIdClaim", KeyType::kText, "sub", nullptr},
    {"OpenIDConnect", "UsernameClaim", KeyType::kText, "preferred_username", nullptr},
    {"OpenIDConnect", "TokenLifetime", KeyType::kDuration, "1h", nullptr},
    {"OpenIDConnect", "UseUserInfo", KeyType::kBool, "false", nullptr},
    {"OpenIDConnect", "ClientId", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "ClientSecret", KeyType::kEncryptedString, "", nullptr},
    {"OpenIDConnect", "ClientSecretFile", KeyType::kText, "", nullptr},
    {"OpenIDConnect", "RequireLogin", KeyType::kBool, "false", nullptr},
    {"OpenIDConnect", "MaxAuthenticationAge", KeyType::kDuration, "12h", nullptr},
    {"OpenIDConnect", "DisablePKCE", KeyType::kBool, "false", nullptr},
    {"OpenIDConnect", "EnableDevicePKCE", KeyType::kBool, "false", nullptr},

    // IdentityFederation
    {"IdentityFederation", "Issuer", KeyType::kText, "", nullptr},
    {"IdentityFederation", "Logging", KeyType::kBool, "false", nullptr},
    {"IdentityFederation", "Scope", KeyType::kTextList, "", nullptr},
    {"IdentityFederation", "CustomScope", KeyType::kTextList, "", nullptr},
    {"IdentityFederation", "NoAutoGroupsScope", KeyType::kBool, "false", nullptr},
    {"IdentityFederation", "GroupsClaim", KeyType::kText, "", "groups"},
    {"IdentityFederation", "GroupsSeparator", KeyType::kText, "", nullptr},
    {"IdentityFederation", "RoleClaim", KeyType::kText, "", nullptr},
    {"IdentityFederation", "RolesSeparator", KeyType::kText, "", nullptr},
    {"IdentityFederation", "UniqueIdClaim", KeyType::kText, "", "sub"},
    {"IdentityFederation", "UsernameClaim", KeyType::kText, "", "preferred_username"},
    {"IdentityFederation", "TokenLifetime", KeyType::kDuration, "0", "1h"},
    {"IdentityFederation", "UseUserInfo", KeyType::kBool, "false", nullptr},
    {"IdentityFederation", "Audience", KeyType::kText, "", nullptr},
    {"IdentityFederation", "Subject", KeyType::kText, "", nullptr},
    {"IdentityFederation", "AuthorizedParty", KeyType::kText, "", nullptr},

    // API
    {"API", "MaxApiResults", KeyType::kInt, "1000", nullptr},
    {"API", "DefaultApiResultsLimit", KeyType::kInt, "100", nullptr},

    // HTTP
    {"HTTP", "Listen", KeyType::kText, ":4242", nullptr},
    {"HTTP", "NoWarning", KeyType::kBool, "false", nullptr},
    {"HTTP", "ForceSecure", KeyType::kBool, "false", nullptr},

    // HTTPS
    {"HTTPS", "Listen", KeyType::kText, "", nullptr},
    {"HTTPS", "Key", KeyType::kText, "", nullptr},
    {"HTTPS", "Certificate", KeyType::kText, "", nullptr},
    {"HTTPS", "Permanent", KeyType::kBool, "false", nullptr},
    {"HTTPS", "MinimumTLS", KeyType::kTLSVersion, "1.1", nullptr},
    {"HTTPS", "MaximumTLS", KeyType::kTLSVersion, "1.3", nullptr, kInternal},

    // HttpRedirect
    {"HttpRedirect", "Listen", KeyType::kText, "", nullptr},
    {"HttpRedirect", "Target", KeyType::kText, "", nullptr},

    // Metrics
    {"Metrics", "Enabled", KeyType::kBool, "true", nullptr},
    {"Metrics", "Listen", KeyType::kText, ":2112", nullptr},
    {"Metrics", "ReadTimeout", KeyType::kDuration, "1m", nullptr},
    {"Metrics", "WriteTimeout", KeyType::kDuration, "5m", nullptr},

    // GroupToScopeMapping
    {"GroupToScopeMapping", "Group", KeyType::kText, "", "{section key}"},
    {"GroupToScopeMapping", "Provider", KeyType::kTextList, "", nullptr},
    {"GroupToScopeMapping", "Scope", KeyType::kTextList, "", nullptr},

    // RoleToScopeMapping
    {"RoleToScopeMapping", "Role", KeyType::kText, "", "{section key}"},
    {"RoleToScopeMapping", "Provider", KeyType::kTextList, "", nullptr},
    {"RoleToScopeMapping", "Scope", KeyType::kTextList, "", nullptr},

    // Swagger
    {"Swagger", "Enabled", KeyType::kBool, "true", nullptr},
    {"Swagger", "Host", KeyType::kText, "", nullptr},
    {"Swagger", "BasePath", KeyType::kText, "", nullptr},
    {"Swagger", "HTTP", KeyType::kBool, "false", nullptr},
    {"Swagger", "HTTPS", KeyType::kBool, "false", nullptr},
    {"Swagger", "Description", KeyType::kText, "Brenn Vantor API Documentation", nullptr, kInternal},
    {"Swagger", "Version", KeyType::kText, "{version}", nullptr, kInternal},

    // Bootstrap
    {"Bootstrap", "Enabled", KeyType::kBool, "true", nullptr},
    {"Bootstrap", "PublicKey", KeyType::kText, "", nullptr},

    // Binaries
    {"Binaries", "Distributions", KeyType::kText, "all", nullptr},

    // Manifest
    {"Manifest", "URL", KeyType::kText, "{base}", nullptr},
    {"Manifest", "User", KeyType::kText, "", nullptr},
    {"Manifest", "Password", KeyType::kEncryptedString, "", nullptr},
    {"Manifest", "AutoSyncInterval", KeyType::kDuration, "10m", nullptr, kInternal},
    {"Manifest", "AllowRedirect", KeyType::kBool, "false", nullptr},

    // CRAN
    {"CRAN", "SchemaVersion", KeyType::kText, "v4", nullptr, kInternal},
    {"CRAN", "ManifestThreshold", KeyType::kByteSize, "20MB", nullptr, kInternal},
    {"CRAN", "ManifestPinned", KeyType::kDateString, "", nullptr, kInternal},
    {"CRAN", "ForceMajorVersion", KeyType::kInt, "0", nullptr, kInternal},
    {"CRAN", "LimitMinorVersion", KeyType::kText, "", nullptr, kInternal},
    {"CRAN", "AllowRedirect", KeyType::kBool, "false", nullptr, kInternal},
    {"CRAN", "RetainFetchedPackages", KeyType::kText, "auto", nullptr, kInternal},
    {"CRAN", "DownloadRetryLimit", KeyType::kInt, "10", nullptr, kInternal},
    {"CRAN", "ManifestURL", KeyType::kText, "{base}/manifest", "{Manifest.URL}", kInternal},
    {"CRAN", "BindexURL", KeyType::kText, "", "{Manifest.URL}/bindex", kInternal},
    {"CRAN", "SyncSchedule", KeyType::kText, "", nullptr, kInternal | kReload},
    {"CRAN", "SyncMode", KeyType::kText, "", "lazy", kInternal},
    {"CRAN", "CRANTimeout", KeyType::kDuration, "30m", nullptr},
    {"CRAN", "FetchTimeout", KeyType::kDuration, "10m", nullptr},
    {"CRAN", "DelaySyncDuration", KeyType::kDuration, "0", nullptr},
    {"CRAN", "FutureMigrator", KeyType::kBool, "false", nullptr, kInternal},
    {"CRAN", "RSFBufferSize", KeyType::kInt, "24576", nullptr, kInternal},
    {"CRAN", "RSFMaxOpenFiles", KeyType::kInt, "20", nullptr, kInternal},
    {"CRAN", "RSFDumpStats", KeyType::kBool, "false", nullptr, kInternal},
    {"CRAN", "ForceOfflinePkgNameResolve", KeyType::kBool, "false", nullptr, kInternal},
    {"CRAN", "Binaries", KeyType::kText, "", "all", kInternal},

    // Vulnerabilities
    {"Vulnerabilities", "Enabled", KeyType::kBool, "true", nullptr},
    {"Vulnerabilities", "SchemaVersion", KeyType::kText, "vulns", nullptr, kInternal},
    {"Vulnerabilities", "ForceMajorVersion", KeyType::kInt, "0", nullptr, kInternal},
    {"Vulnerabilities", "ManifestURL", KeyType::kText, "{base}", nullptr, kInternal},
    {"Vulnerabilities", "FetchTimeout", KeyType::kDuration, "10m", nullptr},

    // Distros
    {"Distros", "Version", KeyType::kText, "v2", nullptr, kInternal},
    {"Distros", "FetchTimeout", KeyType::kDuration, "2m", nullptr, kInternal},
    {"Distros", "Retries", KeyType::kInt, "5", nullptr, kInternal},
    {"Distros", "AutoUpdate", KeyType::kBool, "true", nullptr, kInternal},
    {"Distros", "RefreshInterval", KeyType::kDuration, "6h", nullptr, kInternal},

    // SystemRequirements
    {"SystemRequirements", "SyncSystemReqs", KeyType::kBool, "true", nullptr, kInternal},
    {"SystemRequirements", "SystemReqsSchemaVersion", KeyType::kText, "v1", nullptr, kInternal},

    // Bioconductor
    {"Bioconductor", "RSFManifestURL", KeyType::kText, "", "{Manifest.URL}", kInternal},
    {"Bioconductor", "RSFBufferSize", KeyType::kInt, "24576", nullptr, kInternal},
    {"Bioconductor", "RSFMaxOpenFiles", KeyType::kInt, "20", nullptr, kInternal},
    {"Bioconductor", "SchemaVersion", KeyType::kText, "v5", nullptr, kInternal},
    {"Bioconductor", "ManifestThreshold", KeyType::kByteSize, "20MB", nullptr, kInternal},
    {"Bioconductor", "ManifestPinned", KeyType::kDateString, "", nullptr, kInternal},
    {"Bioconductor", "ForceMajorVersion", KeyType::kInt, "0", nullptr, kInternal},
    {"Bioconductor", "LimitMinorVersion", KeyType::kText, "", nullptr, kInternal},
    {"Bioconductor", "AllowRedirect", KeyType::kBool, "false", nullptr, kInternal},
    {"Bioconductor", "RetainFetchedPackages", KeyType::kText, "auto", nullptr, kInternal},
    {"Bioconductor", "ManifestURL", KeyType::kText, "{base}/bioc/manifest", "{base}/bioc"},
    {"Bioconductor", "SyncSchedule", KeyType::kText, "", nullptr, kInternal | kReload},
    {"Bioconductor", "EnabledVersions", KeyType::kTextList, "", nullptr},
    {"Bioconductor", "Timeout", KeyType::kDuration, "30m", nullptr},
    {"Bioconductor", "FetchTimeout", KeyType::kDuration, "10m", nullptr},
    {"Bioconductor", "DelaySyncDuration", KeyType::kDuration, "0", nullptr},
    {"Bioconductor", "FutureMigrator", KeyType::kBool, "false", nullptr, kInternal},

    // PyPI
    {"PyPI", "SchemaVersion", KeyType::kText, "v2", nullptr, kInternal},
    {"PyPI", "ForceMajorVersion", KeyType::kInt, "0", nullptr, kInternal},
    {"PyPI", "CuratedProcessingLimit", KeyType::kInt, "0", "1000", kInternal},
    {"PyPI", "ManifestPinned", KeyType::kDateString, "", nullptr, kInternal},
    {"PyPI", "ManifestURL", KeyType::kText, "{base}/pypi/manifest", nullptr, kInternal},
    {"PyPI", "AllowRedirect", KeyType::kBool, "false", nullptr, kInternal},
    {"PyPI", "Timeout", KeyType::kDuration, "30m", nullptr},
    {"PyPI", "RetainFetchedPackages", KeyType::kText, "auto", nullptr, kInternal},
    {"PyPI", "SyncSchedule", KeyType::kText, "", nullptr, kInternal | kReload},
    {"PyPI", "DownloadConcurrency", KeyType::kInt, "-99999", nullptr},
    {"PyPI", "DownloadRetryLimit", KeyType::kInt, "10", nullptr},
    {"PyPI", "FetchTimeout", KeyType::kDuration, "10m", nullptr},
    {"PyPI", "DelaySyncDuration", KeyType::kDuration, "0", nullptr},
    {"PyPI", "RSFBufferSize", KeyType::kInt, "24576", nullptr, kInternal},
    {"PyPI", "RSFMaxOpenFiles", KeyType::kInt, "20", nullptr, kInternal},

    // OpenVSX
    {"OpenVSX", "ManifestURL", KeyType::kText, "{base}/openvsx/v1", nullptr, kInternal},
    {"OpenVSX", "Timeout", KeyType::kDuration, "10m", nullptr},
    {"OpenVSX", "DelaySyncDuration", KeyType::kDuration, "0", nullptr},
    {"OpenVSX", "AllowRedirect", KeyType::kBool, "false", nullptr, kInternal},
    {"OpenVSX", "RetainFetchedPackages", KeyType::kText, "auto", nullptr, kInternal},

    // Git
    {"Git", "BuilderDir", KeyType::kText, "", "{Server.DataDir}/git", kReload},
    {"Git", "PollInterval", KeyType::kDuration, "5m", nullptr, kReload},
    {"Git", "TagMatching", KeyType::kText, "^v?\\d+([\\.-]\\d+){0,3}$", ""},
    {"Git", "BuildConcurrency", KeyType::kInt, "25", nullptr},
    {"Git", "BuildRetries", KeyType::kInt, "3", nullptr},
    {"Git", "AllowFileURLs", KeyType::kBool, "false", nullptr},
    {"Git", "OnTagDelete", KeyType::kText, "keep", nullptr, kInternal},
    {"Git", "ForceDescriptionVersion", KeyType::kBool, "false", nullptr},
    {"Git", "AllowTagVersionMismatch", KeyType::kBool, "false", nullptr},
    {"Git", "AttemptVignettes", KeyType::kBool, "false", nullptr},
    {"Git", "PythonBuildArgs", KeyType::kText, "", nullptr, kInternal},
    {"Git", "AllowUnsandboxedGitBuilds", KeyType::kBool, "false", nullptr},
    {"Git", "PyPIRepoURL", KeyType::kText, "", nullptr},
    {"Git", "GitHubAPIURL", KeyType::kText, "{github}/app/installations/%s/access_tokens", nullptr, kInternal},

    // Database
    {"Database", "Provider", KeyType::kText, "sqlite", nullptr},
    {"Database", "MaxIdleConnections", KeyType::kInt, "5", nullptr},
    {"Database", "MaxOpenConnections", KeyType::kInt, "10", nullptr},
    {"Database", "ConnectionMaxLifetime", KeyType::kDuration, "1m", nullptr},
    {"Database", "ConnectionTimeout", KeyType::kDuration, "1m", nullptr},
    {"Database", "QueryLogFile", KeyType::kText, "", nullptr, kInternal},
    {"Database", "MetricsQueryLogFile", KeyType::kText, "", nullptr, kInternal},
    {"Database", "IgnoreSchemaDowngrade", KeyType::kBool, "false", nullptr, kInternal},
    {"Database", "DebugLocksStore", KeyType::kInt, "0", nullptr, kInternal},

    // Sqlite
    {"Sqlite", "Dir", KeyType::kText, "", "{Server.DataDir}/db"},
    {"Sqlite", "Name", KeyType::kText, "dravik", nullptr, kInternal},
    {"Sqlite", "BusyTimeout", KeyType::kInt, "8000", nullptr, kInternal},
    {"Sqlite", "WriteAheadLogging", KeyType::kBool, "true", nullptr, kInternal},
    {"Sqlite", "NoNFSCheck", KeyType::kBool, "false", nullptr},

    // Postgres
    {"Postgres", "URL", KeyType::kText, "", nullptr},
    {"Postgres", "UsageDataURL", KeyType::kText, "", "{Postgres.URL}"},
    {"Postgres", "Password", KeyType::kEncryptedString, "", nullptr},
    {"Postgres", "UsageDataPassword", KeyType::kEncryptedString, "", nullptr},
    {"Postgres", "OfflineOnUpgrade", KeyType::kBool, "false", nullptr},
    {"Postgres", "ConnectionRetries", KeyType::kInt, "5", nullptr, kInternal},
    {"Postgres", "AzureClientId", KeyType::kText, "", nullptr},
    {"Postgres", "AzureClientSecret", KeyType::kEncryptedString, "", nullptr},
    {"Postgres", "AzureTenantId", KeyType::kText, "", nullptr},

    // PostgresPool
    {"PostgresPool", "MaxOpenConnections", KeyType::kInt, "10", nullptr},
    {"PostgresPool", "BusyTimeout", KeyType::kDuration, "8s", nullptr, kInternal},

    // Proxy
    {"Proxy", "URL", KeyType::kText, "", nullptr},
    {"Proxy", "User", KeyType::kText, "", nullptr},
    {"Proxy", "Password", KeyType::kEncryptedString, "", nullptr},

    // Storage
    {"Storage", "Default", KeyType::kText, "file", nullptr},
    {"Storage", "Cache", KeyType::kText, "", "file"},
    {"Storage", "Packages", KeyType::kText, "", "file"},
    {"Storage", "CRAN", KeyType::kText, "", "file"},
    {"Storage", "Bioconductor", KeyType::kText, "", "file"},
    {"Storage", "PyPI", KeyType::kText, "", "file"},
    {"Storage", "VSX", KeyType::kText, "", "file"},
    {"Storage", "Binaries", KeyType::kText, "", "file"},
    {"Storage", "Metrics", KeyType::kText, "", "file"},
    {"Storage", "Launcher", KeyType::kText, "", "file", kInternal},
    {"Storage", "Persistent", KeyType::kText, "", "file"},

    // StorageAudit
    {"StorageAudit", "CacheTimeout", KeyType::kDuration, "24h", "1d"},
    {"StorageAudit", "Enabled", KeyType::kBool, "false", nullptr},

    // StorageAlerts
    {"StorageAlerts", "Threshold", KeyType::kText, "", "90%"},
    {"StorageAlerts", "UIMessageType", KeyType::kText, "", "name"},

    // FileStorage
    {"FileStorage", "Location", KeyType::kText, "", "{Server.DataDir}/{StorageClass}"},

    // S3Storage
    {"S3Storage", "Bucket", KeyType::kText, "", nullptr},
    {"S3Storage", "Prefix", KeyType::kText, "", "{StorageClass}"},
    {"S3Storage", "Profile", KeyType::kText, "", nullptr},
    {"S3Storage", "Region", KeyType::kText, "", nullptr},
    {"S3Storage", "KMSKeyID", KeyType::kText, "", nullptr},
    {"S3Storage", "Endpoint", KeyType::kText, "", nullptr, kInternal},
    {"S3Storage", "SkipValidation", KeyType::kOptionalBool, "", nullptr, kInternal},
    {"S3Storage", "DisableSSL", KeyType::kOptionalBool, "", nullptr, kInternal},
    {"S3Storage", "S3ForcePathStyle", KeyType::kOptionalBool, "", nullptr, kInternal},
    {"S3Storage", "EnableSharedConfig", KeyType::kOptionalBool, "", "true"},

    // Default_EvictionPolicy
    {"Default_EvictionPolicy", "MaxAge", KeyType::kDuration, "720h", "30d"},
    {"Default_EvictionPolicy", "Exceptions", KeyType::kTextList, "", nullptr},

    // EvictionPolicy
    {"EvictionPolicy", "MaxAge", KeyType::kDuration, "@template", nullptr},
    {"EvictionPolicy", "Exceptions", KeyType::kTextList, "@template", nullptr},

    // Logging
    {"Logging", "SystemLog", KeyType::kText, "", "STDOUT"},
    {"Logging", "SystemLogLevel", KeyType::kText, "", "INFO", kReload},
    {"Logging", "SystemLogFormat", KeyType::kText, "", "TEXT"},

    // AuditLog
    {"AuditLog", "Enabled", KeyType::kBool, "false", nullptr},
    {"AuditLog", "AuditLog", KeyType::kText, "", "/var/log/norvale/dravik/dravik.audit.log"},
    {"AuditLog", "AuditLogFormat", KeyType::kText, "", "JSON"},

    // Graph
    {"Graph", "ConcurrentReads", KeyType::kInt, "0", "#CPU_COUNT"},
    {"Graph", "EvictionInterval", KeyType::kDuration, "0", "1m", kInternal},

    // Repos
    {"Repos", "CRAN", KeyType::kText, "", nullptr, kInternal},
    {"Repos", "PyPI", KeyType::kText, "", nullptr, kInternal},
    {"Repos", "Bioconductor", KeyType::kText, "", nullptr, kInternal},
    {"Repos", "OpenVSX", KeyType::kText, "", nullptr, kInternal},

    // Cluster
    {"Cluster", "FollowerTimeout", KeyType::kDuration, "10s", "20s", kInternal},
    {"Cluster", "Ping", KeyType::kDuration, "1s", nullptr, kInternal},
    {"Cluster", "Sweep", KeyType::kDuration, "5s", nullptr, kInternal},
    {"Cluster", "MaxPingAge", KeyType::kDuration, "8s", nullptr, kInternal},

    // Migration
    {"Migration", "EnableMixedClassMigration", KeyType::kBool, "false", nullptr},

    // Default_Builder
    {"Default_Builder", "EnablePackageBuilds", KeyType::kBool, "false", nullptr, kInternal},
    {"Default_Builder", "DefaultOutputDir", KeyType::kText, "", "/tmp", kInternal},
    {"Default_Builder", "S3BucketPackagesURL", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "S3BucketPackagesDir", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "S3BucketBinariesURL", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "S3BucketBinaries", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "S3BucketBinariesDir", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "S3BucketRegion", KeyType::kText, "us-east-1", nullptr, kInternal},
    {"Default_Builder", "S3BucketOwnerFullControl", KeyType::kOptionalBool, "true", nullptr, kInternal},
    {"Default_Builder", "KubeServer", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubeClusterName", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubeToken", KeyType::kText, "{kube}", "", kInternal},  // a token is never documented
    {"Default_Builder", "KubeImageDefault", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubeImages", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubeCluster", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubeDefaultRequestCPU", KeyType::kFloat, "0", nullptr, kInternal},
    {"Default_Builder", "KubeDefaultCPU", KeyType::kFloat, "0", nullptr, kInternal},
    {"Default_Builder", "KubeDefaultRequestMem", KeyType::kFloat, "0", nullptr, kInternal},
    {"Default_Builder", "KubeDefaultMem", KeyType::kFloat, "0", nullptr, kInternal},
    {"Default_Builder", "KubeJobExpiry", KeyType::kInt, "0", nullptr, kInternal},
    {"Default_Builder", "KubeOS", KeyType::kText, "", nullptr, kInternal},
    {"Default_Builder", "KubePodCleanup", KeyType::kBool, "false", nullptr, kInternal},
    {"Default_Builder", "KubeEnabled", KeyType::kBool, "false", nullptr, kInternal},
    {"Default_Builder", "KubeJobTimeout", KeyType::kInt, "120", nullptr, kInternal},
    {"Default_Builder", "MaxJobConc", KeyType::kInt, "3", nullptr, kInternal},

    // Builder
    {"Builder", "EnablePackageBuilds", KeyType::kBool, "@template", nullptr, kInternal},
    {"Builder", "DefaultOutputDir", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketPackagesURL", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketPackagesDir", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketBinariesURL", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketBinaries", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketBinariesDir", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketRegion", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "S3BucketOwnerFullControl", KeyType::kOptionalBool, "@template", nullptr, kInternal},
    {"Builder", "KubeServer", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeClusterName", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeToken", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeImageDefault", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeImages", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeCluster", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubeDefaultRequestCPU", KeyType::kFloat, "@template", nullptr, kInternal},
    {"Builder", "KubeDefaultCPU", KeyType::kFloat, "@template", nullptr, kInternal},
    {"Builder", "KubeDefaultRequestMem", KeyType::kFloat, "@template", nullptr, kInternal},
    {"Builder", "KubeDefaultMem", KeyType::kFloat, "@template", nullptr, kInternal},
    {"Builder", "KubeJobExpiry", KeyType::kInt, "@template", nullptr, kInternal},
    {"Builder", "KubeOS", KeyType::kText, "@template", nullptr, kInternal},
    {"Builder", "KubePodCleanup", KeyType::kBool, "@template", nullptr, kInternal},
    {"Builder", "KubeEnabled", KeyType::kBool, "@template", nullptr, kInternal},
    {"Builder", "KubeJobTimeout", KeyType::kInt, "@template", nullptr, kInternal},
    {"Builder", "MaxJobConc", KeyType::kInt, "@template", nullptr, kInternal},

    // LocalBuilderSystem
    {"LocalBuilderSystem", "Name", KeyType::kText, "", nullptr, kInternal},
    {"LocalBuilderSystem", "OS", KeyType::kText, "", nullptr, kInternal},
    {"LocalBuilderSystem", "Distribution", KeyType::kText, "", nullptr, kInternal},
    {"LocalBuilderSystem", "Release", KeyType::kText, "", nullptr, kInternal},
    {"LocalBuilderSystem", "Validate", KeyType::kBool, "false", nullptr, kInternal},
    {"LocalBuilderSystem", "Architecture", KeyType::kText, "", nullptr, kInternal},
    {"LocalBuilderSystem", "RVersion", KeyType::kVersion, "", nullptr, kInternal},
    {"LocalBuilderSystem", "Tag", KeyType::kText, "", nullptr, kInternal},

    // Cache
    {"Cache", "ChunkSize", KeyType::kByteSize, "1MB", nullptr, kInternal},

    // UsageData
    {"UsageData", "FlushInterval", KeyType::kInt, "30", nullptr, kInternal},

    // AI
    {"AI", "MCPEnabled", KeyType::kBool, "false", nullptr},

    // Tracing
    {"Tracing", "Enabled", KeyType::kBool, "false", nullptr, kInternal},
    {"Tracing", "LogSpans", KeyType::kBool, "false", "true", kInternal},
    {"Tracing", "Type", KeyType::kText, "", "probabilistic", kInternal},
    {"Tracing", "Param", KeyType::kFloat, "0", "0.1", kInternal},

    // Priorities
    {"Priorities", "Download", KeyType::kInt, "0", nullptr, kInternal | kReload},
    {"Priorities", "Sync", KeyType::kInt, "1", "0", kInternal | kReload},

    // Priority
    {"Priority", "MaxConcurrency", KeyType::kInt, "0", "2", kInternal | kReload},

    // Debug
    {"Debug", "DetectLeaks", KeyType::kText, "", nullptr, kInternal},
    {"Debug", "Log", KeyType::kText, "", nullptr, kInternal},
    {"Debug", "LogHeaders", KeyType::kBool, "false", nullptr, kInternal},
    {"Debug", "TaskCount", KeyType::kBool, "false", nullptr, kInternal},
    {"Debug", "Stacks", KeyType::kBool, "true", "", kInternal},  // no documented default
    {"Debug", "UiNoCache", KeyType::kBool, "false", nullptr, kInternal},
    {"Debug", "Listen", KeyType::kText, "", nullptr, kInternal},
    {"Debug", "Mutex", KeyType::kInt, "0", nullptr, kInternal},
    {"Debug", "ReadTimeout", KeyType::kDuration, "1m", nullptr},
    {"Debug", "WriteTimeout", KeyType::kDuration, "5m", nullptr},
    {"Debug", "EnforceXSRF", KeyType::kBool, "true", nullptr, kInternal},
    {"Debug", "TaskDumpInterval", KeyType::kDuration, "0", nullptr, kInternal},
    {"Debug", "FatalUnexpectedRecursion", KeyType::kBool, "false", nullptr, kInternal},

    // Support
    {"Support", "DisableExpiryBanner", KeyType::kBool, "false", nullptr},
    {"Support", "ExpiryDaysReminder", KeyType::kInt, "90", nullptr},

    // Launcher
    {"Launcher", "Disabled", KeyType::kBool, "true", nullptr, kInternal},
    {"Launcher", "Address", KeyType::kText, "localhost", nullptr, kInternal},
    {"Launcher", "Port", KeyType::kUint32, "5561", nullptr, kInternal},
    {"Launcher", "ServerUser", KeyType::kText, "", "dravik", kInternal},
    {"Launcher", "AdminGroup", KeyType::kText, "", "dravik", kInternal},
    {"Launcher", "DebugLogging", KeyType::kBool, "false", nullptr, kInternal},
    {"Launcher", "DisableSSL", KeyType::kBool, "false", nullptr, kInternal},
    {"Launcher", "Key", KeyType::kText, "", nullptr, kInternal},
    {"Launcher", "Certificate", KeyType::kText, "", nullptr, kInternal},
    {"Launcher", "CACert", KeyType::kText, "", nullptr, kInternal},
    {"Launcher", "CustomBin", KeyType::kText, "", nullptr, kInternal},
    {"Launcher", "RequestTimeoutSeconds", KeyType::kInt, "120", nullptr, kInternal},
    {"Launcher", "TransportTimeoutMinutes", KeyType::kInt, "180", nullptr, kInternal},
    {"Launcher", "HeartbeatIntervalSeconds", KeyType::kInt, "5", nullptr, kInternal},

    // FeatureFlags
    {"FeatureFlags", "Enabled", KeyType::kFeatureFlags, "", nullptr, kInternal},
};
// clang-format on

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

class KeyTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::testing::UnsetEnv("TMPDIR");
    qv::testing::SetEnv("DRAVIK_KUBE_TOKEN", "kube-secret");
  }
  void TearDown() override { qv::testing::UnsetEnv("DRAVIK_KUBE_TOKEN"); }
};

TEST_F(KeyTableTest, CountsOfSectionsAndKeys) {
  EXPECT_EQ(Keys().size(), 393u);
  EXPECT_EQ(std::size(kExpected), 393u);
  ASSERT_EQ(Sections().size(), 54u);
  int file_sections = 0, templates = 0, internal = 0;
  size_t keys = 0;
  for (const auto& s : Sections()) {
    keys += s.keys.size();
    if (s.is_template) ++templates;
    else if (s.name != "LocalBuilderSystem") ++file_sections;
    if (s.internal) ++internal;
  }
  EXPECT_EQ(keys, 393u);
  EXPECT_EQ(file_sections, 51);
  EXPECT_EQ(templates, 2);
  EXPECT_EQ(internal, 2);  // LocalBuilderSystem and Tracing
}

TEST_F(KeyTableTest, MapSectionsTemplatesAndSubsectionNames) {
  struct { const char* name; const char* template_name; const char* subsections; } maps[] = {
      {"IdentityFederation", "", "{provider-name}"},
      {"Builder", "Default_Builder", "default|..."},
      {"StorageAlerts", "", "cache|metrics|packages|cran|bioconductor|pypi|binaries"},
      {"FileStorage", "", "cache|metrics|packages|cran|bioconductor|pypi|binaries"},
      {"S3Storage", "", "cache|metrics|packages|cran|bioconductor|pypi|binaries"},
      {"GroupToScopeMapping", "", "{group-name}"},
      {"RoleToScopeMapping", "", "{role-name}"},
      {"Priority", "", "0|1|2|{any-priority-number}|...}"},
      {"EvictionPolicy", "Default_EvictionPolicy", "cache|metrics|cran|bioconductor|pypi|binaries"},
  };
  std::map<std::string_view, const char*> templates;
  for (const auto& m : maps) {
    const SectionRow* s = FindSection(m.name);
    ASSERT_NE(s, nullptr) << m.name;
    EXPECT_EQ(s->kind, SectionKind::kMap) << m.name;
    EXPECT_EQ(s->template_name, m.template_name) << m.name;
    EXPECT_EQ(s->subsection_names, m.subsections) << m.name;
    if (*m.template_name) templates[m.template_name] = m.name;
  }
  int map_sections = 0;
  for (const auto& s : Sections()) {
    map_sections += s.kind == SectionKind::kMap;
    // A template is a record section that comes before the map it serves.
    EXPECT_EQ(s.is_template, templates.count(s.name) == 1) << s.name;
    if (s.is_template) {
      EXPECT_EQ(s.kind, SectionKind::kRecord);
      EXPECT_LT(FindSection(s.name), FindSection(templates[s.name])) << s.name;
    }
    EXPECT_EQ(s.internal, s.name == "LocalBuilderSystem" || s.name == "Tracing") << s.name;
  }
  EXPECT_EQ(map_sections, 9);

  // The member order, which the environment overrides follow.
  const std::vector<std::string_view> order = {
      "Server", "Graph", "Repos", "Authentication", "OpenIDConnect", "IdentityFederation", "Binaries", "Cluster",
      "Migration", "Default_Builder", "Builder", "LocalBuilderSystem", "Cache", "API", "HTTP", "HTTPS",
      "HttpRedirect", "UsageData", "Metrics", "AI", "Tracing", "Manifest", "CRAN", "Vulnerabilities", "Distros",
      "SystemRequirements", "Bioconductor", "PyPI", "OpenVSX", "Git", "Database", "Sqlite", "Postgres",
      "PostgresPool", "Proxy", "Storage", "StorageAudit", "StorageAlerts", "FileStorage", "S3Storage",
      "GroupToScopeMapping", "RoleToScopeMapping", "Swagger", "Priorities", "Priority", "Debug", "Support",
      "Launcher", "Default_EvictionPolicy", "EvictionPolicy", "Logging", "AuditLog", "Bootstrap", "FeatureFlags"};
  std::vector<std::string_view> got;
  for (const auto& s : Sections()) got.push_back(s.name);
  EXPECT_EQ(got, order);
}

TEST_F(KeyTableTest, EveryKeyMatchesTheDocumentation) {
  const Configuration c = NewDefaultConfiguration();
  const std::string base = c.Manifest.URL;
  ASSERT_EQ(base.rfind("https://", 0), 0u) << base;
  ASSERT_EQ(Keys().size(), std::size(kExpected));
  std::map<std::string_view, size_t> position;  // next key expected in each section
  for (const Expected& want : kExpected) {
    SCOPED_TRACE(std::string(want.section) + "." + want.key);
    const SectionRow* section = FindSection(want.section);
    ASSERT_NE(section, nullptr);
    // Keys of a section come in the documented order.
    const size_t at = position[section->name]++;
    ASSERT_LT(at, section->keys.size());
    const KeyRow& row = section->keys[at];
    ASSERT_EQ(row.section, want.section);
    ASSERT_EQ(row.name, want.key);
    EXPECT_EQ(row.type, want.type);
    EXPECT_EQ(row.flags & (kInternal | kReload), want.flags);
    EXPECT_EQ(row.Secret(), row.type == KeyType::kEncryptedString);

    std::string applied = want.applied;
    if (applied == "@template") {
      EXPECT_EQ(row.applied.kind, AppliedDefault::Kind::kTemplate);
      // The template's own documented default is the subsection key's.
      const SectionRow* t = FindSection(section->template_name);
      ASSERT_NE(t, nullptr);
      const KeyRow* tk = FindKey(*t, row.name);
      ASSERT_NE(tk, nullptr);
      EXPECT_EQ(row.DocumentedDefault(), tk->DocumentedDefault());
      continue;
    }
    if (applied == "{github}/app/installations/%s/access_tokens") {
      const std::string got = row.applied.Text();
      EXPECT_EQ(got.rfind("https://", 0), 0u) << got;
      EXPECT_TRUE(got.ends_with("/app/installations/%s/access_tokens")) << got;
      applied = got;
    }
    applied = Replace(applied, "{base}", base);
    applied = Replace(applied, "{tmpdir}", "/tmp");
    applied = Replace(applied, "{kube}", "kube-secret");
    applied = Replace(applied, "{version}", std::string(project::Version));

    // The expected text read with the key's own type, printed back, against the value of a fresh
    // record (for a map section, a subsection made without a template).
    Configuration expected_holder, actual_holder = c;
    void* expected_rec = section->kind == SectionKind::kMap ? Subsection(expected_holder, *section, "x", true)
                                                            : SectionRecord(expected_holder, *section);
    void* actual_rec = section->kind == SectionKind::kMap ? Subsection(actual_holder, *section, "x", true)
                                                          : SectionRecord(actual_holder, *section);
    ASSERT_FALSE(SetFromText(row, expected_rec, applied));
    EXPECT_EQ(ToText(row, actual_rec), ToText(row, expected_rec));
    EXPECT_EQ(row.applied.Text(), applied);

    if (want.documented) {
      EXPECT_EQ(row.DocumentedDefault(), Replace(want.documented, "{base}", base));
    } else {
      EXPECT_EQ(row.DocumentedDefault(), applied);
    }
  }
}

TEST_F(KeyTableTest, FlagsOfEveryKey) {
  int internal = 0, reload = 0, secret = 0, embedded = 0;
  for (const auto& k : Keys()) {
    internal += k.Internal();
    reload += k.Reload();
    secret += k.Secret();
    embedded += k.Embedded();
    EXPECT_FALSE(k.description.empty()) << k.section << "." << k.name;
  }
  EXPECT_EQ(reload, 11);
  EXPECT_EQ(secret, 6);
  EXPECT_EQ(embedded, 26);  // thirteen shared OpenID Connect keys in two sections
  EXPECT_GT(internal, 150);
  for (const char* name : {"Password", "UsageDataPassword", "AzureClientSecret"})
    EXPECT_TRUE(FindKey(*FindSection("Postgres"), name)->Secret()) << name;
  EXPECT_TRUE(FindKey(*FindSection("Manifest"), "Password")->Secret());
  EXPECT_TRUE(FindKey(*FindSection("Proxy"), "Password")->Secret());
  EXPECT_TRUE(FindKey(*FindSection("OpenIDConnect"), "ClientSecret")->Secret());
  EXPECT_FALSE(FindKey(*FindSection("OpenIDConnect"), "ClientId")->Embedded());
  EXPECT_TRUE(FindKey(*FindSection("IdentityFederation"), "Issuer")->Embedded());
  EXPECT_TRUE(FindKey(*FindSection("Server"), "HideVersion")->Reload());
  EXPECT_TRUE(FindKey(*FindSection("Priority"), "MaxConcurrency")->Reload());
}

TEST_F(KeyTableTest, KeyNamesThatDifferFromMembers) {
  struct { const char* section; const char* key; const char* member; } cases[] = {
      {"Server", "CustomHeader", "CustomHeaders"},
      {"OpenIDConnect", "CustomScope", "CustomScopes"},
      {"IdentityFederation", "CustomScope", "CustomScopes"},
      {"Server", "HTTPCacheControl", "CacheControl"},
      {"Debug", "Log", "LogRegions"},
  };
  int differing = 0;
  for (const auto& k : Keys()) differing += k.name != k.member;
  EXPECT_EQ(differing, 5);
  for (const auto& tc : cases) EXPECT_EQ(FindKey(*FindSection(tc.section), tc.key)->member, tc.member);
}

TEST_F(KeyTableTest, SetAndReadBackThroughRows) {
  Configuration c = NewDefaultConfiguration();
  const SectionRow& server = *FindSection("Server");
  void* rec = SectionRecord(c, server);
  const KeyRow& headers = *FindKey(server, "CustomHeader");
  ASSERT_FALSE(SetFromText(headers, rec, "X-A: 1"));
  ASSERT_FALSE(SetFromText(headers, rec, "X-B: 2"));
  EXPECT_EQ(c.Server.CustomHeaders, (std::vector<std::string>{"X-A: 1", "X-B: 2"}));
  EXPECT_EQ(ToTexts(headers, rec).size(), 2u);
  ClearList(headers, rec);
  EXPECT_TRUE(c.Server.CustomHeaders.empty());

  struct { const char* key; const char* text; const char* back; } ok[] = {
      {"PackageCacheSize", "0x4000", "16384"}, {"UseFIPSEncryption", "Yes", "true"},
      {"ReadTimeout", "2m", "2m0s"},           {"ChunkLimit", "10mb", "10MB"},
      {"SameSite", "strict", "Strict"},        {"MemoryCacheSize", "1GB", "1GB"},
  };
  for (const auto& tc : ok) {
    const KeyRow& k = *FindKey(server, tc.key);
    ASSERT_FALSE(SetFromText(k, rec, tc.text)) << tc.key;
    EXPECT_EQ(ToText(k, rec), tc.back) << tc.key;
  }
  for (const char* bad : {"ReadTimeout=2", "PackageCacheSize=12x", "UseFIPSEncryption=maybe", "SameSite=Relaxed"}) {
    std::string_view b = bad;
    const auto eq = b.find('=');
    EXPECT_TRUE(SetFromText(*FindKey(server, b.substr(0, eq)), rec, b.substr(eq + 1))) << bad;
  }

  const SectionRow& s3 = *FindSection("S3Storage");
  void* cache = Subsection(c, s3, "cache", true);
  ASSERT_NE(cache, nullptr);
  const KeyRow& shared = *FindKey(s3, "EnableSharedConfig");
  EXPECT_EQ(ToText(shared, cache), "");
  ASSERT_FALSE(SetFromText(shared, cache, "off"));
  EXPECT_EQ(c.S3Storage.at("cache").EnableSharedConfig, std::optional<bool>(false));
  EXPECT_EQ(Subsection(c, s3, "cache", false), cache);
  EXPECT_EQ(Subsection(c, s3, "other", false), nullptr);
  EXPECT_EQ(FindSection("Launcher")->record(c), &c.Launcher);
  const KeyRow& port = *FindKey(*FindSection("Launcher"), "Port");
  EXPECT_TRUE(SetFromText(port, &c.Launcher, "4294967296"));
  EXPECT_FALSE(SetFromText(port, &c.Launcher, "4294967295"));
}

TEST_F(KeyTableTest, NewSubsectionsStartFromTheirTemplate) {
  Configuration c = NewDefaultConfiguration();
  c.Default_Builder.KubeOS = "linux";
  auto* nightly = static_cast<BuilderConfig*>(Subsection(c, *FindSection("Builder"), "nightly", true));
  EXPECT_EQ(nightly->MaxJobConc, 3);
  EXPECT_EQ(nightly->KubeOS, "linux");
  // The built-in default builder is kept as it is.
  auto* def = static_cast<BuilderConfig*>(Subsection(c, *FindSection("Builder"), "default", true));
  EXPECT_EQ(def->MaxJobConc, 0);
  auto* cran = static_cast<EvictionPolicy*>(Subsection(c, *FindSection("EvictionPolicy"), "cran", true));
  EXPECT_EQ(cran->MaxAge.ns, 720 * text::kHour);
  auto* alerts = static_cast<StorageAlertConfig*>(Subsection(c, *FindSection("StorageAlerts"), "", true));
  EXPECT_EQ(alerts->Threshold, "");
  EXPECT_EQ(FindSection("StorageAlerts")->names(c), std::vector<std::string>{""});
}

}  // namespace
}  // namespace qv::config
