#include "foundation/version/pep440/version.h"

#include "foundation/text/case.h"

#include <array>

#include <re2/re2.h>

namespace qv::version::pep440 {
namespace {

using version::parts::BigInt;
using version::parts::Part;
using version::parts::Parts;

// The version pattern of the standard's appendix, with blanks allowed around it.
constexpr const char* kPattern =
    "[\\t\\n\\v\\f\\r ]*"
    "v?"
    "(?:"
    "(?:(?P<epoch>[0-9]+)!)?"
    "(?P<release>[0-9]+(?:\\.[0-9]+)*)"
    "(?P<pre>[-_\\.]?(?P<pre_l>a|b|c|rc|alpha|beta|pre|preview)[-_\\.]?(?P<pre_n>[0-9]+)?)?"
    "(?P<post>(?:-(?P<post_n1>[0-9]+))|(?:[-_\\.]?(?P<post_l>post|rev|r)[-_\\.]?(?P<post_n2>[0-9]+)?))?"
    "(?P<dev>[-_\\.]?(?P<dev_l>dev)[-_\\.]?(?P<dev_n>[0-9]+)?)?"
    ")"
    "(?:\\+(?P<local>[a-z0-9]+(?:[-_\\.][a-z0-9]+)*))?"
    "[\\t\\n\\v\\f\\r ]*";

// The pattern with the indices of the groups Parse reads, compiled on first use.
struct Grammar {
  RE2 re;
  int epoch, release, pre_l, pre_n, post_n1, post_l, post_n2, dev_l, dev_n, local;

  static RE2::Options Options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(false);
    o.set_log_errors(false);
    return o;
  }

  Grammar() : re(kPattern, Options()) {
    const auto& g = re.NamedCapturingGroups();
    epoch = g.at("epoch");
    release = g.at("release");
    pre_l = g.at("pre_l");
    pre_n = g.at("pre_n");
    post_n1 = g.at("post_n1");
    post_l = g.at("post_l");
    post_n2 = g.at("post_n2");
    dev_l = g.at("dev_l");
    dev_n = g.at("dev_n");
    local = g.at("local");
  }
};

const Grammar& TheGrammar() {
  static const Grammar* g = new Grammar();
  return *g;
}

// Spellings of the pre-release letter and their normal letters.
struct Spelling {
  std::string_view written, normal;
};
constexpr Spelling kPreSpellings[] = {
    {"a", "a"}, {"alpha", "a"}, {"b", "b"}, {"beta", "b"},
    {"rc", "rc"}, {"c", "rc"}, {"pre", "rc"}, {"preview", "rc"},
};

std::string NormalPreLetter(std::string_view written) {
  std::string lower = text::AsciiLower(written);
  for (const auto& s : kPreSpellings)
    if (s.written == lower) return std::string(s.normal);
  return lower;  // the pattern admits no other spelling
}

// A number the text omits is 0.
Result<BigInt> Number(re2::StringPiece digits) {
  if (digits.empty()) return BigInt();
  return version::parts::NewBigInt(std::string_view(digits.data(), digits.size()));
}

Part SegmentKey(const Segment& s) {
  std::vector<Part> pair;
  pair.reserve(2);
  pair.push_back(Part::OfString(s.letter));
  pair.push_back(Part::OfBigInt(s.number));
  return Part::OfParts(Parts(std::move(pair)));
}

}  // namespace

Version::Version() : release_{BigInt()} { Finish(); }

