// The server's whole configuration: one member per section of the INI file (a record, or a map of
// subsection name to record), the internal local-builder system, the two templates of new
// subsections, and the state that loading and resolution keep beside the keys.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "config/key_source.h"
#include "config/sections.h"
#include "foundation/sysreqs/system.h"
#include "foundation/time/time.h"

namespace qv::config {

// Copying a configuration copies every section, list and subsection; the reload lock and the
// (immutable) key of the key holder are shared between a record and its copies.
struct Configuration {
  ServerConfig Server;
  GraphConfig Graph;
  RepoConfig Repos;
  AuthConfig Authentication;
  OpenIDConnectConfig OpenIDConnect;
  std::map<std::string, IdentityFederationConfig> IdentityFederation;
  BinariesConfig Binaries;
  ClusterConfig Cluster;
  MigrationConfig Migration;
  BuilderConfig Default_Builder;
  std::map<std::string, BuilderConfig> Builder;
  sysreqs::System LocalBuilderSystem;
  CacheConfig Cache;
  ApiConfig API;
  HttpConfig HTTP;
  HttpsConfig HTTPS;
  HttpRedirectConfig HttpRedirect;
  UsageDataConfig UsageData;
  MetricsConfig Metrics;
  AIConfig AI;
  TracingConfig Tracing;
  ManifestConfig Manifest;
  CranConfig CRAN;
  VulnsConfig Vulnerabilities;
  DistrosConfig Distros;
  SystemReqsConfig SystemRequirements;
  BiocConfig Bioconductor;
  PyPIConfig PyPI;
  OpenVSXConfig OpenVSX;
  GitConfig Git;
  DatabaseConfig Database;
  SqliteConfig Sqlite;
  PostgresConfig Postgres;
  PostgresPoolConfig PostgresPool;
  ProxyConfig Proxy;
  StorageConfig Storage;
  StorageAuditConfig StorageAudit;
  std::map<std::string, StorageAlertConfig> StorageAlerts;
  std::map<std::string, StorageConfigFile> FileStorage;
  std::map<std::string, StorageConfigS3> S3Storage;
  GroupToScopeMappingMap GroupToScopeMapping;
  RoleToScopeMappingMap RoleToScopeMapping;
  SwaggerConfig Swagger;
  config::Priority Priorities;
  ConcurrencyStringMap Priority;
  DebugConfig Debug;
  SupportWindowConfig Support;
  LauncherConfig Launcher;
  config::EvictionPolicy Default_EvictionPolicy;
  std::map<std::string, config::EvictionPolicy> EvictionPolicy;
  LoggingConfig Logging;
  AuditLogConfig AuditLog;
  BootstrapConfig Bootstrap;
  FeatureFlagsConfig FeatureFlags;

  // The absolute path of the file that was read, or empty.
  const std::string& SourceFile() const { return source_file_; }
  void SetSourceFile(std::string path) { source_file_ = std::move(path); }

  // The key of the secret settings; empty (location none) until the key set-up fills it, and
  // kept by the copy a reload reads into.
  const Key& KeySource() const { return key_source_; }
  void SetKeySource(Key key) { key_source_ = std::move(key); }

  // When the record was last loaded; guarded by the reload lock.
  timeutil::Time LastReload() const;
  void SetLastReload(const timeutil::Time& t);
  // Null in a record that NewDefaultConfiguration did not make.
  const std::shared_ptr<std::shared_mutex>& ReloadLock() const { return reload_lock_; }

 private:
  friend Configuration NewDefaultConfiguration();

  std::string source_file_;
  Key key_source_;
  timeutil::Time last_reload_;
  std::shared_ptr<std::shared_mutex> reload_lock_;
};

// A new record holding every key's built-in default, one empty "default" builder, empty maps
// elsewhere and a new reload lock. Reads TMPDIR and DRAVIK_KUBE_TOKEN.
Configuration NewDefaultConfiguration();

// The words of RetainFetchedPackages: "auto", "yes", "true" keep fetched packages; "no", "false" do not.
enum class PackageCaching { kUnknown, kRetain, kDiscard };
PackageCaching PackageCachingWord(std::string_view word);

// The ten storage class names.
const std::vector<std::string>& StorageClassNames();

}  // namespace qv::config
