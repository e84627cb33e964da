// Version 2.0 base score: the metric weights of the 2.0 guide and its base equation.
#include <cmath>

#include "domain/cvss/score.h"
#include "domain/cvss/vector.h"

namespace qv::cvss {
namespace {

constexpr MetricValue kAccessVector[] = {{"L", 0.395}, {"A", 0.646}, {"N", 1.0}};
constexpr MetricValue kAccessComplexity[] = {{"H", 0.35}, {"M", 0.61}, {"L", 0.71}};
constexpr MetricValue kAuthentication[] = {{"M", 0.45}, {"S", 0.56}, {"N", 0.704}};
constexpr MetricValue kImpact[] = {{"N", 0.0}, {"P", 0.275}, {"C", 0.660}};
constexpr MetricValue kExploitability[] = {{"U"}, {"POC"}, {"F"}, {"H"}, {"ND"}};
constexpr MetricValue kRemediationLevel[] = {{"OF"}, {"TF"}, {"W"}, {"U"}, {"ND"}};
constexpr MetricValue kReportConfidence[] = {{"UC"}, {"UR"}, {"C"}, {"ND"}};
constexpr MetricValue kCollateralDamage[] = {{"N"}, {"L"}, {"LM"}, {"MH"}, {"H"}, {"ND"}};
constexpr MetricValue kTargetDistribution[] = {{"N"}, {"L"}, {"M"}, {"H"}, {"ND"}};
constexpr MetricValue kRequirement[] = {{"L"}, {"M"}, {"H"}, {"ND"}};

enum : size_t { kAV, kAC, kAu, kC, kI, kA };
constexpr Metric kMetrics[] = {
    {"AV", true, kAccessVector},      {"AC", true, kAccessComplexity}, {"Au", true, kAuthentication},
    {"C", true, kImpact},             {"I", true, kImpact},            {"A", true, kImpact},
    {"E", false, kExploitability},    {"RL", false, kRemediationLevel}, {"RC", false, kReportConfidence},
    {"CDP", false, kCollateralDamage}, {"TD", false, kTargetDistribution},
    {"CR", false, kRequirement},      {"IR", false, kRequirement},     {"AR", false, kRequirement},
};

}  // namespace

Result<double> BaseScoreV2(std::string_view vector) {
  Result<ParsedVector> p = ParseVector(vector, kMetrics);
  if (!p) return p.error();
  auto w = [&](size_t m) { return kMetrics[m].values[static_cast<size_t>(p->value[m])].weight; };
  const double impact = 10.41 * (1 - (1 - w(kC)) * (1 - w(kI)) * (1 - w(kA)));
  const double exploitability = 20 * w(kAV) * w(kAC) * w(kAu);
  const double f = impact == 0 ? 0 : 1.176;
  const double base = ((0.6 * impact) + (0.4 * exploitability) - 1.5) * f;
  if (f == 0) return 0.0;  // not -0
  return std::round(base * 10) / 10;
}

}  // namespace qv::cvss
