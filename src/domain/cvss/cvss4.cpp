// Version 4.0 score: the vector's macro vector (six equivalence classes) gives a score from the
// macro-vector table; the vector's distance from the highest-severity vectors of its classes moves it
// towards the score of the next lower macro vector, class by class, and the mean move is taken off.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "domain/cvss/cvss4_tables.h"
#include "domain/cvss/score.h"
#include "domain/cvss/vector.h"

namespace qv::cvss {
namespace {

constexpr MetricValue kAttackVector[] = {{"N"}, {"A"}, {"L"}, {"P"}};
constexpr MetricValue kAttackComplexity[] = {{"L"}, {"H"}};
constexpr MetricValue kAttackRequirements[] = {{"N"}, {"P"}};
constexpr MetricValue kPrivileges[] = {{"N"}, {"L"}, {"H"}};
constexpr MetricValue kUserInteraction[] = {{"N"}, {"P"}, {"A"}};
constexpr MetricValue kImpact[] = {{"H"}, {"L"}, {"N"}};
constexpr MetricValue kExploitMaturity[] = {{"X"}, {"A"}, {"P"}, {"U"}};
constexpr MetricValue kRequirement[] = {{"X"}, {"H"}, {"M"}, {"L"}};
constexpr MetricValue kModifiedAttackVector[] = {{"X"}, {"N"}, {"A"}, {"L"}, {"P"}};
constexpr MetricValue kModifiedAttackComplexity[] = {{"X"}, {"L"}, {"H"}};
constexpr MetricValue kModifiedAttackRequirements[] = {{"X"}, {"N"}, {"P"}};
constexpr MetricValue kModifiedPrivileges[] = {{"X"}, {"N"}, {"L"}, {"H"}};
constexpr MetricValue kModifiedUserInteraction[] = {{"X"}, {"N"}, {"P"}, {"A"}};
constexpr MetricValue kModifiedImpact[] = {{"X"}, {"H"}, {"L"}, {"N"}};
// Subsequent-system integrity and availability may be raised to Safety in the environment.
constexpr MetricValue kModifiedSafetyImpact[] = {{"X"}, {"S"}, {"H"}, {"L"}, {"N"}};
constexpr MetricValue kSafety[] = {{"X"}, {"N"}, {"P"}};
constexpr MetricValue kAutomatable[] = {{"X"}, {"N"}, {"Y"}};
constexpr MetricValue kRecovery[] = {{"X"}, {"A"}, {"U"}, {"I"}};
constexpr MetricValue kValueDensity[] = {{"X"}, {"D"}, {"C"}};
constexpr MetricValue kResponseEffort[] = {{"X"}, {"L"}, {"M"}, {"H"}};
constexpr MetricValue kUrgency[] = {{"X"}, {"Clear"}, {"Green"}, {"Amber"}, {"Red"}};

enum : size_t {
  kAV, kAC, kAT, kPR, kUI, kVC, kVI, kVA, kSC, kSI, kSA, kE, kCR, kIR, kAR,
  kMAV, kMAC, kMAT, kMPR, kMUI, kMVC, kMVI, kMVA, kMSC, kMSI, kMSA,
};
constexpr Metric kMetrics[] = {
    {"AV", true, kAttackVector},        {"AC", true, kAttackComplexity},
    {"AT", true, kAttackRequirements},  {"PR", true, kPrivileges},
    {"UI", true, kUserInteraction},     {"VC", true, kImpact},
    {"VI", true, kImpact},              {"VA", true, kImpact},
    {"SC", true, kImpact},              {"SI", true, kImpact},
    {"SA", true, kImpact},              {"E", false, kExploitMaturity},
    {"CR", false, kRequirement},        {"IR", false, kRequirement},
    {"AR", false, kRequirement},        {"MAV", false, kModifiedAttackVector},
    {"MAC", false, kModifiedAttackComplexity}, {"MAT", false, kModifiedAttackRequirements},
    {"MPR", false, kModifiedPrivileges}, {"MUI", false, kModifiedUserInteraction},
    {"MVC", false, kModifiedImpact},    {"MVI", false, kModifiedImpact},
    {"MVA", false, kModifiedImpact},    {"MSC", false, kModifiedImpact},
    {"MSI", false, kModifiedSafetyImpact}, {"MSA", false, kModifiedSafetyImpact},
    {"S", false, kSafety},              {"AU", false, kAutomatable},
    {"R", false, kRecovery},            {"V", false, kValueDensity},
    {"RE", false, kResponseEffort},     {"U", false, kUrgency},
};
static_assert(std::size(kMetrics) <= kMaxMetrics);

// The metrics that enter the score, each as the value in effect: the environment's modified value
// when given, else the base value; an undefined exploit maturity counts as Attacked and an undefined
// security requirement as High.
enum Effective : size_t { eAV, eAC, eAT, ePR, eUI, eVC, eVI, eVA, eSC, eSI, eSA, eE, eCR, eIR, eAR, kEffective };
using Values = std::array<char, kEffective>;

Values EffectiveValues(const ParsedVector& p) {
  auto code = [&](size_t m) { return kMetrics[m].values[static_cast<size_t>(p.value[m])].code[0]; };
  auto given = [&](size_t m) { return p.value[m] > 0; };  // index 0 is X for every optional metric
  auto pick = [&](size_t base, size_t modified) { return given(modified) ? code(modified) : code(base); };
  Values v{};
  v[eAV] = pick(kAV, kMAV);
  v[eAC] = pick(kAC, kMAC);
  v[eAT] = pick(kAT, kMAT);
  v[ePR] = pick(kPR, kMPR);
  v[eUI] = pick(kUI, kMUI);
  v[eVC] = pick(kVC, kMVC);
  v[eVI] = pick(kVI, kMVI);
  v[eVA] = pick(kVA, kMVA);
  v[eSC] = pick(kSC, kMSC);
  v[eSI] = pick(kSI, kMSI);
  v[eSA] = pick(kSA, kMSA);
  v[eE] = given(kE) ? code(kE) : 'A';
  v[eCR] = given(kCR) ? code(kCR) : 'H';
  v[eIR] = given(kIR) ? code(kIR) : 'H';
  v[eAR] = given(kAR) ? code(kAR) : 'H';
  return v;
}

// Severity levels: 0 is the most severe value, each step down adds 0.1.
double Level(Effective m, char c) {
  switch (m) {
    case eAV: return c == 'N' ? 0.0 : c == 'A' ? 0.1 : c == 'L' ? 0.2 : 0.3;
    case ePR: return c == 'N' ? 0.0 : c == 'L' ? 0.1 : 0.2;
    case eUI: return c == 'N' ? 0.0 : c == 'P' ? 0.1 : 0.2;
    case eAC: return c == 'L' ? 0.0 : 0.1;
    case eAT: return c == 'N' ? 0.0 : 0.1;
    case eVC: case eVI: case eVA: return c == 'H' ? 0.0 : c == 'L' ? 0.1 : 0.2;
    case eSC: case eSI: case eSA: return c == 'S' ? 0.0 : c == 'H' ? 0.1 : c == 'L' ? 0.2 : 0.3;
    case eCR: case eIR: case eAR: return c == 'H' ? 0.0 : c == 'M' ? 0.1 : 0.2;
    default: return 0.0;
  }
}

struct MacroVector {
  int eq1, eq2, eq3, eq4, eq5, eq6;
};

MacroVector Classify(const Values& v) {
  MacroVector mv{};
  const bool av_n = v[eAV] == 'N', pr_n = v[ePR] == 'N', ui_n = v[eUI] == 'N';
  if (av_n && pr_n && ui_n) mv.eq1 = 0;
  else if ((av_n || pr_n || ui_n) && v[eAV] != 'P') mv.eq1 = 1;
  else mv.eq1 = 2;
  mv.eq2 = v[eAC] == 'L' && v[eAT] == 'N' ? 0 : 1;
  if (v[eVC] == 'H' && v[eVI] == 'H') mv.eq3 = 0;
  else if (v[eVC] == 'H' || v[eVI] == 'H' || v[eVA] == 'H') mv.eq3 = 1;
  else mv.eq3 = 2;
  if (v[eSI] == 'S' || v[eSA] == 'S') mv.eq4 = 0;
  else if (v[eSC] == 'H' || v[eSI] == 'H' || v[eSA] == 'H') mv.eq4 = 1;
  else mv.eq4 = 2;
  mv.eq5 = v[eE] == 'A' ? 0 : v[eE] == 'P' ? 1 : 2;
  const bool high_need = (v[eCR] == 'H' && v[eVC] == 'H') || (v[eIR] == 'H' && v[eVI] == 'H') ||
                         (v[eAR] == 'H' && v[eVA] == 'H');
  mv.eq6 = high_need ? 0 : 1;
  return mv;
}

// The macro-vector table as an array over the six levels; NaN where no macro vector exists, which is
// also what a level beyond the last gives.
class MacroTable {
 public:
  MacroTable() {
    scores_.fill(NAN);
    for (const MacroVectorScore& e : MacroVectorScores()) {
      const std::string_view d = e.macro_vector;
      scores_[Index({d[0] - '0', d[1] - '0', d[2] - '0', d[3] - '0', d[4] - '0', d[5] - '0'})] = e.score;
    }
  }
  double Score(const MacroVector& mv) const {
    if (mv.eq1 > 2 || mv.eq2 > 1 || mv.eq3 > 2 || mv.eq4 > 2 || mv.eq5 > 2 || mv.eq6 > 1) return NAN;
    return scores_[Index(mv)];
  }

