#include "domain/kinds/repo_type.h"

#include <array>

#include "domain/kinds/lower_match.h"

namespace qv::repo {

namespace {

struct RepoKind {
  int16_t number;
  std::string_view name;
  std::string_view lower;  // what FromString and the JSON reader accept, in any case
};

constexpr std::array<RepoKind, 4> kRepoKinds{{
    {0, "R", "r"},
    {1, "Python", "python"},
    {2, "Bioconductor", "bioconductor"},
    {3, "VSX", "vsx"},
}};

const RepoKind* Find(int16_t v) {
  for (const auto& k : kRepoKinds)
    if (k.number == v) return &k;
  return nullptr;
}

}  // namespace

std::string RepoType::String() const {
  const RepoKind* k = Find(v_);
  return k ? std::string(k->name) : std::string();
}

bool RepoType::IsRlang() const { return v_ == kR; }
bool RepoType::IsPython() const { return v_ == kPython; }
bool RepoType::IsBioc() const { return v_ == kBioconductor; }
bool RepoType::IsVSX() const { return v_ == kVSX; }

Result<RepoType> FromString(std::string_view text) {
  std::string lower = kinds::LowerForNameMatch(text);
  for (const auto& k : kRepoKinds)
    if (lower == k.lower) return RepoType(k.number);
  return Errorf("invalid repo type: {}", text);
}

}  // namespace qv::repo
