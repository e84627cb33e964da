#include "foundation/json/encoded_list.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::json {
namespace {

struct Limit {
  std::int64_t N = 0;
  QV_RECORD(Limit, QV_FIELD(N, "n", "-"))
};

struct Rule {
  std::uint64_t Id = 0;
  std::optional<std::string> Name;
  std::optional<double> Score;
  List<std::string> Tags;
  Limit Max;
  QV_RECORD(Rule, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name,omitempty", "-"),
            QV_FIELD(Score, "score,omitempty", "-"), QV_FIELD(Tags, "tags", "-"), QV_FIELD(Max, "max", "-"))
};

template <class Rules>
struct Bulk {
  Rules Items;
  bool All = false;
  QV_RECORD(Bulk, QV_FIELD(Items, "items", "-"), QV_FIELD(All, "all", "-"))
};

std::string Text(const Result<std::string>& r) { return r ? *r : "error: " + r.error().Message(); }
std::string Text(const Error& err) { return err ? err.Message() : "ok"; }

// MarshalBorrowing's pieces put together.
template <class T>
Result<std::string> Borrowing(const T& v) {
  Result<SplicedText> spliced = MarshalBorrowing(v);
  if (!spliced) return spliced.error();
  std::string out;
  for (std::string_view piece : spliced->Pieces()) out += piece;
  if (out.size() != spliced->size()) return Error::New("pieces of " + std::to_string(out.size()) + " bytes");
  return out;
}

// The list must read and write as the vector of its elements does: same error, same bytes, compact
// and indented, at the top and inside a record; the event and tree readers alike.
TEST(EncodedList, ReadsAndWritesAsAVectorDoes) {
  for (std::string doc : {
           R"([{"id":1,"name":"a <b> & c","tags":["x"],"max":{"n":2}},{"ID":2,"Score":0.5},{}])",
           R"([{"id":"x","max":{"n":"1"}},{"tags":{}},{"score":"3"},{"id":4}])",  // type errors: first wins
           R"([null,{"name":null,"tags":null,"unknown":{"deep":[1,{"x":2}]}},{"score":1e999}])",
           R"([{"id":-1},"text",[1],{"id":5}])", R"([])", R"(null)", R"({"id":1})", R"("text")",
           R"([{"id":1},])", R"([{"id":1}] x)", R"([{"id":1}, {"name":"\u2028"})"}) {
    SCOPED_TRACE(doc);
    std::vector<Rule> want;
    EncodedList<Rule> got;
    const Error want_err = Unmarshal(doc, want);
    EXPECT_EQ(Text(Unmarshal(doc, got)), Text(want_err));
    EncodedList<Rule> from_tree;
    if (Result<Node> root = Parse(doc)) {
      EXPECT_EQ(Text(Read(*root, from_tree)), Text(want_err));
      EXPECT_EQ(Text(Marshal(from_tree)), Text(Marshal(want)));
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(Text(Marshal(got)), Text(Marshal(want)));
    EXPECT_EQ(Text(MarshalIndent(got, ">", "  ")), Text(MarshalIndent(want, ">", "  ")));
    Bulk<EncodedList<Rule>> kept{got, true};
    EXPECT_EQ(Text(Marshal(kept)), Text(Marshal(Bulk<std::vector<Rule>>{want, true})));
    EXPECT_EQ(Text(Borrowing(kept)), Text(Marshal(kept)));
  }
}

// Borrowing writes the same bytes and takes the list's text where it lies, not a copy of it.
TEST(EncodedList, BorrowedWritingLeavesTheTextInTheList) {
  Rule one, two;
  one.Id = 1;
  two.Id = 2;
  Bulk<EncodedList<Rule>> kept{{one, two}, true};
  Result<SplicedText> spliced = MarshalBorrowing(kept);
  ASSERT_TRUE(spliced);
  EXPECT_EQ(spliced->own, R"({"items":[],"all":true})");
  ASSERT_EQ(spliced->borrowed.size(), 1u);
  EXPECT_EQ(spliced->borrowed[0].bytes.data(), kept.Items.joined().data());
  EXPECT_EQ(Text(Borrowing(kept)), R"({"items":[{"id":1,"tags":null,"max":{"n":0}},{"id":2,"tags":null,"max":{"n":0}}],"all":true})");
  // A list that cannot be written fails the borrowed writing as it fails Marshal.
  Rule bad;
  bad.Score = std::nan("");
  kept.Items.push_back(bad);
  EXPECT_EQ(Text(Borrowing(kept)), "error: json: unsupported value: NaN");
}

TEST(EncodedList, AnElementThatCannotBeEncodedFailsTheWriting) {
  Rule bad;
  bad.Score = std::nan("");
  EncodedList<Rule> list{Rule{}, bad, Rule{}};
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(Text(Marshal(list)), Text(Marshal(std::vector<Rule>{Rule{}, bad, Rule{}})));
  EXPECT_EQ(Text(Marshal(list)), "error: json: unsupported value: NaN");
  list.clear();
  EXPECT_EQ(Text(Marshal(list)), "[]");
}

}  // namespace
}  // namespace qv::json