 private:
  static size_t Index(const MacroVector& m) {
    const int index = ((((m.eq1 * 2 + m.eq2) * 3 + m.eq3) * 3 + m.eq4) * 3 + m.eq5) * 2 + m.eq6;
    return static_cast<size_t>(index);
  }
  std::array<double, 3 * 2 * 3 * 3 * 3 * 2> scores_{};
};

// The highest-severity vectors of each class level, as the values of the metrics the class covers.
struct Eq1Max { char av, pr, ui; };
struct Eq2Max { char ac, at; };
struct Eq3Eq6Max { char vc, vi, va, cr, ir, ar; };
struct Eq4Max { char sc, si, sa; };

constexpr Eq1Max kEq1Level0[] = {{'N', 'N', 'N'}};
constexpr Eq1Max kEq1Level1[] = {{'A', 'N', 'N'}, {'N', 'L', 'N'}, {'N', 'N', 'P'}};
constexpr Eq1Max kEq1Level2[] = {{'P', 'N', 'N'}, {'A', 'L', 'P'}};
constexpr std::span<const Eq1Max> kEq1Max[] = {kEq1Level0, kEq1Level1, kEq1Level2};

constexpr Eq2Max kEq2Level0[] = {{'L', 'N'}};
constexpr Eq2Max kEq2Level1[] = {{'H', 'N'}, {'L', 'P'}};
constexpr std::span<const Eq2Max> kEq2Max[] = {kEq2Level0, kEq2Level1};

constexpr Eq3Eq6Max kEq3Eq6Level00[] = {{'H', 'H', 'H', 'H', 'H', 'H'}};
constexpr Eq3Eq6Max kEq3Eq6Level01[] = {{'H', 'H', 'L', 'M', 'M', 'H'}, {'H', 'H', 'H', 'M', 'M', 'M'}};
constexpr Eq3Eq6Max kEq3Eq6Level10[] = {{'L', 'H', 'H', 'H', 'H', 'H'}, {'H', 'L', 'H', 'H', 'H', 'H'}};
constexpr Eq3Eq6Max kEq3Eq6Level11[] = {{'L', 'H', 'L', 'H', 'M', 'H'}, {'L', 'H', 'H', 'H', 'M', 'M'},
                                        {'H', 'L', 'H', 'M', 'H', 'M'}, {'H', 'L', 'L', 'M', 'H', 'H'},
                                        {'L', 'L', 'H', 'H', 'H', 'M'}};
constexpr Eq3Eq6Max kEq3Eq6Level21[] = {{'L', 'L', 'L', 'H', 'H', 'H'}};
// [eq3][eq6]; eq3 level 2 with eq6 level 0 does not exist.
constexpr std::span<const Eq3Eq6Max> kEq3Eq6Max[3][2] = {
    {kEq3Eq6Level00, kEq3Eq6Level01}, {kEq3Eq6Level10, kEq3Eq6Level11}, {{}, kEq3Eq6Level21}};

constexpr Eq4Max kEq4Level0[] = {{'H', 'S', 'S'}};
constexpr Eq4Max kEq4Level1[] = {{'H', 'H', 'H'}};
constexpr Eq4Max kEq4Level2[] = {{'L', 'L', 'L'}};
constexpr std::span<const Eq4Max> kEq4Max[] = {kEq4Level0, kEq4Level1, kEq4Level2};

// The greatest severity distance within each class level, in steps of 0.1.
constexpr double kEq1Depth[] = {1, 4, 5};
constexpr double kEq2Depth[] = {1, 2};
constexpr double kEq3Eq6Depth[3][2] = {{7, 6}, {8, 8}, {0, 10}};
constexpr double kEq4Depth[] = {6, 5, 4};
constexpr double kStep = 0.1;

struct Distances {
  double av, pr, ui, ac, at, vc, vi, va, sc, si, sa, cr, ir, ar;
};

// The vector's distances from the first combination of highest-severity vectors that it does not
// exceed in any metric.
Distances DistancesFromMax(const Values& v, const MacroVector& mv) {
  Distances d{};
  for (const Eq1Max& m1 : kEq1Max[mv.eq1])
    for (const Eq2Max& m2 : kEq2Max[mv.eq2])
      for (const Eq3Eq6Max& m3 : kEq3Eq6Max[mv.eq3][mv.eq6])
        for (const Eq4Max& m4 : kEq4Max[mv.eq4]) {
          d.av = Level(eAV, v[eAV]) - Level(eAV, m1.av);
          d.pr = Level(ePR, v[ePR]) - Level(ePR, m1.pr);
          d.ui = Level(eUI, v[eUI]) - Level(eUI, m1.ui);
          d.ac = Level(eAC, v[eAC]) - Level(eAC, m2.ac);
          d.at = Level(eAT, v[eAT]) - Level(eAT, m2.at);
          d.vc = Level(eVC, v[eVC]) - Level(eVC, m3.vc);
          d.vi = Level(eVI, v[eVI]) - Level(eVI, m3.vi);
          d.va = Level(eVA, v[eVA]) - Level(eVA, m3.va);
          d.sc = Level(eSC, v[eSC]) - Level(eSC, m4.sc);
          d.si = Level(eSI, v[eSI]) - Level(eSI, m4.si);
          d.sa = Level(eSA, v[eSA]) - Level(eSA, m4.sa);
          d.cr = Level(eCR, v[eCR]) - Level(eCR, m3.cr);
          d.ir = Level(eIR, v[eIR]) - Level(eIR, m3.ir);
          d.ar = Level(eAR, v[eAR]) - Level(eAR, m3.ar);
          const double all[] = {d.av, d.pr, d.ui, d.ac, d.at, d.vc, d.vi, d.va, d.sc, d.si, d.sa, d.cr, d.ir, d.ar};
          bool below = false;
          for (double x : all) below = below || x < 0;
          if (!below) return d;
        }
  return d;
}

// Rounds to one decimal, half up; the small epsilon keeps values such as 8.45, held in binary just
// below the half, from rounding down.
double RoundToTenth(double x) { return std::floor((x + 1e-6) * 10 + 0.5) / 10; }

}  // namespace

Result<double> ScoreV40(std::string_view vector) {
  constexpr std::string_view kPrefix = "CVSS:4.0/";
  if (vector.substr(0, kPrefix.size()) != kPrefix) return Errorf("vector does not start with {}", kPrefix);
  Result<ParsedVector> p = ParseVector(vector.substr(kPrefix.size()), kMetrics);
  if (!p) return p.error();
  const Values v = EffectiveValues(*p);
  bool no_impact = true;
  for (Effective m : {eVC, eVI, eVA, eSC, eSI, eSA}) no_impact = no_impact && v[m] == 'N';
  if (no_impact) return 0.0;

  static const MacroTable table;
  const MacroVector mv = Classify(v);
  const double value = table.Score(mv);

  MacroVector lower1 = mv, lower2 = mv, lower4 = mv, lower5 = mv;
  ++lower1.eq1;
  ++lower2.eq2;
  ++lower4.eq4;
  ++lower5.eq5;
  double lower_eq3eq6;
  if (mv.eq3 == 0 && mv.eq6 == 0) {
    // Two ways down: the higher of the two scores is the next lower one.
    MacroVector left = mv, right = mv;
    ++left.eq6;
    ++right.eq3;
    lower_eq3eq6 = std::fmax(table.Score(left), table.Score(right));
    if (std::isnan(table.Score(left)) || std::isnan(table.Score(right))) lower_eq3eq6 = NAN;
  } else {
    MacroVector down = mv;
    if (mv.eq6 == 1 && mv.eq3 < 2) ++down.eq3;
    else if (mv.eq3 == 1 && mv.eq6 == 0) ++down.eq6;
    else {
      ++down.eq3;
      ++down.eq6;
    }
    lower_eq3eq6 = table.Score(down);
  }

  const Distances d = DistancesFromMax(v, mv);
  const double current1 = d.av + d.pr + d.ui;
  const double current2 = d.ac + d.at;
  const double current3 = d.vc + d.vi + d.va + d.cr + d.ir + d.ar;
  const double current4 = d.sc + d.si + d.sa;

  const double available[] = {value - table.Score(lower1), value - table.Score(lower2), value - lower_eq3eq6,
                              value - table.Score(lower4), value - table.Score(lower5)};
  const double depth[] = {kEq1Depth[mv.eq1] * kStep, kEq2Depth[mv.eq2] * kStep,
                          kEq3Eq6Depth[mv.eq3][mv.eq6] * kStep, kEq4Depth[mv.eq4] * kStep, 0};
  const double current[] = {current1, current2, current3, current4, 0};
  int existing = 0;
  double sum = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (std::isnan(available[i])) continue;
    ++existing;
    // The exploit-maturity class has no metrics to be distant in.
    if (i < 4) sum += available[i] * (current[i] / depth[i]);
  }
  const double mean = existing == 0 ? 0 : sum / existing;
  const double score = std::clamp(value - mean, 0.0, 10.0);
  return RoundToTenth(score);
}

}  // namespace qv::cvss