void Version::Finish() {
  normal_.clear();
  if (epoch_.Cmp(BigInt()) > 0) normal_ += epoch_.String() + "!";
  for (size_t i = 0; i < release_.size(); ++i) {
    if (i > 0) normal_ += '.';
    normal_ += release_[i].String();
  }
  if (pre_.Present()) normal_ += pre_.letter + pre_.number.String();
  if (post_.Present()) normal_ += ".post" + post_.number.String();
  if (dev_.Present()) normal_ += ".dev" + dev_.number.String();
  if (!local_.empty()) normal_ += "+" + local_;

  Parts release;
  for (const BigInt& n : release_) release.Append(Part::OfBigInt(n));

  Part pre = Part::Infinity();
  if (pre_.Present()) {
    pre = SegmentKey(pre_);
  } else if (!post_.Present() && dev_.Present()) {
    pre = Part::NegativeInfinity();  // a development release sorts before its pre-releases
  }

  Part local = Part::NegativeInfinity();
  if (!local_.empty()) {
    Parts pieces;
    size_t start = 0;
    while (true) {
      size_t dot = local_.find('.', start);
      std::string piece = local_.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      auto number = version::parts::NewBigInt(piece);
      // Only plain digits count as numbers; the label admits no sign.
      bool digits = piece.find_first_not_of("0123456789") == std::string::npos;
      pieces.Append(digits && number.ok() ? Part::OfBigInt(*number) : Part::OfPreString(piece));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    local = Part::OfParts(std::move(pieces));
  }

  std::vector<Part> key;
  key.reserve(6);
  key.push_back(Part::OfBigInt(epoch_));
  key.push_back(Part::OfParts(release.Normalize()));
  key.push_back(std::move(pre));
  key.push_back(post_.Present() ? SegmentKey(post_) : Part::NegativeInfinity());
  key.push_back(dev_.Present() ? SegmentKey(dev_) : Part::Infinity());
  key.push_back(std::move(local));
  key_ = Parts(std::move(key));
}

std::string Version::Public() const { return normal_.substr(0, normal_.find('+')); }

Version Version::PublicVersion() const {
  if (local_.empty()) return *this;
  Version v = *this;
  v.local_.clear();
  v.original_ = Public();
  v.Finish();
  return v;
}

std::string Version::BaseVersion() const {
  std::string out;
  if (epoch_.Cmp(BigInt()) > 0) out += epoch_.String() + "!";
  for (size_t i = 0; i < release_.size(); ++i) {
    if (i > 0) out += '.';
    out += release_[i].String();
  }
  return out;
}

int Version::Compare(const Version& other) const {
  if (normal_ == other.normal_) return 0;
  return key_.Compare(other.key_);
}

Result<Version> Parse(std::string_view text) {
  const Grammar& g = TheGrammar();
  constexpr int kMaxGroups = 32;
  std::array<re2::StringPiece, kMaxGroups> m;
  int n = g.re.NumberOfCapturingGroups() + 1;
  if (n > kMaxGroups || !g.re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH,
                                    m.data(), n)) {
    return Errorf("malformed version: {}", text);
  }

  Version v(Version::Unfinished{});
  v.original_ = std::string(text);

  auto number = [&](int group) -> Result<BigInt> {
    auto r = Number(m[group]);
    if (!r.ok()) return WrapMessage(r.error(), fmt::format("failed to parse version ({}): {}", text, r.error()));
    return r;
  };

  auto epoch = number(g.epoch);
  if (!epoch.ok()) return epoch.error();
  v.epoch_ = *epoch;

  std::string_view release(m[g.release].data(), m[g.release].size());
  while (true) {
    size_t dot = release.find('.');
    auto r = version::parts::NewBigInt(release.substr(0, dot));
    if (!r.ok()) return WrapMessage(r.error(), fmt::format("error parsing version: {}", r.error()));
    v.release_.push_back(*r);
    if (dot == std::string_view::npos) break;
    release.remove_prefix(dot + 1);
  }

  if (!m[g.pre_l].empty()) {
    auto r = number(g.pre_n);
    if (!r.ok()) return r.error();
    v.pre_ = {NormalPreLetter(std::string_view(m[g.pre_l].data(), m[g.pre_l].size())), *r};
  }
  if (!m[g.post_n1].empty() || !m[g.post_l].empty()) {
    auto r = number(m[g.post_n1].empty() ? g.post_n2 : g.post_n1);
    if (!r.ok()) return r.error();
    v.post_ = {"post", *r};
  }
  if (!m[g.dev_l].empty()) {
    auto r = number(g.dev_n);
    if (!r.ok()) return r.error();
    v.dev_ = {"dev", *r};
  }
  v.local_ = text::AsciiLower(std::string_view(m[g.local].data(), m[g.local].size()));
  v.Finish();
  return Result<Version>(std::move(v));
}

}  // namespace qv::version::pep440
