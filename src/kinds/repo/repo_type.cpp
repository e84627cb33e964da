/*
 * Maps repository kinds between number, display name and lowercase name through one table,
 * kRepoKinds. Text input, whether a plain name or raw JSON, is lowercased and compared with that
 * table; RepoTypeNumber is the other path and carries the bare number.
 */
#include "kinds/repo/repo_type.h"

#include <array>

#include "foundation/text/case.h"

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
  std::string lower = text::ToLower(text);
  for (const auto& k : kRepoKinds)
    if (lower == k.lower) return RepoType(k.number);
  return Errorf("invalid repo type: {}", text);
}

// Takes whatever int16_t the codec reads, whether or not a kind has that number, and changes v
// only when reading succeeds.
Error RepoTypeNumber::Read(const json::Node& n, RepoType& v) {
  int16_t number = v;
  if (Error err = json::Codec<int16_t>::Read(n, number)) return err;
  v = number;
  return {};
}

}  // namespace qv::repo

namespace qv::json {

Error Codec<repo::RepoType>::Read(const Node& n, repo::RepoType& v) {
  // The raw value is compared, quotes included, so an escaped letter never matches.
  std::string lower = text::ToLower(n.raw());
  // The + 2 counts the quotes and, tested first, keeps front() and back() off an empty string. For
  // "VSX" the raw value is 5 long, 3 + 2, and the 3 letters after the first quote equal "vsx".
  for (const auto& k : repo::kRepoKinds) {
    if (lower.size() == k.lower.size() + 2 && lower.front() == '"' && lower.back() == '"' &&
        std::string_view(lower).substr(1, k.lower.size()) == k.lower) {
      v = k.number;
      return {};
    }
  }
  return Errorf("could not unmarshal RepoType value: {}", n.raw());
}

}  // namespace qv::json
