/*
 * Holds the fixed table of the server's metrics and turns it, on first use, into checked Metric
 * objects. All builds the list once by passing each row through Build, and Get picks from it by
 * id. A row that breaks a rule ends the program at that first use, so callers see either a
 * complete list or none.
 */
#include "runtime/metrics/definitions.h"

#include <cstdlib>
#include <initializer_list>

#include <fmt/format.h>

namespace qv::metrics {
namespace {

// One line of the table. The two lists only refer to arrays that live as long as the table itself,
// which is why Build copies their elements into vectors of the Metric.
struct Row {
  MetricId id;
  std::string_view subsystem;
  std::string_view name;
  Type type;
  std::initializer_list<std::string_view> labels;
  std::string_view help;
  std::initializer_list<double> buckets;
};

using enum MetricId;
using enum Type;

// clang-format off
const Row kRows[] = {
    {kHttpRequestsTotal, "http", "requests_total", kCounter, {"code", "method"},
     "Total HTTP requests served.", {}},
    {kHttpResponseSizeBytesTotal, "http", "response_size_bytes_total", kCounter, {"code", "method"},
     "Total bytes served in HTTP responses.", {}},
    {kHttpRequestsInflight, "http", "requests_inflight", kGauge, {},
     "Number of HTTP requests currently being served.", {}},
    {kRepoSourceSyncCheckpointsTotal, "repo_source", "sync_checkpoints_total", kCounter, {"type"},
     "Total upstream checkpoints synced by sources.", {}},
    {kRepoSourceSyncOperationsTotal, "repo_source", "sync_operations_total", kCounter, {"type"},
     "Total upstream changes synced by sources.", {}},
    {kRepoSourceSyncDurationSeconds, "repo_source", "sync_duration_seconds", kHistogram, {"type"},
     "Duration of upstream syncs for sources, in seconds.", {5, 10, 30, 60, 150, 300, 600, 1800}},
    {kRepoSourceSyncCompleted, "repo_source", "sync_completed", kGauge, {"type"},
     "Timestamp of the last completed upstream sync.", {}},
    {kGitSubprocessCpuSecondsTotal, "git", "subprocess_cpu_seconds_total", kCounter, {},
     "CPU usage, in seconds, of Git subprocesses.", {}},
    {kGitBuildsFailedTotal, "git", "builds_failed_total", kCounter, {},
     "Total number of failed Git builds.", {}},
    {kGitBuildDurationSeconds, "git", "build_duration_seconds", kHistogram, {},
     "Duration of Git builds, in seconds.", {1, 5, 10, 30, 60, 300, 600, 1800}},
    {kSupportDaysLeft, "support", "days_left", kGauge, {},
     "Days remaining until this product version is outside the support window.", {}},
    {kQueueNotifyMiss, "queue", "notify_miss", kCounter, {"queue", "address"},
     "Queue Work Complete Notification Miss.", {}},
    {kPkgDownloadsTotal, "pkg", "downloads_total", kCounter, {"repo"},
     "Total number of package downloads.", {}},
};
// clang-format on

static_assert(std::size(kRows) == static_cast<size_t>(kCount), "one row per metric");

// Never returns, so Build can go on after each check as if the rule held.
[[noreturn]] void BadRow(const Row& row, std::string_view why) {
  fmt::print(stderr, "metric table: {}_{}: {}\n", row.subsystem, row.name, why);
  std::abort();
}

// ASCII letters and underscores may stand anywhere, digits anywhere but first: "a1" passes, "1a"
// does not. Colons pass only where the caller allows them, which Build does for metric names but
// not for labels.
bool ValidName(std::string_view s, bool colon_allowed) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon_allowed && c == ':') ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The checks the metric model makes when an object is created; the table is fixed, so a failure is
// a fault of this file.
Metric Build(const Row& row, size_t index) {
  // Get uses the id as an index, so each row must stand at its id's number. The static_assert
  // compares only the counts and would not notice two rows that changed places.
  if (static_cast<size_t>(row.id) != index) BadRow(row, "row out of order");
  Metric m{row.id,
           std::string(row.subsystem),
           std::string(row.name),
           BuildFQName(kNamespace, row.subsystem, row.name),
           row.type,
           std::string(row.help),
           {row.labels.begin(), row.labels.end()},
           {row.buckets.begin(), row.buckets.end()}};
  if (!ValidName(m.name, true)) BadRow(row, "invalid name");
  if (m.help.empty()) BadRow(row, "no help text");
  // A leading double underscore is refused because the metric model reserves such label names.
  for (const std::string& l : m.labels)
    if (!ValidName(l, false) || l.starts_with("__")) BadRow(row, "invalid label name");
  // Both sides equal means a fault: a histogram without buckets gives true and true, a counter
  // with buckets false and false.
  if ((row.type == kHistogram) == m.buckets.empty()) BadRow(row, "buckets belong to histograms alone");
  // Equal neighbours are refused too: 5, 10, 10 fails at the third bound.
  for (size_t i = 1; i < m.buckets.size(); ++i)
    if (m.buckets[i] <= m.buckets[i - 1]) BadRow(row, "buckets not in increasing order");
  return m;
}

}  // namespace

// Joins the parts that are not empty with underscores: "a", "", "c" gives "a_c". An empty name
// gives an empty result whatever the other parts hold.
std::string BuildFQName(std::string_view ns, std::string_view subsystem, std::string_view name) {
  if (name.empty()) return "";
  std::string out;
  for (std::string_view part : {ns, subsystem, name}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '_';
    out += part;
  }
  return out;
}

// The static local is initialised once even when several threads call first, and the references
// handed out stay valid because the vector is const.
const std::vector<Metric>& All() {
  static const std::vector<Metric> metrics = [] {
    std::vector<Metric> out;
    for (size_t i = 0; i < std::size(kRows); ++i) out.push_back(Build(kRows[i], i));
    return out;
  }();
  return metrics;
}

// The count value kCount, or anything above it, is no index of the list, and at() throws
// std::out_of_range for it.
const Metric& Get(MetricId id) { return All().at(static_cast<size_t>(id)); }

}  // namespace qv::metrics
