#include "runtime/metrics/definitions.h"

#include <gtest/gtest.h>

namespace qv::metrics {
namespace {

struct Expected {
  MetricId id;
  std::string name;
  Type type;
  std::vector<std::string> labels;
  std::string help;
  std::vector<double> buckets;
};

// Written from the server's metric table, not from the code.
const std::vector<Expected> kExpected = {
    {MetricId::kHttpRequestsTotal, "jqd_http_requests_total", Type::kCounter, {"code", "method"},
     "Total HTTP requests served.", {}},
    {MetricId::kHttpResponseSizeBytesTotal, "jqd_http_response_size_bytes_total", Type::kCounter,
     {"code", "method"}, "Total bytes served in HTTP responses.", {}},
    {MetricId::kHttpRequestsInflight, "jqd_http_requests_inflight", Type::kGauge, {},
     "Number of HTTP requests currently being served.", {}},
    {MetricId::kRepoSourceSyncCheckpointsTotal, "jqd_repo_source_sync_checkpoints_total", Type::kCounter, {"type"},
     "Total upstream checkpoints synced by sources.", {}},
    {MetricId::kRepoSourceSyncOperationsTotal, "jqd_repo_source_sync_operations_total", Type::kCounter, {"type"},
     "Total upstream changes synced by sources.", {}},
    {MetricId::kRepoSourceSyncDurationSeconds, "jqd_repo_source_sync_duration_seconds", Type::kHistogram, {"type"},
     "Duration of upstream syncs for sources, in seconds.", {5, 10, 30, 60, 150, 300, 600, 1800}},
    {MetricId::kRepoSourceSyncCompleted, "jqd_repo_source_sync_completed", Type::kGauge, {"type"},
     "Timestamp of the last completed upstream sync.", {}},
    {MetricId::kGitSubprocessCpuSecondsTotal, "jqd_git_subprocess_cpu_seconds_total", Type::kCounter, {},
     "CPU usage, in seconds, of Git subprocesses.", {}},
    {MetricId::kGitBuildsFailedTotal, "jqd_git_builds_failed_total", Type::kCounter, {},
     "Total number of failed Git builds.", {}},
    {MetricId::kGitBuildDurationSeconds, "jqd_git_build_duration_seconds", Type::kHistogram, {},
     "Duration of Git builds, in seconds.", {1, 5, 10, 30, 60, 300, 600, 1800}},
    {MetricId::kSupportDaysLeft, "jqd_support_days_left", Type::kGauge, {},
     "Days remaining until this product version is outside the support window.", {}},
    {MetricId::kQueueNotifyMiss, "jqd_queue_notify_miss", Type::kCounter, {"queue", "address"},
     "Queue Work Complete Notification Miss.", {}},
    {MetricId::kPkgDownloadsTotal, "jqd_pkg_downloads_total", Type::kCounter, {"repo"},
     "Total number of package downloads.", {}},
};

TEST(MetricDefinitionsTest, EveryRowAsTheServerExpectsIt) {
  ASSERT_EQ(All().size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    const Expected& want = kExpected[i];
    const Metric& got = All()[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(&Get(want.id), &got);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.labels, want.labels);
    EXPECT_EQ(got.IsFamily(), !want.labels.empty());
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.buckets, want.buckets);
  }
}

TEST(MetricDefinitionsTest, NamesAreUnique) {
  for (size_t i = 0; i < All().size(); ++i)
    for (size_t j = i + 1; j < All().size(); ++j) EXPECT_NE(All()[i].name, All()[j].name);
}

TEST(MetricDefinitionsTest, FullNamesSkipEmptyParts) {
  struct Case {
    std::string_view ns, subsystem, name, want;
  };
  for (const Case& c : {Case{"jqd", "git", "builds_failed_total", "jqd_git_builds_failed_total"},
                        Case{"jqd", "", "up", "jqd_up"}, Case{"", "http", "x", "http_x"},
                        Case{"jqd", "http", "", ""}}) {
    EXPECT_EQ(BuildFQName(c.ns, c.subsystem, c.name), c.want);
  }
}

}  // namespace
}  // namespace qv::metrics
