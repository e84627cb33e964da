// Server-start resolution: the sample server configuration resolved as the migration program
// starts, a reload of it (by call and by the hang-up signal), the first failing setting of each
// kind, and the settings resolution fills or normalises.
#include "config/resolution.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/key_table.h"
#include "config/loading.h"
#include "config/loggers.h"
#include "foundation/log/line_logger.h"
#include "foundation/project/installation_root.h"
#include "foundation/testing/env.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/strings.h"

namespace qv::config {
namespace {

std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint32_t ModeOf(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffff;
}

// The standard line logger into a string for one test; lines lose their date and time prefix.
class ScopedStdLog {
 public:
  ScopedStdLog() { log::StdLogger().SetOutput(out_); }
  ~ScopedStdLog() { log::StdLogger().SetOutput(log::Stderr()); }
  std::string Lines() {
    std::string kept;
    for (const std::string& line : text::Split(out_->Text(), "\n")) {
      if (line.size() > 20) kept += line.substr(20) + "\n";  // after "2006/01/02 15:04:05 "
    }
    return kept;
  }

 private:
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
};

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override { qv::testing::UnsetEnv("DRAVIK_CONFIG"); }
  void TearDown() override {
    SetProcessArgs({"prog"});
    SetConfig(nullptr);
    ClearReloadHooks();
  }

  // The sample file with its folder placeholder filled, written below the test's folder.
  std::string WriteSample(const std::string& extra = "") {
    std::string text = Slurp(std::string(QV_SOURCE_DIR) + "/src/config/testdata/resolution/server.conf");
    EXPECT_FALSE(text.empty());
    text = text::ReplaceAll(text, "@ROOT@", dir_.path()) + extra;
    dir_.Mkdir("tmp");
    return dir_.Write("server.conf", text);
  }

  // A default configuration whose directories live in the test's folder, ready to resolve.
  Configuration Local() {
    Configuration c = NewDefaultConfiguration();
    c.SetLogger(logger_);
    c.Server.DataDir = dir_ / "data";
    c.Server.TempDir = dir_.Mkdir("tmp");
    c.Server.SockFileDir = dir_.Mkdir("run");
    return c;
  }

  Error ResolveLocal(Configuration& c, bool serving) {
    shutdown::Stopper stopper = shutdown::NewStopper({});
    return ResolveWithStop(c, stopper, serving);
  }

  std::string Logged() { return out_->Text(); }

