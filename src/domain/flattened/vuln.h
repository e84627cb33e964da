// Known vulnerabilities of a package file, in the shape of the OSV vulnerability schema: affected
// versions and ranges, texts, aliases, severities with their CVSS vectors, and dates.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/flattened/any_value.h"
#include "domain/flattened/calculated_score.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::flattened {

// A set of version texts, written as an object whose keys are the versions and whose values are empty
// objects. Like a map it tells absent (null) from empty ({}).
class VersionSet {
 public:
  VersionSet() = default;  // absent
  VersionSet(std::initializer_list<std::string> versions) : versions_(versions), present_(true) {}

  bool is_null() const { return !present_; }
  bool empty() const { return versions_.empty(); }
  size_t size() const { return versions_.size(); }
  bool contains(const std::string& v) const { return versions_.count(v) != 0; }
  void insert(std::string v) {
    present_ = true;
    versions_.insert(std::move(v));
  }
  const std::set<std::string>& versions() const { return versions_; }

  void WriteJSON(json::Writer& w) const;
  // null makes the set absent; the keys of an object are added; a member value other than an object
  // (or null) is a type error.
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "map[string]struct {}"; }

  bool operator==(const VersionSet&) const = default;

 private:
  std::set<std::string> versions_;
  bool present_ = false;
};

// One event of an affected range: the version that introduced, fixed or last showed the problem.
struct Event {
  std::string Introduced;
  std::string Fixed;
  std::string LastAffected;
  std::string Limit;

  bool operator==(const Event&) const = default;

  QV_RECORD(Event,
            QV_FIELD(Introduced, "introduced,omitempty", ""),
            QV_FIELD(Fixed, "fixed,omitempty", ""),
            QV_FIELD(LastAffected, "last_affected,omitempty", ""),
            QV_FIELD(Limit, "limit,omitempty", ""))
};

// The advisory database's own facts of a vulnerability: its source, CWE ids, severity and review.
struct DatabaseSpecific {
  std::string Source;
  AnyValue NvdPublishedAt;
  std::vector<std::string> CweIds;
  std::string Severity;
  bool GithubReviewed = false;
  std::optional<time::Time> GithubReviewedAt;

  QV_RECORD(DatabaseSpecific,
            QV_FIELD(Source, "source,omitempty", ""),
            QV_FIELD(NvdPublishedAt, "nvd_published_at,omitempty", ""),
            QV_FIELD(CweIds, "cwe_ids,omitempty", ""),
            QV_FIELD(Severity, "severity,omitempty", ""),
            QV_FIELD(GithubReviewed, "github_reviewed,omitempty", ""),
            QV_FIELD(GithubReviewedAt, "github_reviewed_at,omitempty", ""))
};

// One affected range: its type, repository and events.
struct Range {
  std::string Type;
  std::string Repo;
  json::List<Event> Events;
  std::optional<flattened::DatabaseSpecific> DatabaseSpecific;

  QV_RECORD(Range,
            QV_FIELD(Type, "type", ""),
            QV_FIELD(Repo, "repo,omitempty", ""),
            QV_FIELD(Events, "events", ""),
            QV_FIELD(DatabaseSpecific, "database_specific,omitempty", ""))
};

// One severity of a vulnerability: the scoring system, its vector text and the score computed from it.
struct SeverityEntry {
  std::string Type;
  std::string Score;
  std::optional<flattened::CalculatedScore> CalculatedScore;

  QV_RECORD(SeverityEntry,
            QV_FIELD(Type, "type", ""),
            QV_FIELD(Score, "score", ""),
            QV_FIELD(CalculatedScore, "calculated_score,omitempty", ""))
};

using Severity = std::vector<SeverityEntry>;

// One vulnerability of a package file: what it affects, what it says, how severe it is and when.
struct Vuln {
  std::string Id;
  VersionSet Versions;
  json::List<Range> Ranges;
  std::string Summary;
  std::string Details;
  std::vector<std::string> Aliases;
  flattened::Severity Severity;
  time::Time Modified;
  time::Time Published;

  QV_RECORD(Vuln,
            QV_FIELD(Id, "id", ""),
            QV_FIELD(Versions, "versions", ""),
            QV_FIELD(Ranges, "ranges", ""),
            QV_FIELD(Summary, "summary,omitempty", ""),
            QV_FIELD(Details, "details,omitempty", ""),
            QV_FIELD(Aliases, "aliases,omitempty", ""),
            QV_FIELD(Severity, "severity,omitempty", ""),
            QV_FIELD(Modified, "modified", ""),
            QV_FIELD(Published, "published", ""))
};

}  // namespace qv::flattened
