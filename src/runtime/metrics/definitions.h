// The server's metric objects in the Prometheus model: their full names, kinds, help texts, label
// names and histogram buckets, built once from one table on first use. Recording values, registering
// the objects and exposing them are the server's; this code only defines what it relies on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::metrics {

// The namespace every metric name starts with.
inline constexpr std::string_view kNamespace = "jqd";

enum class Type { kCounter, kGauge, kHistogram };

// One object per table row, in table order.
enum class MetricId {
  kHttpRequestsTotal,
  kHttpResponseSizeBytesTotal,
  kHttpRequestsInflight,
  kRepoSourceSyncCheckpointsTotal,
  kRepoSourceSyncOperationsTotal,
  kRepoSourceSyncDurationSeconds,
  kRepoSourceSyncCompleted,
  kGitSubprocessCpuSecondsTotal,
  kGitBuildsFailedTotal,
  kGitBuildDurationSeconds,
  kSupportDaysLeft,
  kQueueNotifyMiss,
  kPkgDownloadsTotal,
  kCount,
};

// One metric object. A family has label names and holds one series per combination of label values;
// a plain metric has none. No metric carries constant labels.
struct Metric {
  MetricId id;
  std::string subsystem;
  std::string short_name;
  std::string name;  // namespace, subsystem and short name joined by "_"
  Type type;
  std::string help;
  std::vector<std::string> labels;
  std::vector<double> buckets;  // upper bounds in seconds, histograms only

  bool IsFamily() const { return !labels.empty(); }
};

// The non-empty parts joined by "_"; nothing when name is empty.
std::string BuildFQName(std::string_view ns, std::string_view subsystem, std::string_view name);

const Metric& Get(MetricId id);
// Every object, in table order.
const std::vector<Metric>& All();

}  // namespace qv::metrics