  testing::TempDir dir_;
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  std::shared_ptr<const log::Logger> logger_ = testing::CaptureLogger(out_);
  testing::ScopedDefaultLogger scoped_{logger_};
};

TEST_F(Resolution, SampleConfigurationResolvesAsMigrationStarts) {
  dir_.Write("offline/pypi/v2/1/checkpoints.json", R"({"checkpoints": [{"id": "old"}, {"id": "new"}]})");
  dir_.Write("offline/pypi/v2/1/rsf/new.rsf.requirements.txt", "abc");
  const std::string file = WriteSample();
  SetProcessArgs({"prog", "--config", file});
  shutdown::Stopper stopper = shutdown::NewStopper({});
  int hooks_before = 0;
  AddReloadHook([&](std::shared_ptr<Configuration>) { ++hooks_before; });

  ASSERT_FALSE(InitConfig(true, true, logger_, stopper, false));
  std::shared_ptr<Configuration> c = GetConfig();
  ASSERT_TRUE(c);

  // Directories with their modes.
  EXPECT_EQ(ModeOf(dir_ / "data"), 0701u);
  EXPECT_EQ(ModeOf(dir_ / "data/packages/staging"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "data/git"), 0700u);

  // What the migration reads.
  EXPECT_EQ(c->Database.Provider, kPostgresProvider);
  EXPECT_EQ(c->Sqlite.DbPath(), dir_ / "sqlite/packages.db");
  EXPECT_EQ(c->Sqlite.MetricsDbPath(), dir_ / "sqlite/packages-metrics.db");
  EXPECT_EQ(c->Postgres.UsageDataURL, "postgres://admin@db.example.com/packages");
  EXPECT_EQ(c->Postgres.UsageDataPassword.Raw(), "s3cret");
  EXPECT_EQ(c->Postgres.UsageDataPassword.Location, "Postgres.Password");
  EXPECT_TRUE(c->Postgres.UsageDataPassword.IsOverwritten());

  // Addresses.
  EXPECT_EQ(c->Server.Address, "https://packages.example.com/pm/");
  EXPECT_EQ(c->Server.ServerAddress().Path, "/pm/");
  EXPECT_EQ(c->Swagger.BasePath, "/pm/");
  EXPECT_EQ(c->CRAN.GetManifestURL(), "https://mirror.example.com/manifests/manifest");
  EXPECT_EQ(c->CRAN.GetServerRootURL(), "https://mirror.example.com/manifests");
  EXPECT_EQ(c->Bioconductor.GetManifestURL(), "https://mirror.example.com/manifests/bioc/manifest");
  EXPECT_EQ(c->Vulnerabilities.GetManifestURL(), "https://mirror.example.com/manifests");
  EXPECT_EQ(c->OpenVSX.GetManifestURL(), "https://mirror.example.com/manifests/openvsx/v1");
  EXPECT_EQ(c->PyPI.GetManifestURL(), "file://" + dir_.path() + "/offline/pypi");
  EXPECT_EQ(*c->Distros.GetManifestURL(), "https://mirror.example.com/manifests/distros/v2/distros.json");
  EXPECT_EQ(*c->SystemRequirements.GetManifestURL(), "https://mirror.example.com/manifests/sysreqs/v1");

  EXPECT_EQ(c->Bioconductor.EnabledVersions, (std::vector<std::string>{"3.20", "3.19", "3.18"}));
  // SHA-256 of "abc", the requirements file of the newest checkpoint.
  EXPECT_EQ(c->PyPI.ReloadableSettings()->Values().OfflineHash,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(c->CRAN.CachePackages());
  EXPECT_TRUE(c->Bioconductor.CachePackages());
  EXPECT_FALSE(c->PyPI.CachePackages());
  EXPECT_TRUE(c->OpenVSX.CachePackages());
  EXPECT_TRUE(c->Database.EnableSchemaModifiers());

  // The hooks of before were dropped; the resolution's own is the only one.
  ReloadConfig(true);
  EXPECT_EQ(hooks_before, 0);

  const std::string d = dir_.path();
  std::string want = "level=INFO msg=\"Loaded server configuration from " + file + "\"\n" +
                     "level=INFO msg=\"Creating data directory: " + d + "/data\"\n";
  for (const char* cls : {"binaries", "bioconductor", "cache", "cran", "metrics", "packages", "persistent", "pypi",
                          "vsx", "git"}) {
    want += fmt::format("level=INFO msg=\"Creating {0} directory: {1}/data/{0}\"\n", cls, d);
  }
  want +=
      "level=INFO msg=\"Creating staging directory: " + d + "/data/packages/staging\"\n"
      "level=DEBUG msg=\"`[Postgres].UsageDataURL` is not set, defaulting to `[Postgres].URL`\"\n"
      "level=DEBUG msg=\"`[Postgres].UsageDataPassword` is not set, defaulting to `[Postgres].Password`\"\n"
      "level=INFO msg=\"Using HTTP access log: " + d + "/logs/access.log\"\n"
      "level=INFO msg=\"Using Server log(s): STDERR\"\n"
      "level=INFO msg=\"Added trailing slash to the configured server address: https://packages.example.com/pm/\"\n"
      "level=INFO msg=\"API Token authentication enabled\"\n"
      "level=INFO msg=\"Authentication default for new repos disabled\"\n"
      "level=DEBUG msg=\"Device authentication\" type=internal\n"
      "level=WARN msg=\"The PyPI.ManifestURL setting has been deprecated and will be removed in a future release, "
      "please use the new Manifest.URL setting\"\n"
      "level=INFO msg=\"Configured to serve PyPI data from a directory. Checking path '" + d + "/offline/pypi'.\"\n"
      "level=DEBUG msg=\"Updated hash for PyPI offline data directory: "
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n";
  for (const char* source : {"CRAN", "Bioconductor", "OpenVSX"}) {
    want += fmt::format(
        "level=INFO msg=\"Configured with a non-default Manifest.URL. Consider changing the {0}.RetainFetchedPackages "
        "setting to suit your environment\"\nlevel=DEBUG msg=\"Fetched package retention is on for {0}\"\n",
        source);
  }
  EXPECT_EQ(Logged(), want);

  // The hooks registered before were dropped; the resolution's own is the only one left.
  ReloadConfig(true);
  EXPECT_EQ(hooks_before, 0);
}

TEST_F(Resolution, OfflineHashFallsBackToRandomWithItsLine) {
  dir_.Write("offline/pypi/v2/1/checkpoints.json", R"({"checkpoints": []})");
  SetProcessArgs({"prog", "--config", WriteSample()});
  shutdown::Stopper stopper = shutdown::NewStopper({});
  ASSERT_FALSE(InitConfig(true, true, logger_, stopper, false));
  const std::string hash = GetConfig()->PyPI.ReloadableSettings()->Values().OfflineHash;
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string address = "file://" + dir_.path() + "/offline/pypi";
  EXPECT_NE(Logged().find("level=INFO msg=\"Warning: could not determine hash for PyPI requirements file in offline "
                          "data directory " + address + ". A random hash will be used.\"\n"),
            std::string::npos)
      << Logged();
  EXPECT_NE(Logged().find("level=DEBUG msg=\"Failed to determine hash for PyPI requirements file in offline data "
                          "directory " + address + "\" err=\"no checkpoints found in " + dir_.path() +
                          "/offline/pypi/v2/1/checkpoints.json\"\n"),
            std::string::npos)
      << Logged();
}

TEST_F(Resolution, FailingInitInstallsNothing) {
  SetProcessArgs({"prog", "--config", WriteSample("[Git]\nOnTagDelete = remove\n")});
  shutdown::Stopper stopper = shutdown::NewStopper({});
  Error err = InitConfig(true, true, logger_, stopper, false);
  EXPECT_EQ(err.Message(), "invalid value remove for Git.OnTagDelete; valid values are 'keep' and 'delete'");
  EXPECT_EQ(GetConfig(), nullptr);
}

TEST_F(Resolution, ReloadOfUnchangedFileLogsOnlyTheAddresses) {
  SetProcessArgs({"prog", "--config", WriteSample()});
  shutdown::Stopper stopper = shutdown::NewStopper({});
  ASSERT_FALSE(InitConfig(true, true, logger_, stopper, false));
  ScopedStdLog std_log;
  ReloadConfig(true);
  const std::string pypi = "file://" + dir_.path() + "/offline/pypi";
  EXPECT_EQ(std_log.Lines(),
            "Updating CRAN.ManifestURL to https://mirror.example.com/manifests/manifest\n"
            "Updating Bioconductor.ManifestURL to https://mirror.example.com/manifests/bioc/manifest\n"
            "Updating PyPI.ManifestURL to " + pypi + "\n"
            "Updating Vulns.ManifestURL to https://mirror.example.com/manifests\n");
}

TEST_F(Resolution, HangupReloadUpdatesAManifestSetting) {
  const std::string file = WriteSample();
  SetProcessArgs({"prog", "--config", file});
  shutdown::Stopper stopper = shutdown::NewStopper({});
  ASSERT_FALSE(InitConfig(true, true, logger_, stopper, false));
  auto resolved = GetConfig();
  ScopedStdLog std_log;
  dir_.Write("server.conf", Slurp(file) + "[CRAN]\nSchemaVersion = v9\nManifestPinned = 2024-05-01\n");
  StartHangupListener();
  ASSERT_EQ(::raise(SIGHUP), 0);
  const std::string want = "Updating CRAN.SchemaVersion to v9.\n";
  for (int i = 0; i < 500 && std_log.Lines().find("Updating Database") == std::string::npos &&
                  std_log.Lines().find("Updating Vulns.ManifestURL") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(std_log.Lines().find("Updating CRAN.ManifestPinned to 2024-05-01\n"), std::string::npos)
      << std_log.Lines();
  EXPECT_NE(std_log.Lines().find(want), std::string::npos) << std_log.Lines();
  // The resolved record and the reloaded copy share the CRAN settings.
  const ManifestSettings v = resolved->CRAN.ReloadableSettings()->Values();
  EXPECT_EQ(v.SchemaVersion, "v9");
  EXPECT_EQ(v.Pin.String(), "2024-05-01");
  EXPECT_EQ(resolved->CRAN.ReloadableSettings()->ManifestPath(), "https://mirror.example.com/manifests/manifest/v9");
}

// The first failing setting of each kind and its message.
TEST_F(Resolution, FirstFailingSettingNamesIt) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> set;
    std::string error;
  };
  const Case cases[] = {
      {"cran_pin", [](Configuration& c) { c.CRAN.ManifestPinned.value = "2024-5-01"; },
       "invalid CRAN.ManifestPinned setting 2024-5-01; CRAN.ManifestPinned must be a valid date in YYYY-MM-DD format"},
      {"pypi_pin_before_bioc",
       [](Configuration& c) {
         c.PyPI.ManifestPinned.value = "yesterday";
         c.Bioconductor.ManifestPinned.value = "x";
       },
       "invalid PyPI.ManifestPinned setting yesterday; PyPI.ManifestPinned must be a valid date in YYYY-MM-DD format"},
      {"package_cache", [](Configuration& c) { c.Server.PackageCacheSize = 1499; },
       "Server.PackageCacheSize must be at least 1500"},
      {"memory_cache_one_byte", [](Configuration& c) { c.Server.MemoryCacheSize.ByteSize.bytes = 1; },
       "Server.MemoryCacheSize must be at least 100MB"},
      {"memory_cache_99mb", [](Configuration& c) { c.Server.MemoryCacheSize.ByteSize.bytes = 99 << 20; },
       "Server.MemoryCacheSize must be at least 100MB"},
      {"compression", [](Configuration& c) { c.Server.PackageRewriteCompressionLevel = 10; },
       "Server.PackageRewriteCompressionLevel must be between 1 and 9"},
      {"descriptor_schedule", [](Configuration& c) { c.Server.UsageDataSchedule = "@daily"; },
       "When non-blank, Server.UsageDataSchedule must use a valid crontab format."},
      {"six_field_schedule", [](Configuration& c) { c.Server.EvictionSweepSchedule = "0 0 1 * * *"; },
       "When non-blank, Server.EvictionSweepSchedule must use a valid crontab format."},
      {"packages_schedule", [](Configuration& c) { c.Server.PackagesEvictionSchedule = "61 * * * *"; },
       "When non-blank, Server.PackagesEvictionSchedule must use a valid crontab format."},
      {"landing_missing", [this](Configuration& c) { c.Server.LandingPage = dir_ / "missing.html"; },
       "Server.LandingPage points to a location that does not exist."},
      {"landing_dir", [this](Configuration& c) { c.Server.LandingPage = dir_.Mkdir("landing"); },
       "Server.LandingPage must point to a file, not a directory."},
      {"poll", [](Configuration& c) { c.Git.PollInterval.ns = -1; }, "Git.PollInterval must greater than or equal to 0."},
      {"tag_delete", [](Configuration& c) { c.Git.OnTagDelete = "Remove"; },
       "invalid value remove for Git.OnTagDelete; valid values are 'keep' and 'delete'"},
      {"audit_59s", [](Configuration& c) { c.StorageAudit.CacheTimeout.ns = int64_t{59} * 1000000000; },
       "StorageAudit.CacheTimeout must be greater than one minute"},
      {"unnamed_builder", [](Configuration& c) { c.Builder[""] = {}; },
       "Cannot parse unnamed builder configuration. For simple configurations use `[Builder \"default\"]`."},
      {"kube_builder",
       [](Configuration& c) {
         c.Default_Builder.MaxJobConc = 0;
         c.Builder["kube"].KubeEnabled = true;
         c.Builder["kube"].MaxJobConc = 0;
       },
       "Builder[kube].MaxJobConc must be between 1 and 200."},
      {"postgres_url", [](Configuration& c) { c.Database.Provider = " PostgreS "; },
       "Must supply Postgres.URL property when selecting Postgres as your Database.Provider"},
      {"pool",
       [](Configuration& c) {
         c.Database.Provider = "postgres";
         c.Postgres.URL = "postgres://db/x";
         c.PostgresPool.MaxOpenConnections = 9;
       },
       "Invalid PostgresPool.MaxOpenConnections setting 9. Must be either 0 or greater than or equal to 10"},
      {"azure_secret",
       [](Configuration& c) {
         c.Database.Provider = "postgres";
         c.Postgres.URL = "postgres://db/x";
         c.Postgres.AzureClientId = "id";
       },
       "Postgres.AzureClientSecret cannot be empty when Postgres.AzureClientId is set"},
      {"azure_explicit_usage_password",
       [](Configuration& c) {
         c.Database.Provider = "postgres";
         c.Postgres.URL = "postgres://db/x";
         c.Server.UsageDataEnabled = true;
         c.Postgres.AzureClientId = "id";
         c.Postgres.AzureClientSecret.SetValue("secret");
         c.Postgres.AzureTenantId = "tenant";
         c.Postgres.UsageDataPassword.SetValue("pw");
       },
       "Postgres.UsageDataPassword must be empty when Postgres.AzureClientId is set"},
      {"sqlite_name", [](Configuration& c) { c.Sqlite.Name = ""; }, "The SQLite database name must be defined."},
      {"cran_limit", [](Configuration& c) { c.CRAN.LimitMinorVersion = "4 1"; },
       "Invalid CRAN.LimitMinorVersion setting 4 1. CRAN.LimitMinorVersion must be a valid version string."},
      {"bioc_limit", [](Configuration& c) { c.Bioconductor.LimitMinorVersion = "3 19"; },
       "Invalid Bioconductor.LimitMinorVersion setting 3 19. Bioconductor.LimitMinorVersion must be a valid version "
       "string."},
      {"retry_limit", [](Configuration& c) { c.PyPI.DownloadRetryLimit = 51; },
       "Invalid PyPI.DownloadRetryLimit setting 51. Must be between 1 and 50"},
      {"chunk_size", [](Configuration& c) { c.Cache.ChunkSize.bytes = 100 * 1024 - 1; },
       "Invalid Cache.ChunkSize setting 102399B. Must be between 100KB and 100MB."},
      {"retention", [](Configuration& c) { c.Bioconductor.RetainFetchedPackages = "sometimes"; },
       "invalid value for Bioconductor.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configuration c = Local();
    tc.set(c);
    Error err = ResolveLocal(c, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), tc.error);
  }
}

// Errors of other units keep their own texts; the wrapping ones start with their own words, and
// no password of an address reaches the message.
TEST_F(Resolution, WrappedFailuresStartWithTheirSetting) {
  struct Case {
    std::function<void(Configuration&)> set;
    std::string prefix;
  } cases[] = {
      {[](Configuration& c) { c.Server.Address = "https://admin:hunter2@host:port/"; },
       "Error: Unable to initialize the server address: "},
      {[](Configuration& c) { c.Server.Address = "https://admin:hunter2/x@host/"; },
       "Error: Unable to initialize the server address: "},
      {[](Configuration& c) { c.Server.Address = "https://admin:hunter2#x@host:port/"; },
       "Error: Unable to initialize the server address: "},
      {[](Configuration& c) { c.CRAN.ManifestURL = "https://user:hunter2?x@mirror:bad/manifest"; },
       "error parsing `CRAN.ManifestURL`: parse \"https://user:xxxxx@mirror:bad/manifest\""},
      {[](Configuration& c) {
         c.Bootstrap.Enabled = true;
         c.Bootstrap.PublicKey = "bm90IGEga2V5";
       },
       "Invalid Bootstrap.PublicKey setting: "},
      {[](Configuration& c) { c.CRAN.ManifestURL = "https://user:hunter2@mirror:bad/manifest"; },
       "error parsing `CRAN.ManifestURL`: parse \"https://user:xxxxx@mirror:bad/manifest\""},
      {[](Configuration& c) { c.Server.AccessLogFormat.value = "fancy"; },
       ValidateAccessLogFormat("fancy").error().Message()},
      {[](Configuration& c) { c.Priority["high"] = {}; }, ConcurrencyStringMap{{{"high", {}}}}.Verify().Message()},
  };
  for (const auto& tc : cases) {
    Configuration c = Local();
    tc.set(c);
    Error err = ResolveLocal(c, false);
    ASSERT_TRUE(err);
    EXPECT_FALSE(tc.prefix.empty());
    EXPECT_EQ(err.Message().rfind(tc.prefix, 0), 0u) << err.Message();
    EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
  }
}

// Settings resolution fills in or normalises, and the settings that pass at their limits.
TEST_F(Resolution, FilledAndNormalisedSettings) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> set;
    std::function<void(const Configuration&)> check;
  };
  const std::string& root = project::InstallationRoot();
  const Case cases[] = {
      {"empty_address",
       [](Configuration& c) { c.Server.Address = ""; },
       [](const Configuration& c) {
         EXPECT_EQ(c.Server.Address, "/");
         EXPECT_EQ(c.Swagger.BasePath, "/");
       }},
      {"base_path_api_suffix", [](Configuration& c) { c.Swagger.BasePath = "/x/__api__"; },
       [](const Configuration& c) { EXPECT_EQ(c.Swagger.BasePath, "/x"); }},
      {"base_path_relative", [](Configuration& c) { c.Swagger.BasePath = "api"; },
       [](const Configuration& c) { EXPECT_EQ(c.Swagger.BasePath, "/api"); }},
      {"base_path_only_api", [](Configuration& c) { c.Swagger.BasePath = "/__api__"; },
       [](const Configuration& c) { EXPECT_EQ(c.Swagger.BasePath, "/"); }},
      {"unknown_provider_lowered", [](Configuration& c) { c.Database.Provider = " MySQL "; },
       [](const Configuration& c) { EXPECT_EQ(c.Database.Provider, "mysql"); }},
      {"memory_cache_off_and_limits",
       [](Configuration& c) {
         c.Server.MemoryCacheSize.ByteSize.bytes = 0;
         c.Cache.ChunkSize.bytes = 100 * 1024;
         c.Server.PackageRewriteBufferSize.bytes = 1023;
         c.StorageAudit.CacheTimeout.ns = int64_t{60} * 1000000000;
         c.Git.OnTagDelete = "KEEP";
       },
       [](const Configuration& c) {
         EXPECT_EQ(c.Server.PackageRewriteBufferSize.bytes, 2048u);
         EXPECT_EQ(c.Git.OnTagDelete, "keep");
       }},
      {"memory_cache_100mb_chunk_100mb",
       [](Configuration& c) {
         c.Server.MemoryCacheSize.ByteSize.bytes = 100 << 20;
         c.Cache.ChunkSize.bytes = 100 << 20;
         c.Server.PackageRewriteBufferSize.bytes = 1024;
       },
       [](const Configuration& c) { EXPECT_EQ(c.Server.PackageRewriteBufferSize.bytes, 1024u); }},
      {"kube_off_not_checked", [](Configuration& c) { c.Builder["plain"].MaxJobConc = 0; },
       [](const Configuration&) {}},
      {"builder_template",
       [](Configuration& c) {
         c.Default_Builder.KubeToken = "tok";
         c.Default_Builder.MaxJobConc = 7;
         c.Default_Builder.S3BucketOwnerFullControl = true;
         c.Builder["own"].MaxJobConc = 3;
       },
       [](const Configuration& c) {
         EXPECT_EQ(c.Builder.at("own").KubeToken, "tok");
         EXPECT_EQ(c.Builder.at("own").MaxJobConc, 3);
         EXPECT_EQ(c.Builder.at("default").MaxJobConc, 7);
         EXPECT_EQ(c.Builder.at("default").S3BucketOwnerFullControl, std::optional<bool>(true));
       }},
      {"azure_filled_usage_password",
       [](Configuration& c) {
         c.Database.Provider = "postgres";
         c.Postgres.URL = "postgres://db/x";
         c.Server.UsageDataEnabled = true;
         c.Postgres.AzureClientId = "id";
         c.Postgres.AzureClientSecret.SetValue("secret");
         c.Postgres.AzureTenantId = "tenant";
       },
       [](const Configuration& c) {
         EXPECT_TRUE(c.Postgres.UsageDataPassword.IsOverwritten());
         EXPECT_EQ(c.Postgres.UsageDataURL, "postgres://db/x");
       }},
      {"system_log_items", [](Configuration& c) { c.Logging.SystemLog = "STDOUT, logs/server.log,stdout"; },
       [this, root](const Configuration&) {
         EXPECT_NE(Logged().find("msg=\"Using Server log(s): STDOUT, " + root + "/logs/server.log, " + root +
                                 "/stdout\""),
                   std::string::npos)
             << Logged();
       }},
      {"bioc_versions", [](Configuration& c) { c.Bioconductor.EnabledVersions = {"3.19,3.20,,3.19"}; },
       [](const Configuration& c) {
         EXPECT_EQ(c.Bioconductor.EnabledVersions, (std::vector<std::string>{"3.20", "3.19"}));
       }},
      {"filled_from_machine",
       [](Configuration& c) {
         c.Server.ServerName = "";
         c.Server.HostName = "";
         c.Graph.ConcurrentReads = 0;
       },
       [](const Configuration& c) {
         EXPECT_EQ(c.Server.ServerName.rfind("Brenn Vantor v", 0), 0u);
         EXPECT_FALSE(c.Server.HostName.empty());
         EXPECT_GT(c.Graph.ConcurrentReads, 0);
         EXPECT_EQ(c.Server.PIDFileDir, c.Server.SockFileDir);
         EXPECT_EQ(c.CRAN.ManifestThreshold.bytes, 20u << 20);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configuration c = Local();
    tc.set(c);
    Error err = ResolveLocal(c, false);
    ASSERT_FALSE(err) << err.Message();
    tc.check(c);
  }
}

// The listener checks run only when serving.
TEST_F(Resolution, ListenersAreCheckedOnlyWhenServing) {
  const std::string none =
      "Error: Neither HTTP.Listen nor HTTPS.Listen are configured; at least one listening address is required";
  const struct {
    bool serving;
    std::string http, https, error;
  } cases[] = {
      {false, "", "", ""},
      {true, "", "", none},
      {false, ":443", ":443", ""},
      {true, ":4242", "", ""},
  };
  for (const auto& tc : cases) {
    Configuration c = Local();
    c.HTTP.Listen = tc.http;
    c.HTTPS.Listen = tc.https;
    c.HTTPS.Certificate = c.HTTPS.Key = "unread.pem";
    Error err = ResolveLocal(c, tc.serving);
    EXPECT_EQ(err ? err.Message() : "", tc.error) << tc.serving << " " << tc.http;
  }
}

TEST(BiocVersionOrder, HigherFirstAndTextsLast) {
  EXPECT_TRUE(BiocVersionBefore("3.20", "3.9"));
  EXPECT_FALSE(BiocVersionBefore("3.9", "3.20"));
  EXPECT_TRUE(BiocVersionBefore("3.1", "devel"));
  EXPECT_FALSE(BiocVersionBefore("devel", "3.1"));
  EXPECT_FALSE(BiocVersionBefore("3.19", "3.19"));
}

}  // namespace
}  // namespace qv::config
