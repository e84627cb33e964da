// Python package versions: parsed from text, printed in their normal form and ordered by a
// comparison key of comparable parts. Local labels keep their "-" and "_" separators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/version/parts/part.h"

namespace qv::version::pep440 {

// A pre-, post- or development-release marker: its normal letter and number. Absent when the
// letter is empty and the number 0.
struct Segment {
  std::string letter;
  version::parts::BigInt number;
  bool Present() const { return !letter.empty() || !number.IsZero(); }
};

// A parsed Python version: its normal form, its parts and the key it is ordered by.
class Version {
 public:
  // The version "0" with no original text; real values come from Parse.
  Version();

  // The normal form: epoch and "!" when above 0, release numbers, pre, ".post", ".dev", "+local".
  const std::string& String() const { return normal_; }
  // The normal form up to the first "+".
  std::string Public() const;
  // Epoch (as in String) and release numbers only.
  std::string BaseVersion() const;
  // The version Public() would parse to, without parsing again.
  Version PublicVersion() const;
  const std::string& Local() const { return local_; }
  const std::string& Original() const { return original_; }

  bool IsPreRelease() const { return pre_.Present() || dev_.Present(); }
  bool IsPostRelease() const { return post_.Present(); }

  const version::parts::BigInt& Epoch() const { return epoch_; }
  const std::vector<version::parts::BigInt>& Release() const { return release_; }
  const Segment& Pre() const { return pre_; }
  const Segment& Post() const { return post_; }
  const Segment& Dev() const { return dev_; }
  // Six parts: epoch, release without trailing zeros, pre, post, dev, local.
  const version::parts::Parts& Key() const { return key_; }

  // -1, 0 or +1. Equal normal forms are equal; otherwise the keys decide. A total order.
  int Compare(const Version& other) const;
  bool Equal(const Version& o) const { return Compare(o) == 0; }
  bool GreaterThan(const Version& o) const { return Compare(o) > 0; }
  bool GreaterThanOrEqual(const Version& o) const { return Compare(o) >= 0; }
  bool LessThan(const Version& o) const { return Compare(o) < 0; }
  bool LessThanOrEqual(const Version& o) const { return Compare(o) <= 0; }

 private:
  friend Result<Version> Parse(std::string_view text);
  struct Unfinished {};
  explicit Version(Unfinished) {}
  void Finish();  // builds the normal form and the key from the fields

  version::parts::BigInt epoch_;
  std::vector<version::parts::BigInt> release_;
  Segment pre_, post_, dev_;
  std::string local_;
  std::string original_;
  std::string normal_;
  version::parts::Parts key_;
};

// Text matching the version pattern of the standard, ignoring case, with blanks around and an
// optional leading "v". Otherwise "malformed version: %s".
Result<Version> Parse(std::string_view text);

}  // namespace qv::version::pep440
