// What starts a git builder's builds, the tags it builds, and the commits or tags the server found
// that may need a build (build candidates), with the address a candidate's run is stored under.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::git {

// 0 builds new commits, 1 new tags. Stored and sent as a plain number.
class GitBuildTriggerType {
 public:
  constexpr GitBuildTriggerType() = default;
  constexpr GitBuildTriggerType(int16_t v) : v_(v) {}  // NOLINT: travels as a plain number
  constexpr operator int16_t() const { return v_; }   // NOLINT
  // "commits", "tags", or "" for any other number.
  std::string_view String() const;

 private:
  int16_t v_ = 0;
};

inline constexpr GitBuildTriggerType kTriggerCommits{0};
inline constexpr GitBuildTriggerType kTriggerTags{1};

// What the server decided for a candidate; the meaning of each number is the server's.
class GitCandidateAction {
 public:
  constexpr GitCandidateAction() = default;
  constexpr GitCandidateAction(int16_t v) : v_(v) {}  // NOLINT: travels as a plain number
  constexpr operator int16_t() const { return v_; }  // NOLINT
  // Only 0 and 1 lead to a build.
  bool RequiresBuild() const { return v_ == 0 || v_ == 1; }

 private:
  int16_t v_ = 0;
};

// A tag as git names it (refs/tags/v1.2.0), kept as received.
class GitTag {
 public:
  GitTag() = default;
  explicit GitTag(std::string raw) : raw_(std::move(raw)) {}

  const std::string& Raw() const { return raw_; }
  // Without a leading "refs/tags/".
  std::string Name() const;
  // "[tag]" and the name.
  std::string Key() const;
  // The name as a dotted version; the unset version when it is not one.
  version::dotted::Version Version() const;

  bool operator==(const GitTag&) const = default;

 private:
  std::string raw_;
};

// A commit or tag found that may need a build, with what to do about it.
struct GitBuildCandidate {
  GitBuildTriggerType TriggerType;
  GitTag Tag;
  std::string Sha;
  GitCandidateAction Action;
  uint64_t PackageId = 0;

  // "candidate_<action>_<sha>", then "_<tag name>" when the tag has a name: the address of the
  // run that builds the candidate.
  std::string Address() const;

  QV_RECORD(GitBuildCandidate,
            QV_FIELD(TriggerType, "trigger_type", ""),
            QV_FIELD(Tag, "tag", ""),
            QV_FIELD(Sha, "sha", ""),
            QV_FIELD(Action, "action", ""),
            QV_FIELD(PackageId, "package_id", ""))
};

// Candidates by name, as answers about builders and runs carry them (under "git_build_candidates").
using GitBuildCandidates = std::map<std::string, GitBuildCandidate>;

namespace detail {
// The JSON number of a small kind; null leaves it as it was.
template <class T>
struct SmallKindCodec {
  static bool IsEmpty(T v) { return int16_t(v) == 0; }
  static void Write(json::Writer& w, T v) { w.Int(int16_t(v)); }
  static Error Read(const json::Node& n, T& v, std::string_view name) {
    int16_t raw = v;
    if (n.kind() != json::Kind::kNumber) return json::TypeError(std::string(n.KindName()), std::string(name));
    if (Error err = json::Read(n, raw)) return json::TypeError("number " + std::string(n.number()), std::string(name));
    v = T(raw);
    return {};
  }
};
}  // namespace detail

}  // namespace qv::git

template <>
struct qv::json::Codec<qv::git::GitBuildTriggerType> : qv::git::detail::SmallKindCodec<qv::git::GitBuildTriggerType> {
  static std::string Name() { return "metadata.GitBuildTriggerType"; }
  static Error Read(const Node& n, qv::git::GitBuildTriggerType& v) { return SmallKindCodec::Read(n, v, Name()); }
};

template <>
struct qv::json::Codec<qv::git::GitCandidateAction> : qv::git::detail::SmallKindCodec<qv::git::GitCandidateAction> {
  static std::string Name() { return "metadata.GitCandidateAction"; }
  static Error Read(const Node& n, qv::git::GitCandidateAction& v) { return SmallKindCodec::Read(n, v, Name()); }
};

// A JSON string; null leaves the tag as it was.
template <>
struct qv::json::Codec<qv::git::GitTag> {
  static std::string Name() { return "metadata.GitTag"; }
  static bool IsEmpty(const qv::git::GitTag& t) { return t.Raw().empty(); }
  static void Write(Writer& w, const qv::git::GitTag& t) { w.String(t.Raw()); }
  static Error Read(const Node& n, qv::git::GitTag& t) {
    if (n.kind() != Kind::kString) return TypeError(std::string(n.KindName()), Name());
    t = qv::git::GitTag(n.string());
    return {};
  }
};
