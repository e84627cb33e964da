// Fresh configurations: the defaults that come from the environment, the built-in builder, and the
// independence of records made one after the other.
#include <gtest/gtest.h>

#include "config/configuration.h"
#include "foundation/testing/env.h"
#include "foundation/text/duration.h"

namespace qv::config {
namespace {

using testing::ScopedEnv;

TEST(NewDefaultConfigurationTest, DefaultsFromTheEnvironment) {
  struct { const char* tmpdir; const char* want; } cases[] = {{"/scratch", "/scratch"}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const auto& tc : cases) {
    ScopedEnv tmp("TMPDIR", tc.tmpdir);
    EXPECT_EQ(NewDefaultConfiguration().Server.TempDir, tc.want);
  }
  {
    ScopedEnv kube("DRAVIK_KUBE_TOKEN", "tok");
    Configuration c = NewDefaultConfiguration();
    EXPECT_EQ(c.Default_Builder.KubeToken, "tok");
    EXPECT_EQ(c.Builder.at("default").KubeToken, "");
  }
  ScopedEnv kube("DRAVIK_KUBE_TOKEN", nullptr);
  EXPECT_EQ(NewDefaultConfiguration().Default_Builder.KubeToken, "");
}

TEST(NewDefaultConfigurationTest, SubsectionsAndMaps) {
  Configuration c = NewDefaultConfiguration();
  ASSERT_EQ(c.Builder.size(), 1u);
  EXPECT_EQ(c.Builder.at("default").MaxJobConc, 0);
  EXPECT_EQ(c.Builder.at("default").S3BucketRegion, "");
  EXPECT_FALSE(c.Builder.at("default").S3BucketOwnerFullControl.has_value());
  EXPECT_EQ(c.Default_Builder.MaxJobConc, 3);
  EXPECT_EQ(c.Default_Builder.S3BucketOwnerFullControl, std::optional<bool>(true));
  EXPECT_TRUE(c.StorageAlerts.empty());
  EXPECT_TRUE(c.FileStorage.empty());
  EXPECT_TRUE(c.S3Storage.empty());
  EXPECT_TRUE(c.EvictionPolicy.empty());
  EXPECT_TRUE(c.IdentityFederation.empty());
  EXPECT_TRUE(c.Priority.empty());
  EXPECT_TRUE(c.Bioconductor.EnabledVersions.empty());
  EXPECT_EQ(c.Priorities.List(), (std::vector<int64_t>{0, 1}));
  EXPECT_TRUE(c.Debug.Stacks);
  EXPECT_EQ(c.Cluster.FollowerTimeout.ns, 10 * text::kSecond);
  EXPECT_EQ(c.Vulnerabilities.ManifestURL, c.Manifest.URL);
  EXPECT_EQ(c.CRAN.ManifestURL, c.Manifest.URL + "/manifest");
  EXPECT_EQ(c.Default_EvictionPolicy.MaxAge.ns, 2592000 * text::kSecond);
  EXPECT_TRUE(c.Database.SchemaModifiers());
  EXPECT_EQ(c.SourceFile(), "");
  EXPECT_TRUE(c.LastReload().IsZero());
  EXPECT_FALSE(c.Launcher.IsAutoConfig());
  EXPECT_FALSE(c.Launcher.Privileged());
}

TEST(NewDefaultConfigurationTest, RecordsAreIndependent) {
  Configuration a = NewDefaultConfiguration();
  Configuration b = NewDefaultConfiguration();
  a.Server.DataDir = "/srv";
  a.Server.CustomHeaders.push_back("X-A: 1");
  a.Bioconductor.EnabledVersions.push_back("3.18");
  a.Builder.at("default").MaxJobConc = 7;
  a.Builder["nightly"] = a.Default_Builder;
  a.FeatureFlags.Enabled.names.push_back("x");
  a.Default_EvictionPolicy.Exceptions.push_back("^a");
  EXPECT_EQ(b.Server.DataDir, "/var/lib/dravik");
  EXPECT_TRUE(b.Server.CustomHeaders.empty());
  EXPECT_TRUE(b.Bioconductor.EnabledVersions.empty());
  EXPECT_EQ(b.Builder.at("default").MaxJobConc, 0);
  EXPECT_EQ(b.Builder.size(), 1u);
  EXPECT_TRUE(b.FeatureFlags.Enabled.names.empty());
  EXPECT_TRUE(b.Default_EvictionPolicy.Exceptions.empty());
  EXPECT_NE(a.ReloadLock(), b.ReloadLock());
}

TEST(NewDefaultConfigurationTest, CopiesShareOnlyTheReloadLock) {
  Configuration a = NewDefaultConfiguration();
  Configuration copy = a;
  copy.Builder.at("default").KubeOS = "linux";
  copy.S3Storage["cache"].Bucket = "b";
  EXPECT_EQ(a.Builder.at("default").KubeOS, "");
  EXPECT_TRUE(a.S3Storage.empty());
  ASSERT_NE(a.ReloadLock(), nullptr);
  EXPECT_EQ(a.ReloadLock(), copy.ReloadLock());
  const time::Time t = time::Time::FromUnix(1700000000);
  copy.SetLastReload(t);
  EXPECT_TRUE(copy.LastReload().Equal(t));
  EXPECT_TRUE(a.LastReload().IsZero());
}

TEST(PackageTablesTest, CachingWordsAndStorageClasses) {
  for (const char* w : {"auto", "yes", "true"}) EXPECT_EQ(PackageCachingWord(w), PackageCaching::kRetain) << w;
  for (const char* w : {"no", "false"}) EXPECT_EQ(PackageCachingWord(w), PackageCaching::kDiscard) << w;
  EXPECT_EQ(PackageCachingWord("maybe"), PackageCaching::kUnknown);
  EXPECT_EQ(StorageClassNames().size(), 10u);
}

}  // namespace
}  // namespace qv::config
