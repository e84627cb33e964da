// Version 3.0 and 3.1 base scores: the metric weights of the 3.x specifications and their base
// equations. The versions differ only in how Roundup treats floating-point noise.
#include <cmath>
#include <cstdint>

#include "domain/cvss/score.h"
#include "domain/cvss/vector.h"

namespace qv::cvss {
namespace {

constexpr MetricValue kAttackVector[] = {{"N", 0.85}, {"A", 0.62}, {"L", 0.55}, {"P", 0.2}};
constexpr MetricValue kAttackComplexity[] = {{"L", 0.77}, {"H", 0.44}};
// Privileges weigh more when the scope changes; the changed-scope weights are kPrivilegesChanged.
constexpr MetricValue kPrivileges[] = {{"N", 0.85}, {"L", 0.62}, {"H", 0.27}};
constexpr double kPrivilegesChanged[] = {0.85, 0.68, 0.5};
constexpr MetricValue kUserInteraction[] = {{"N", 0.85}, {"R", 0.62}};
constexpr MetricValue kScope[] = {{"U"}, {"C"}};
constexpr MetricValue kImpact[] = {{"H", 0.56}, {"L", 0.22}, {"N", 0}};
constexpr MetricValue kExploitMaturity[] = {{"X"}, {"U"}, {"P"}, {"F"}, {"H"}};
constexpr MetricValue kRemediationLevel[] = {{"X"}, {"O"}, {"T"}, {"W"}, {"U"}};
constexpr MetricValue kReportConfidence[] = {{"X"}, {"U"}, {"R"}, {"C"}};
constexpr MetricValue kRequirement[] = {{"X"}, {"L"}, {"M"}, {"H"}};
constexpr MetricValue kModifiedAttackVector[] = {{"X"}, {"N"}, {"A"}, {"L"}, {"P"}};
constexpr MetricValue kModifiedAttackComplexity[] = {{"X"}, {"L"}, {"H"}};
constexpr MetricValue kModifiedPrivileges[] = {{"X"}, {"N"}, {"L"}, {"H"}};
constexpr MetricValue kModifiedUserInteraction[] = {{"X"}, {"N"}, {"R"}};
constexpr MetricValue kModifiedScope[] = {{"X"}, {"U"}, {"C"}};
constexpr MetricValue kModifiedImpact[] = {{"X"}, {"N"}, {"L"}, {"H"}};

enum : size_t { kAV, kAC, kPR, kUI, kS, kC, kI, kA };
constexpr Metric kMetrics[] = {
    {"AV", true, kAttackVector},   {"AC", true, kAttackComplexity}, {"PR", true, kPrivileges},
    {"UI", true, kUserInteraction}, {"S", true, kScope},            {"C", true, kImpact},
    {"I", true, kImpact},          {"A", true, kImpact},
    {"E", false, kExploitMaturity}, {"RL", false, kRemediationLevel}, {"RC", false, kReportConfidence},
    {"CR", false, kRequirement},   {"IR", false, kRequirement},     {"AR", false, kRequirement},
    {"MAV", false, kModifiedAttackVector}, {"MAC", false, kModifiedAttackComplexity},
    {"MPR", false, kModifiedPrivileges},   {"MUI", false, kModifiedUserInteraction},
    {"MS", false, kModifiedScope},         {"MC", false, kModifiedImpact},
    {"MI", false, kModifiedImpact},        {"MA", false, kModifiedImpact},
};

// 3.0: the smallest one-decimal number not below x.
double RoundupV30(double x) { return std::ceil(x * 10) / 10; }

// 3.1: the same, computed on x rounded to five decimals so that noise such as 4.000000000000001
// does not round up.
double RoundupV31(double x) {
  const int64_t i = std::llround(x * 100000);
  if (i % 10000 == 0) return static_cast<double>(i) / 100000.0;
  return static_cast<double>(i / 10000 + 1) / 10.0;  // NOLINT(bugprone-integer-division): the truncation is the rounding
}

Result<double> BaseScore(std::string_view vector, std::string_view prefix, double (*roundup)(double)) {
  if (vector.substr(0, prefix.size()) != prefix)
    return Errorf("vector does not start with {}", prefix);
  Result<ParsedVector> p = ParseVector(vector.substr(prefix.size()), kMetrics);
  if (!p) return p.error();
  auto w = [&](size_t m) { return kMetrics[m].values[static_cast<size_t>(p->value[m])].weight; };
  const bool changed = p->value[kS] == 1;
  const double privileges = changed ? kPrivilegesChanged[p->value[kPR]] : w(kPR);
  const double iss = 1 - ((1 - w(kC)) * (1 - w(kI)) * (1 - w(kA)));
  const double impact = changed ? 7.52 * (iss - 0.029) - 3.25 * std::pow(iss - 0.02, 15) : 6.42 * iss;
  const double exploitability = 8.22 * w(kAV) * w(kAC) * privileges * w(kUI);
  if (impact <= 0) return 0.0;
  if (changed) return roundup(std::min(1.08 * (impact + exploitability), 10.0));
  return roundup(std::min(impact + exploitability, 10.0));
}

}  // namespace

Result<double> BaseScoreV30(std::string_view vector) { return BaseScore(vector, "CVSS:3.0/", RoundupV30); }
Result<double> BaseScoreV31(std::string_view vector) { return BaseScore(vector, "CVSS:3.1/", RoundupV31); }

}  // namespace qv::cvss
