// The vulnerability-database ecosystem of a source kind, as the text the vulnerability data uses.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qv::kinds {

// An ecosystem's name; "unsupported" for a kind the vulnerability data does not cover.
class Ecosystem {
 public:
  Ecosystem() = default;
  explicit Ecosystem(std::string text) : text_(std::move(text)) {}

  const std::string& Name() const { return text_; }
  // False exactly for "unsupported".
  bool Supported() const { return text_ != "unsupported"; }

  bool operator==(const Ecosystem&) const = default;

 private:
  std::string text_;
};

inline constexpr std::string_view kEcosystemCRAN = "cran";
inline constexpr std::string_view kEcosystemBioconductor = "bioconductor";
inline constexpr std::string_view kEcosystemPyPI = "pypi";
inline constexpr std::string_view kEcosystemOpenVSX = "openvsx";
inline constexpr std::string_view kEcosystemUnsupported = "unsupported";

}  // namespace qv::kinds
