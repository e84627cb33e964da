// Manifest addresses derived from the configuration and their checks, the offline PyPI hash, the
// updates a reload applies with their log lines, and the bootstrap key state.
#include "config/reloadable_settings.h"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "config/configuration.h"
#include "foundation/log/line_logger.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/base64.h"
#include "foundation/text/strings.h"
#include "platform/files.h"

namespace qv::config {
namespace {

constexpr const char* kBase = "https://manifest.dravik.dev";

uint32_t ModeOf(const std::string& p) {
  platform::FileStatus st;
  return !platform::Status(p, &st) ? (st.mode & 07777) : 0xffffffff;
}

class ReloadableTest : public ::testing::Test {
 protected:
  ReloadableTest() { log::StdLogger().SetOutput(std_out_); }
  ~ReloadableTest() override { log::StdLogger().SetOutput(log::Stderr()); }

  Configuration Fresh() {
    Configuration c = NewDefaultConfiguration();
    c.SetLogger(logger_);
    return c;
  }
  Error Build(Configuration& c) { return c.resolveManifestSettings({}, {}); }

  std::string Logged() { return out_->Text(); }
  // The standard log's lines without their date and time prefix.
  std::string StdLines() {
    std::string kept;
    for (const std::string& line : text::Split(std_out_->Text(), "\n"))
      if (line.size() > 20) kept += line.substr(20) + "\n";
    return kept;
  }
  void ClearLogs() {
    std::lock_guard a(out_->mu);
    out_->out.clear();
    std::lock_guard b(std_out_->mu);
    std_out_->out.clear();
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  std::shared_ptr<testing::StringWriter> std_out_ = std::make_shared<testing::StringWriter>();
  std::shared_ptr<const log::Logger> logger_ = testing::CaptureLogger(out_);
  testing::ScopedDefaultLogger scoped_{logger_};
};

TEST(RedactedAddress, HidesOnlyThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://user:pw@host/x", "https://user:xxxxx@host/x"},
      {"https://user:p:w@host:8443/x?y=z", "https://user:xxxxx@host:8443/x?y=z"},
      {"https://user@host/x", "https://user@host/x"},
      // An address that parses names its own host: an "@" of its path is shown.
      {"https://host/a@b", "https://host/a@b"},
      // One that does not: the last "@" ends the user information, since a password may hold "/".
      {"https://user:p/w@host/x", "https://user:xxxxx@host/x"},
      {"http://a:b@c:bad", "http://a:xxxxx@c:bad"},
      {"file:///data/offline", "file:///data/offline"},
      {"mirror/manifest", "mirror/manifest"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactedAddress(in), want) << in;
}

TEST_F(ReloadableTest, AddressesFollowManifestURL) {
  const std::string offline = "file://" + dir_.path() + "/offline";
  struct Case {
    std::string manifest_url;
    std::function<void(Configuration&)> set;
    std::string cran, cran_root, bioc, pypi, vulns, vsx, distros, sysreqs;
  } cases[] = {
      {kBase, nullptr, std::string(kBase) + "/manifest", kBase, std::string(kBase) + "/bioc/manifest",
       std::string(kBase) + "/pypi/manifest", kBase, std::string(kBase) + "/openvsx/v1",
       std::string(kBase) + "/distros/v2/distros.json", std::string(kBase) + "/sysreqs/v1"},
      {"https://other.example/base/", nullptr, "https://other.example/base/manifest", "https://other.example/base",
       "https://other.example/base/bioc/manifest", "https://other.example/base/pypi/manifest",
       "https://other.example/base", "https://other.example/base/openvsx/v1",
       "https://other.example/base/distros/v2/distros.json", "https://other.example/base/sysreqs/v1"},
      {offline, nullptr, offline + "/manifest", offline, offline + "/bioc/manifest", offline + "/pypi/manifest", offline,
       offline + "/openvsx/v1", offline + "/distros/v2/distros.json", offline + "/sysreqs/v1"},
      // A source address set explicitly is used as written and no longer follows Manifest.URL.
      {"https://other.example",
       [](Configuration& c) {
         c.CRAN.ManifestURL = "https://cran.example/snapshots/manifest/";
         c.Distros.Version = "v3";
       },
       "https://cran.example/snapshots/manifest", "https://cran.example/snapshots",
       "https://other.example/bioc/manifest", "https://other.example/pypi/manifest", "https://other.example",
       "https://other.example/openvsx/v1", "https://cran.example/snapshots/distros/v3/distros.json",
       "https://cran.example/snapshots/sysreqs/v1"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.manifest_url);
    Configuration c = Fresh();
    c.Manifest.URL = tc.manifest_url;
    if (tc.set) tc.set(c);
    ASSERT_FALSE(Build(c));
    c.Distros.SetReloadable(c.CRAN.ReloadableSettings());
    c.SystemRequirements.SetReloadable(c.CRAN.ReloadableSettings());
    EXPECT_EQ(c.CRAN.GetManifestURL(), tc.cran);
    EXPECT_EQ(c.CRAN.GetServerRootURL(), tc.cran_root);
    EXPECT_EQ(c.Bioconductor.GetManifestURL(), tc.bioc);
    EXPECT_EQ(c.PyPI.GetManifestURL(), tc.pypi);
    EXPECT_EQ(c.Vulnerabilities.GetManifestURL(), tc.vulns);
    EXPECT_EQ(c.OpenVSX.GetManifestURL(), tc.vsx);
    // The Open VSX address does not end in "manifest", so it is its own root.
    EXPECT_EQ(c.OpenVSX.GetServerRootURL(), tc.vsx);
    EXPECT_EQ(*c.Distros.GetManifestURL(), tc.distros);
    EXPECT_EQ(*c.SystemRequirements.GetManifestURL(), tc.sysreqs);
    EXPECT_EQ(c.CRAN.ReloadableSettings()->ManifestPath(), tc.cran + "/v4");
  }
}

TEST_F(ReloadableTest, ManifestAddressChecks) {
  const std::string file = dir_.Write("plain-file");
  struct Case {
    std::string address;
    std::string error;
    std::string logged;
  } cases[] = {
      {"https://mirror.example/manifest", "", ""},
      {"http://user:hunter2@mirror.example/manifest", "",
       "level=WARN msg=\"`CRAN.ManifestURL` is configured with an insecure address "
       "(http://user:xxxxx@mirror.example/manifest).\"\n"},
      {"mirror.example/manifest", "error parsing `CRAN.ManifestURL`: parse \"mirror.example/manifest\": invalid URI for request",
       ""},
      {"https://user:hunter2@mirror:port/manifest",
       "error parsing `CRAN.ManifestURL`: parse \"https://user:xxxxx@mirror:port/manifest\": invalid port \":port\" "
       "after host",
       ""},
      // A password holding "#" or "/" unescaped: the reason may quote its bytes too.
      {"https://user:hunter2#x@mirror.example/manifest",
       "error parsing `CRAN.ManifestURL`: parse \"https://user:xxxxx@mirror.example/manifest\": net/url: invalid userinfo",
       ""},
      {"https://user:hun/ter2@mirror/manifest",
       "error parsing `CRAN.ManifestURL`: parse \"https://user:xxxxx@mirror/manifest\": invalid port \":xxxxx\" "
       "after host",
       ""},
      {"file://" + file + "/sub", "stat " + file + "/sub: not a directory",
       "level=INFO msg=\"Configured to serve CRAN data from a directory. Checking path '" + file + "/sub'.\"\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.address);
    ClearLogs();
    Configuration c = Fresh();
    Error err = c.checkManifestUrl("CRAN", tc.address);
    EXPECT_EQ(err ? err.Message() : "", tc.error);
    EXPECT_EQ(Logged(), tc.logged);
  }
}

TEST_F(ReloadableTest, MissingOfflineDirectoryIsCreatedPrivate) {
  const std::string dir = dir_ / "offline/pypi";
  Configuration c = Fresh();
  ASSERT_FALSE(c.checkManifestUrl("PyPI", "file://" + dir));
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(Logged(),
            "level=INFO msg=\"Configured to serve PyPI data from a directory. Checking path '" + dir + "'.\"\n"
            "level=WARN msg=\"Assuming offline mode and creating path '" + dir +
                "' that did not exist. You may need to run the offline downloader to use the PyPI feature.\\n\"\n"
            "level=INFO msg=\"Creating PyPI directory: " + dir + "\"\n");
}

TEST_F(ReloadableTest, OfflineHashOfNewestCheckpoint) {
  const std::string base = dir_ / "v2/1";
  const std::string checkpoints = base + "/checkpoints.json";
  ManifestSettings s;
  s.SchemaVersion = "v2";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string result;  // the hash, or the error
  } cases[] = {
      {"no_index", [] {}, "could not open checkpoints file at " + checkpoints + ": open " + checkpoints +
                              ": no such file or directory"},
      {"bad_json", [&] { dir_.Write("v2/1/checkpoints.json", "{"); },
       "could not parse checkpoints file at " + checkpoints + ": "},
      {"no_checkpoints", [&] { dir_.Write("v2/1/checkpoints.json", R"({"checkpoints": []})"); },
       "no checkpoints found in " + checkpoints},
      {"no_requirements", [&] { dir_.Write("v2/1/checkpoints.json", R"({"checkpoints": [{"id": "a"}, {"id": "b"}]})"); },
       "could not open requirements file at " + base + "/rsf/b.rsf.requirements.txt: open " + base +
           "/rsf/b.rsf.requirements.txt: no such file or directory"},
      {"requirements_directory", [&] { dir_.Mkdir("v2/1/rsf/b.rsf.requirements.txt"); },
       "could not read requirements file at " + base + "/rsf/b.rsf.requirements.txt: read " + base +
           "/rsf/b.rsf.requirements.txt: is a directory"},
      {"newest_read",
       [&] {
         dir_.Write("v2/1/checkpoints.json", R"({"Checkpoints": [{"ID": "a"}, {"id": "c"}]})");
         dir_.Write("v2/1/rsf/a.rsf.requirements.txt", "older");
         dir_.Write("v2/1/rsf/c.rsf.requirements.txt", "abc");
       },
       // SHA-256 of "abc".
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    tc.arrange();
    auto hash = getRSFHash(dir_.path(), s);
    const std::string got = hash ? *hash : hash.error().Message();
    EXPECT_EQ(got.substr(0, tc.result.size()), tc.result);
  }
  const std::string a = randomHash(), b = randomHash();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Caches follow the values they are derived from.
TEST_F(ReloadableTest, CachesAreEmptiedWithTheirSources) {
  ManifestSettings v;
  v.ManifestURL = "https://a.example/x/manifest/";
  v.SchemaVersion = "v4";
  ReloadableSettings r(v);
  EXPECT_EQ(r.ManifestPath(), "https://a.example/x/manifest/v4");
  EXPECT_EQ(r.GetServerRootURL(), "https://a.example/x");
  r.Edit([](ManifestSettings& m) { m.SchemaVersion = "v5"; });
  EXPECT_EQ(r.ManifestPath(), "https://a.example/x/manifest/v5");
  r.Edit([](ManifestSettings& m) { m.ManifestURL = "https://b.example/pypi/manifest"; });
  EXPECT_EQ(r.GetManifestURL(), "https://b.example/pypi/manifest");
  EXPECT_EQ(r.GetServerRootURL(), "https://b.example/pypi");
  EXPECT_EQ(r.ManifestPath(), "https://b.example/pypi/manifest/v5");
}

// A reload hands the new configuration to the updates; each change is one line on the standard log.
TEST_F(ReloadableTest, UpdatesLogEachChange) {
  const std::string base = kBase;
  const std::string cran = "Updating CRAN.ManifestURL to " + base + "/manifest\n";
  const std::string bioc = "Updating Bioconductor.ManifestURL to " + base + "/bioc/manifest\n";
  const std::string pypi = "Updating PyPI.ManifestURL to " + base + "/pypi/manifest\n";
  const std::string vulns = "Updating Vulns.ManifestURL to " + base + "\n";
  struct Case {
    const char* name;
    std::function<void(Configuration&)> change;
    std::string lines;
    std::function<void(const Configuration&)> check;
  } cases[] = {
      {"unchanged", [](Configuration&) {}, cran + bioc + pypi + vulns, nullptr},
      {"cran_values",
       [](Configuration& n) {
         n.CRAN.LimitMinorVersion = "4.1";
         n.CRAN.ManifestPinned.value = "2024-02-30";
         n.CRAN.SchemaVersion = "v5";
         n.CRAN.ForceMajorVersion = 3;
         n.CRAN.FutureMigrator = true;
         n.Database.SetSchemaModifiers(false);
       },
       "Updating CRAN.LimitMinorVersion to 4.1\n"
       "Unable to update CRAN.ManifestPinned setting 2024-02-30; CRAN.ManifestPinned must be a valid date in "
       "YYYY-MM-DD format\n" +
           cran + "Updating CRAN.SchemaVersion to v5.\nUpdating CRAN.ForceMajorVersion to 3.\n" +
           "Updating CRAN.FutureMigrator to true.\n" + bioc + pypi +
           "Updating Database.EnableSchemaModifiers to false.\n" + vulns,
       [base](const Configuration& c) {
         const ManifestSettings v = c.CRAN.ReloadableSettings()->Values();
         EXPECT_EQ(v.LimitMinorVersion.String(), "4.1");
         EXPECT_EQ(v.Pin.String(), "2024-01-15");
         EXPECT_EQ(c.CRAN.ReloadableSettings()->ManifestPath(), base + "/manifest/v5");
         EXPECT_FALSE(c.Database.EnableSchemaModifiers());
       }},
      {"pypi_pin_cleared_after_address", [](Configuration& n) { n.PyPI.ManifestPinned.value = ""; },
       cran + bioc + pypi + "Updating PyPI.ManifestPinned to \n" + vulns,
       [](const Configuration& c) { EXPECT_EQ(c.PyPI.ReloadableSettings()->Values().Pin.String(), ""); }},
      {"pypi_bad_pin_kept", [](Configuration& n) { n.PyPI.ManifestPinned.value = "soon"; },
       cran + bioc + pypi +
           "Unable to update PyPI.ManifestPinned setting soon; PyPI.ManifestPinned must be a valid date in "
           "YYYY-MM-DD format\n" +
           vulns,
       [](const Configuration& c) { EXPECT_EQ(c.PyPI.ReloadableSettings()->Values().Pin.String(), "2024-01-15"); }},
      {"bad_limit_and_address",
       [](Configuration& n) {
         n.Bioconductor.LimitMinorVersion = "3 19";
         n.Bioconductor.ManifestURL = "https://u:hunter2@bioc:x/manifest";
       },
       cran +
           "Unable to update Bioconductor.LimitMinorVersion via SIGHUP: Unable to parse version that contains "
           "whitespace: '3 19'\n"
           "Unable to update Bioconductor.ManifestURL via SIGHUP: error parsing `Bioconductor.ManifestURL`: parse "
           "\"https://u:xxxxx@bioc:x/manifest\": invalid port \":x\" after host\n" +
           pypi + vulns,
       [base](const Configuration& c) { EXPECT_EQ(c.Bioconductor.GetManifestURL(), base + "/bioc/manifest"); }},
      {"moved_service",
       [](Configuration& n) {
         n.Manifest.URL = "https://mirror.example/";
         n.Vulnerabilities.SchemaVersion = "vulns2";
       },
       "Updating CRAN.ManifestURL to https://mirror.example/manifest\n"
       "Updating Bioconductor.ManifestURL to https://mirror.example/bioc/manifest\n"
       "Updating PyPI.ManifestURL to https://mirror.example/pypi/manifest\n"
       "Updating Vulns.ManifestURL to https://mirror.example\nUpdating Vulnerabilities.SchemaVersion to vulns2.\n",
       [base](const Configuration& c) {
         EXPECT_EQ(c.CRAN.ReloadableSettings()->Values().URL, "https://mirror.example/");
         // Open VSX is never reloaded.
         EXPECT_EQ(c.OpenVSX.GetManifestURL(), base + "/openvsx/v1");
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configuration c = Fresh();
    c.CRAN.ManifestPinned.value = c.PyPI.ManifestPinned.value = "2024-01-15";
    ASSERT_FALSE(Build(c));
    c.Database.SetReloadableSettings(std::make_shared<DatabaseReloadableSettings>(c.Database.SchemaModifiers()));
    // The copy a reload reads into shares the records.
    Configuration n = c;
    tc.change(n);
    ClearLogs();
    c.CRAN.updateReloadableConfig(n);
    c.Bioconductor.updateReloadableConfig(n);
    c.PyPI.updateReloadableConfig(n);
    c.Database.updateReloadableConfig(n);
    c.Vulnerabilities.updateReloadableConfig(n);
    EXPECT_EQ(StdLines(), tc.lines);
    if (tc.check) tc.check(c);
  }
}

std::string NewPublicKeyText() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(1024), EVP_PKEY_free);
  if (!pkey) return "";
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(pkey.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "type-specific", nullptr);
  unsigned char* data = nullptr;
  size_t len = 0;
  const bool ok = ctx && OSSL_ENCODER_to_data(ctx, &data, &len) == 1;
  OSSL_ENCODER_CTX_free(ctx);
  if (!ok) return "";
  std::string pem(reinterpret_cast<char*>(data), len);
  OPENSSL_free(data);
  return text::kStdEncoding.Encode(pem);
}

TEST_F(ReloadableTest, BootstrapKeyFollowsReloads) {
  const std::string key = NewPublicKeyText();
  ASSERT_FALSE(key.empty());
  Configuration c = Fresh();
  c.Bootstrap.Enabled = true;
  c.Bootstrap.PublicKey = key;
  ASSERT_FALSE(c.Bootstrap.ValidatePublicKey());
  EXPECT_TRUE(c.Bootstrap.GetPublicKey().second);

  struct Case {
    bool enabled;
    std::string key;
    bool found;
    std::string logged;
  } cases[] = {
      {true, "bm90IGEga2V5", false,
       "level=DEBUG msg=\"Updating reloadable bootstrap configuration\"\n"
       "level=WARN msg=\"Reloaded bootstrap configuration is invalid\" error="},
      {true, key, true, "level=DEBUG msg=\"Updating reloadable bootstrap configuration\"\n"},
      {false, key, false, "level=DEBUG msg=\"Updating reloadable bootstrap configuration\"\n"},
  };
  for (const Case& tc : cases) {
    ClearLogs();
    Configuration n = c;
    n.Bootstrap.Enabled = tc.enabled;
    n.Bootstrap.PublicKey = tc.key;
    c.Bootstrap.updateReloadableConfig(n);
    // Both records see the shared state.
    EXPECT_EQ(c.Bootstrap.GetPublicKey().second, tc.found);
    EXPECT_EQ(n.Bootstrap.GetPublicKey().first.has_value(), tc.found);
    EXPECT_EQ(Logged().substr(0, tc.logged.size()), tc.logged);
  }
}

}  // namespace
}  // namespace qv::config
