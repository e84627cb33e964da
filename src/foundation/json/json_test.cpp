#include "foundation/json/json.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::json {
namespace {

// A type whose JSON form comes from a Codec specialisation: a count written as a quoted decimal.
struct Quoted {
  int n = 0;
  bool operator==(const Quoted&) const = default;
};

}  // namespace

template <>
struct Codec<Quoted> {
  static std::string Name() { return "Quoted"; }
  static bool IsEmpty(const Quoted& q) { return q.n == 0; }
  static void Write(Writer& w, const Quoted& q) { w.String(std::to_string(q.n)); }
  static Error Read(const Node& n, Quoted& q) {
    if (n.kind() != Kind::kString) return TypeError(std::string(n.KindName()), Name());
    q.n = std::stoi(n.string());
    return {};
  }
};

namespace {

std::string M(const auto& v) {
  Result<std::string> out = Marshal(v);
  EXPECT_TRUE(out) << out.error().Message();
  return out ? *out : std::string();
}

// A value with its own JSON form: a string, or null when unset; only the raw "null" unsets it.
struct Tag {
  std::string raw;
  bool set = false;
  static std::string_view JsonTypeName() { return "Tag"; }
  void WriteJSON(Writer& w) const {
    if (set) w.String(raw);
    else w.Null();
  }
  Error ReadJSON(const Node& n) {
    if (n.raw() == "null") {
      *this = Tag{};
      return {};
    }
    if (n.kind() != Kind::kString) return TypeError(std::string(n.KindName()), "Tag");
    *this = Tag{n.string(), true};
    return {};
  }
  bool operator==(const Tag&) const = default;
};

enum class Color : std::int16_t { kRed = 0, kBlue = 1 };

// The per-field form of Color as its quoted name, read back regardless of case.
struct ColorName {
  static std::string Name() { return "Color"; }
  static void Write(Writer& w, Color c) { w.String(c == Color::kRed ? "red" : "blue"); }
  static Error Read(const Node& n, Color& c) {
    if (n.kind() != Kind::kString) return TypeError(std::string(n.KindName()), Name());
    if (detail::KeyFoldEqual(n.string(), "red")) c = Color::kRed;
    else if (detail::KeyFoldEqual(n.string(), "blue")) c = Color::kBlue;
    else return Errorf("unknown color {}", n.string());
    return {};
  }
};

struct Inner {
  std::int64_t N = 0;
  QV_RECORD(Inner, QV_FIELD(N, "n", "n"))
  bool operator==(const Inner&) const = default;
};

struct Sample {
  std::uint64_t Id = 0;
  std::string Name;
  Color Paint = Color::kRed;
  Tag Label;
  std::optional<std::int32_t> Count;
  List<std::string> Tags;
  std::vector<int> Always;
  Map<std::string> Attrs;
  std::map<std::string, int> Plain;
  Inner Child;
  double Ratio = 0;
  bool Hidden = false;
  std::string Secret;
  std::string Untagged;
  QV_RECORD(Sample,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Paint, "paint", "paint"),
            QV_FIELD(Label, "label", "label"),
            QV_FIELD(Count, "count", "count"),
            QV_FIELD(Tags, "tags", "tags"),
            QV_FIELD(Always, "always", "-"),
            QV_FIELD(Attrs, "attrs", "attrs"),
            QV_FIELD(Plain, "plain", "-"),
            QV_FIELD(Child, "child", "-"),
            QV_FIELD(Ratio, "ratio", "ratio"),
            QV_FIELD(Hidden, "hidden", "hidden"),
            QV_FIELD(Secret, "-", "secret"),
            QV_FIELD(Untagged, "", "-"))
  bool operator==(const Sample&) const = default;
};

TEST(Marshal, RecordFieldsInDeclarationOrderNullsAndEmpties) {
  Sample s;
  EXPECT_EQ(M(s),
            R"({"id":0,"name":"","paint":0,"label":null,"count":null,"tags":null,"always":[],"attrs":null,)"
            R"("plain":{},"child":{"n":0},"ratio":0,"hidden":false,"Untagged":""})");
  s.Id = 18446744073709551615u;
  s.Name = "a<b";
  s.Paint = Color::kBlue;
  s.Label = Tag{"1.0", true};
  s.Count = 0;
  s.Tags = List<std::string>::Empty();
  s.Attrs["z"] = "1";
  s.Attrs["a"] = "2";
  s.Plain = {{"b", 2}, {"B", 1}, {"a", 0}};
  s.Ratio = 1e-7;
  s.Secret = "never written";
  EXPECT_EQ(M(s),
            R"({"id":18446744073709551615,"name":"a\u003cb","paint":1,"label":"1.0","count":0,"tags":[],)"
            R"("always":[],"attrs":{"a":"2","z":"1"},"plain":{"B":1,"a":0,"b":2},"child":{"n":0},"ratio":1e-7,)"
            R"("hidden":false,"Untagged":""})");
}

struct Omit {
  bool B = false;
  int I = 0;
  std::uint64_t U = 0;
  double F = 0;
  std::string S;
  List<int> L;
  std::vector<int> V;
  Map<int> Mp;
  std::optional<int> O;
  Color E = Color::kRed;
  Inner R;
  Tag T;
  QV_RECORD(Omit,
            QV_FIELD(B, "b,omitempty", "-"),
            QV_FIELD(I, "i,omitempty", "-"),
            QV_FIELD(U, "u,omitempty", "-"),
            QV_FIELD(F, "f,omitempty", "-"),
            QV_FIELD(S, "s,omitempty", "-"),
            QV_FIELD(L, "l,omitempty", "-"),
            QV_FIELD(V, "v,omitempty", "-"),
            QV_FIELD(Mp, "m,omitempty", "-"),
            QV_FIELD(O, "o,omitempty", "-"),
            QV_FIELD(E, ",omitempty", "-"),
            QV_FIELD(R, "r,omitempty", "-"),
            QV_FIELD(T, "t,omitempty", "-"))
};

TEST(Marshal, OmitEmptyOfEachKind) {
  Omit o;
  // Records (and types with their own form) are never empty.
  EXPECT_EQ(M(o), R"({"r":{"n":0},"t":null})");
  o.L = List<int>::Empty();  // an empty list is empty too
  o.Mp = Map<int>::Empty();
  o.O = std::nullopt;
  EXPECT_EQ(M(o), R"({"r":{"n":0},"t":null})");
  o.B = true;
  o.I = -1;
  o.U = 1;
  o.F = -0.5;
  o.S = " ";
  o.L.push_back(0);
  o.V = {0};
  o.Mp["k"] = 0;
  o.O = 0;
  o.E = Color::kBlue;
  EXPECT_EQ(M(o),
            R"({"b":true,"i":-1,"u":1,"f":-0.5,"s":" ","l":[0],"v":[0],"m":{"k":0},"o":0,"E":1,"r":{"n":0},"t":null})");
}

TEST(Marshal, IndentLikeGo) {
  struct Case {
    std::string prefix, indent, want;
  } cases[] = {
      {"", "  ", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
      {"", " ", "{\n \"a\": [\n  1,\n  2\n ],\n \"b\": {}\n}"},
      {"#", "", "{\n#\"a\": [\n#1,\n#2\n#],\n#\"b\": {}\n#}"},
  };
  struct AB {
    std::vector<int> a{1, 2};
    Map<int> b = Map<int>::Empty();
    QV_RECORD(AB, QV_FIELD(a, "a", "-"), QV_FIELD(b, "b", "-"))
  } v;
  for (const auto& c : cases) {
    Result<std::string> out = MarshalIndent(v, c.prefix, c.indent);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.want);
  }
  Result<std::string> empty = MarshalIndent(List<int>::Empty(), "", "  ");
  EXPECT_EQ(*empty, "[]");
  Result<std::string> null = MarshalIndent(List<int>(), "", "  ");
  EXPECT_EQ(*null, "null");
}

TEST(Marshal, NaNFieldFails) {
  Sample s;
  s.Ratio = std::numeric_limits<double>::quiet_NaN();
  Result<std::string> out = Marshal(s);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "json: unsupported value: NaN");
}

TEST(Unmarshal, KeysExactFirstThenCaseInsensitive) {
  struct Keys {
    std::string Lower, Upper, Only;
    QV_RECORD(Keys, QV_FIELD(Lower, "name", "-"), QV_FIELD(Upper, "NAME", "-"), QV_FIELD(Only, "only_one", "-"))
  };
  struct Case {
    std::string json;
    std::string lower, upper, only;
  } cases[] = {
      {R"({"name":"l","NAME":"u"})", "l", "u", ""},
      {R"({"NAME":"u","name":"l"})", "l", "u", ""},
      {R"({"Name":"x"})", "x", "", ""},  // no exact match: the first field that folds equal
      {R"({"ONLY_ONE":"o","unknown":{"deep":[1]}})", "", "", "o"},
      {R"({"only_\u212aone":"kelvin"})", "", "", ""},
      {"{\"only_one\u212a\":\"x\"}", "", "", ""},
      {"{\"only_on\u212a\":\"x\"}", "", "", ""},
      {R"({"name":"a","name":"b"})", "b", "", ""},  // a repeated key: the last one wins
  };
  for (const auto& c : cases) {
    Keys k;
    ASSERT_FALSE(Unmarshal(c.json, k)) << c.json;
    EXPECT_EQ(k.Lower, c.lower) << c.json;
    EXPECT_EQ(k.Upper, c.upper) << c.json;
    EXPECT_EQ(k.Only, c.only) << c.json;
  }
  struct Kelvin {
    std::string V;
    QV_RECORD(Kelvin, QV_FIELD(V, "kind", "-"))
  } kv;
  ASSERT_FALSE(Unmarshal("{\"\u212aIND\":\"k\"}", kv));
  EXPECT_EQ(kv.V, "k");
}

TEST(Unmarshal, NullLeavesScalarsAndResetsContainers) {
  Sample s;
  s.Id = 7;
  s.Name = "keep";
  s.Hidden = true;
  s.Count = 3;
  s.Tags = {"x"};
  s.Attrs["k"] = "v";
  s.Always = {1};
  s.Label = Tag{"2", true};
  s.Child.N = 5;
  ASSERT_FALSE(Unmarshal(
      R"({"id":null,"name":null,"hidden":null,"count":null,"tags":null,"attrs":null,"always":null,"label":null,"child":null})",
      s));
  EXPECT_EQ(s.Id, 7u);
  EXPECT_EQ(s.Name, "keep");
  EXPECT_TRUE(s.Hidden);
  EXPECT_EQ(s.Child.N, 5);
  EXPECT_FALSE(s.Count.has_value());
  EXPECT_TRUE(s.Tags.is_null());
  EXPECT_TRUE(s.Attrs.is_null());
  EXPECT_TRUE(s.Always.empty());
  EXPECT_FALSE(s.Label.set);  // a type with its own reader sees the null
}

TEST(Unmarshal, IntegersKeepExactDigits) {
  struct Ints {
    std::int64_t I = 0;
    std::uint64_t U = 0;
    std::int16_t S = 0;
    double F = 0;
    QV_RECORD(Ints, QV_FIELD(I, "i", "-"), QV_FIELD(U, "u", "-"), QV_FIELD(S, "s", "-"), QV_FIELD(F, "f", "-"))
  };
  Ints v;
  ASSERT_FALSE(Unmarshal(R"({"i":9223372036854775807,"u":18446744073709551615,"s":-32768,"f":1e-400})", v));
  EXPECT_EQ(v.I, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(v.U, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v.S, -32768);
  EXPECT_EQ(v.F, 0);
  ASSERT_FALSE(Unmarshal(R"({"i":-9223372036854775808,"u":0,"f":0.1})", v));
  EXPECT_EQ(v.I, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(v.F, 0.1);

  struct Case {
    std::string json, want;
  } bad[] = {
      {R"({"i":9223372036854775808})", "json: cannot unmarshal number 9223372036854775808 into Go struct field Ints.i of type int64"},
      {R"({"u":18446744073709551616})", "json: cannot unmarshal number 18446744073709551616 into Go struct field Ints.u of type uint64"},
      {R"({"u":-1})", "json: cannot unmarshal number -1 into Go struct field Ints.u of type uint64"},
      {R"({"s":32768})", "json: cannot unmarshal number 32768 into Go struct field Ints.s of type int16"},
      {R"({"i":1.0})", "json: cannot unmarshal number 1.0 into Go struct field Ints.i of type int64"},
      {R"({"i":1e3})", "json: cannot unmarshal number 1e3 into Go struct field Ints.i of type int64"},
      {R"({"i":"1"})", "json: cannot unmarshal string into Go struct field Ints.i of type int64"},
      {R"({"f":true})", "json: cannot unmarshal bool into Go struct field Ints.f of type float64"},
  };
  for (const auto& c : bad) {
    Ints w;
    Error err = Unmarshal(c.json, w);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_NE(err.As<UnmarshalTypeError>(), nullptr);
  }
}

TEST(Unmarshal, NumberBeyondFloatRangeFailsOnlyItsField) {
  double f = 1;
  EXPECT_EQ(Unmarshal("-1e400", f).Message(), "json: cannot unmarshal number -1e400 into Go value of type float64");
  EXPECT_EQ(f, 1);

  Sample s;
  Error err = Unmarshal(R"({"ratio":1e400,"name":"after","count":3})", s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal number 1e400 into Go struct field Sample.ratio of type float64");
  EXPECT_EQ(s.Name, "after");
  // In a field the record does not have, the number is skipped like any other value.
  Sample t;
  EXPECT_FALSE(Unmarshal(R"({"elsewhere":[1e999,{"x":-2E+5000}],"name":"kept"})", t));
  EXPECT_EQ(t.Name, "kept");
  // A malformed one is a syntax error, worded as it is within the range.
  Sample u;
  err = Unmarshal(R"({"name":"x","ratio":1.e999})", u);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid character 'e' in JSON input at offset 22");
  EXPECT_NE(err.As<SyntaxError>(), nullptr);
}

TEST(Unmarshal, TypeErrorsNameThePathAndDecodingGoesOn) {
  Sample s;
  Error err = Unmarshal(R"({"id":"x","name":"after","child":{"n":[1]},"tags":[1,"b"],"always":{}})", s);
  ASSERT_TRUE(err);
  // The first error is returned; the later fields were still read.
  EXPECT_EQ(err.Message(), "json: cannot unmarshal string into Go struct field Sample.id of type uint64");
  EXPECT_EQ(s.Name, "after");
  EXPECT_EQ(s.Tags.size(), 2u);
  EXPECT_EQ(s.Tags[1], "b");

  Error nested = Unmarshal(R"({"child":{"n":"1"}})", s);
  EXPECT_EQ(nested.Message(), "json: cannot unmarshal string into Go struct field Inner.child.n of type int64");
  Error top = Unmarshal(R"([1])", s);
  EXPECT_EQ(top.Message(), "json: cannot unmarshal array into Go value of type Sample");
  Error list = Unmarshal(R"({"tags":{}})", s);
  EXPECT_EQ(list.Message(), "json: cannot unmarshal object into Go struct field Sample.tags of type []string");
}

TEST(Unmarshal, SyntaxErrorLeavesValueUntouched) {
  Sample s;
  s.Name = "old";
  Error err = Unmarshal(R"({"name":"new",)", s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unexpected end of JSON input");
  EXPECT_EQ(s.Name, "old");
}

TEST(Unmarshal, ListsDecodeIntoExistingElementsAndMapsKeepEntries) {
  struct Holder {
    std::vector<Inner> Items;
    std::map<std::string, int> Counts;
    QV_RECORD(Holder, QV_FIELD(Items, "items", "-"), QV_FIELD(Counts, "counts", "-"))
  } h;
  h.Items = {Inner{1}, Inner{2}, Inner{3}};
  h.Counts = {{"old", 1}, {"a", 9}};
  ASSERT_FALSE(Unmarshal(R"({"items":[{},{"n":20}],"counts":{"a":2,"b":3}})", h));
  EXPECT_EQ(h.Items, (std::vector<Inner>{Inner{1}, Inner{20}}));
  EXPECT_EQ(h.Counts, (std::map<std::string, int>{{"a", 2}, {"b", 3}, {"old", 1}}));
}

TEST(Unmarshal, RoundTrip) {
  Sample s;
  s.Id = 42;
  s.Name = "caf\u00e9 <&> \u2028";
  s.Paint = Color::kBlue;
  s.Label = Tag{"", true};  // set but empty: written "" and read back set
  s.Count = -5;
  s.Tags = {"a", "b"};
  s.Always = {};
  s.Attrs = Map<std::string>::Empty();
  s.Plain = {{"k", 1}};
  s.Child.N = std::numeric_limits<std::int64_t>::min();
  s.Ratio = 0.1 + 0.2;
  s.Hidden = true;
  s.Untagged = "u";
  std::string text = M(s);
  Sample back;
  ASSERT_FALSE(Unmarshal(text, back)) << text;
  EXPECT_EQ(back, s) << text;
  Result<std::string> indented = MarshalIndent(s, "", "  ");
  Sample back2;
  ASSERT_FALSE(Unmarshal(*indented, back2));
  EXPECT_EQ(back2, s);
}

// Embedding: promoted fields, shadowing by the shallower field, and ambiguity.
struct Tx {
  std::uint64_t Id = 0;
  std::string Guid;
  std::string Tag;
  QV_RECORD(Tx, QV_FIELD(Id, "id,omitempty", "id"), QV_FIELD(Guid, "guid", "guid"), QV_FIELD(Tag, "tag", "tag"))
};

struct TxWithAlias {
  Tx Base;
  std::string CheckpointGuid;
  std::string Alias;
  QV_RECORD(TxWithAlias,
            QV_EMBED(Base),
            QV_FIELD(CheckpointGuid, "guid", "guid"),
            QV_FIELD(Alias, "alias", "alias"))
};

struct Left {
  std::string X, Only;
  QV_RECORD(Left, QV_FIELD(X, "x", "x"), QV_FIELD(Only, "left", "-"))
};
struct Right {
  std::string X, Name;
  QV_RECORD(Right, QV_FIELD(X, "x", "x"), QV_FIELD(Name, "Y", "-"))
};
struct Untagged {
  std::string Y;
  QV_RECORD(Untagged, QV_FIELD(Y, "", "-"))
};
struct Both {
  Left L;
  Right R;
  Untagged U;
  QV_RECORD(Both, QV_EMBED(L), QV_EMBED(R), QV_EMBED(U))
};

TEST(Embed, ShallowerFieldWins) {
  TxWithAlias v;
  v.Base.Id = 3;
  v.Base.Guid = "tx-guid";
  v.Base.Tag = "t";
  v.CheckpointGuid = "cp-guid";
  v.Alias = "a";
  EXPECT_EQ(M(v), R"({"id":3,"tag":"t","guid":"cp-guid","alias":"a"})");
  v.Base.Id = 0;
  EXPECT_EQ(M(v), R"({"tag":"t","guid":"cp-guid","alias":"a"})");

  TxWithAlias r;
  ASSERT_FALSE(Unmarshal(R"({"id":9,"GUID":"g","tag":"x","alias":"y"})", r));
  EXPECT_EQ(r.Base.Id, 9u);
  EXPECT_EQ(r.Base.Guid, "");
  EXPECT_EQ(r.CheckpointGuid, "g");
  EXPECT_EQ(r.Base.Tag, "x");

  std::vector<std::string> cols;
  ForEachColumn(v, [&](std::string_view c, const auto&) { cols.emplace_back(c); });
  EXPECT_EQ(cols, (std::vector<std::string>{"id", "tag", "guid", "alias"}));
}

TEST(Embed, EqualDepthClashesDropOut) {
  Both b;
  b.L.X = "l";
  b.L.Only = "o";
  b.R.X = "r";
  b.R.Name = "tagged";
  b.U.Y = "untagged";
  // Both "x" are tagged at one depth: neither is written. "Y" tagged beats "Y" from a member name.
  EXPECT_EQ(M(b), R"({"left":"o","Y":"tagged"})");
  Both r;
  ASSERT_FALSE(Unmarshal(R"({"x":"in","y":"why","left":"L"})", r));
  EXPECT_EQ(r.L.X, "");
  EXPECT_EQ(r.R.X, "");
  EXPECT_EQ(r.R.Name, "why");
  EXPECT_EQ(r.U.Y, "");
  EXPECT_EQ(r.L.Only, "L");
  std::vector<std::string> cols;
  ForEachColumn(b, [&](std::string_view c, const auto&) { cols.emplace_back(c); });
  EXPECT_TRUE(cols.empty());
}

struct Painted {
  Color Paint = Color::kRed;
  QV_RECORD(Painted, QV_FIELD_AS(Paint, ColorName, "paint", "paint"))
};

TEST(Codec, PerFieldOverride) {
  Sample s;
  s.Paint = Color::kBlue;
  Painted p{Color::kBlue};
  EXPECT_NE(M(s).find(R"("paint":1)"), std::string::npos);
  EXPECT_EQ(M(p), R"({"paint":"blue"})");
  Painted r;
  ASSERT_FALSE(Unmarshal(R"({"paint":"BLUE"})", r));
  EXPECT_EQ(r.Paint, Color::kBlue);
  EXPECT_EQ(Unmarshal(R"({"paint":1})", r).Message(),
            "json: cannot unmarshal number into Go struct field Painted.paint of type Color");
  // A codec's own failure ends decoding unchanged.
  EXPECT_EQ(Unmarshal(R"({"paint":"green"})", r).Message(), "unknown color green");
}

TEST(Codec, SpecialisationOfAType) {
  struct Holder {
    Quoted Q;
    List<Quoted> All;
    Quoted Skip;
    QV_RECORD(Holder, QV_FIELD(Q, "q", "-"), QV_FIELD(All, "all", "-"), QV_FIELD(Skip, "skip,omitempty", "-"))
  } h;
  h.Q.n = 4;
  h.All = {Quoted{1}, Quoted{2}};
  EXPECT_EQ(M(h), R"({"q":"4","all":["1","2"]})");
  Holder r;
  r.Q.n = 9;
  ASSERT_FALSE(Unmarshal(R"({"q":null,"all":["7"],"skip":"3"})", r));
  EXPECT_EQ(r.Q.n, 9);  // without kReadsNull the codec never sees null
  EXPECT_EQ(r.All, List<Quoted>{Quoted{7}});
  EXPECT_EQ(r.Skip.n, 3);
  EXPECT_EQ(Unmarshal(R"({"all":[7]})", r).Message(),
            "json: cannot unmarshal number into Go struct field Holder.all of type Quoted");
}

TEST(Columns, WalkGivesNamesAndMembers) {
  Sample s;
  s.Id = 5;
  s.Secret = "x";
  std::vector<std::string> cols;
  ForEachColumn(s, [&](std::string_view c, auto& member) {
    cols.emplace_back(c);
    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>) member += "!";
  });
  EXPECT_EQ(cols, (std::vector<std::string>{"id", "name", "paint", "label", "count", "tags", "attrs", "ratio",
                                            "hidden", "secret"}));
  EXPECT_EQ(s.Name, "!");
  EXPECT_EQ(s.Secret, "x!");
}

}  // namespace
}  // namespace qv::json

namespace qv::json {
namespace {

// Decoding from the reader's events must give what the tree codecs give: the same values and the same
// first error, for every kind of target a frame follows and for the values that fall back to trees.
template <class T>
void ExpectSameAsTree(std::string_view text, const T& start = T{}) {
  T streamed = start, tree = start;
  Error err = Unmarshal(text, streamed);
  Result<Node> root = Parse(text);
  Error want = root ? Read(*root, tree) : root.error();
  EXPECT_EQ(err ? err.Message() : "", want ? want.Message() : "") << text;
  if (!want || IsTypeError(want)) {
    EXPECT_TRUE(streamed == tree) << text;
  }
}

TEST(Unmarshal, EventDecodingMatchesTheTreeCodecs) {
  for (const char* doc : {
           R"([{"id":1,"name":"a","tags":["x"],"child":{"n":2}},{"ID":2,"NAME":"b","Untagged":"u"}])",
           R"([{"id":"x","child":{"n":"1"}},{"tags":{}},{"count":"3"}])",  // type errors: the first wins
           R"([{"secret":"no","unknown":{"deep":[1,{"x":2}]},"label":"l","paint":1}])",
           R"([null,{"tags":null,"count":null,"attrs":{"k":"v"},"plain":{"a":1}},{}])",
           R"([{"label":null,"ratio":1e999}])",  // out of range fails only its field
           R"([{"always":[1,2,"3"]},{"child":[]}])", R"({"id":1})", R"(null)", R"([])", R"("text")",
           R"([{"name":"a",}])", R"([{"name":"a"}] x)"}) {
    ExpectSameAsTree<std::vector<Sample>>(doc);
    ExpectSameAsTree<List<Sample>>(doc);
    ExpectSameAsTree<std::optional<std::vector<Sample>>>(doc);
  }
  ExpectSameAsTree<std::vector<Inner>>(R"([{},{"n":20}])", {Inner{1}, Inner{2}, Inner{3}});
  ExpectSameAsTree<List<Inner>>(R"([{"n":5}])", List<Inner>{Inner{1}, Inner{2}});
  struct Wrapper {
    std::vector<Sample> Items;
    std::optional<Inner> Extra;
    Sample One;
    QV_RECORD(Wrapper, QV_FIELD(Items, "items", "-"), QV_FIELD(Extra, "extra", "-"), QV_FIELD(One, "one", "-"))
    bool operator==(const Wrapper&) const = default;
  };
  for (const char* doc : {R"({"items":[{"id":1},{"child":{"n":"x"}}],"extra":{"n":3},"one":{"name":"o"}})",
                          R"({"Items":[{"paint":"red"}],"extra":null})", R"({"one":{"child":{"n":1.5}}})"})
    ExpectSameAsTree<Wrapper>(doc);
}

// An error that is not a type error (here a codec's own) stops the decoding where it comes, and both
// ways leave the value as far as they got: an array's elements up to the failing one (not the array's
// length), a record's fields before the failing one.
TEST(Unmarshal, EventDecodingStopsWhereTheTreeCodecsStop) {
  struct Stroke {
    std::string Name;
    Color Paint = Color::kRed;
    std::vector<int> Widths;
    QV_RECORD(Stroke, QV_FIELD(Name, "name", "-"), QV_FIELD_AS(Paint, ColorName, "paint", "-"),
              QV_FIELD(Widths, "widths", "-"))
    bool operator==(const Stroke&) const = default;
  };
  struct Case {
    const char* text;
    size_t strokes;  // what the list holds afterwards
  };
  for (const Case& c : {
           Case{R"([{"paint":"blue"},{"name":"g","paint":"green","widths":[1]},{"paint":"blue"}])", 2},
           Case{R"([{"widths":["x"]},{"name":"a","paint":"teal","name":"b"},{}])", 2},
           Case{R"([{"widths":[1,2]},{"widths":[3]},{"paint":"pink"},{"name":"d"}])", 3},
       }) {
    std::vector<Stroke> streamed(1), tree(1);
    streamed[0].Widths = tree[0].Widths = {7, 8, 9};
    Error err = Unmarshal(c.text, streamed);
    Result<Node> root = Parse(c.text);
    ASSERT_TRUE(root) << c.text;
    Error want = Read(*root, tree);
    ASSERT_TRUE(want) << c.text;
    EXPECT_FALSE(IsTypeError(want)) << c.text;
    EXPECT_EQ(err.Message(), want.Message()) << c.text;
    EXPECT_EQ(streamed.size(), c.strokes) << c.text;
    EXPECT_EQ(tree.size(), c.strokes) << c.text;
    EXPECT_TRUE(streamed == tree) << c.text;
  }
}

TEST(Unmarshal, EventDecodingKeepsTheDepthLimit) {
  constexpr size_t kLimit = 10000;  // the reader's, as the platform's
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  ExpectSameAsTree<std::vector<Sample>>(nested(kLimit));
  ExpectSameAsTree<std::vector<Sample>>(nested(kLimit - 1));
  std::vector<Sample> v;
  EXPECT_EQ(Unmarshal(nested(kLimit + 1), v).Message(), "exceeded max depth");
}

// A followed array's elements reach the sink one at a time, each as a tree of its own.
TEST(ParseInto, FollowedContainersNeverBecomeNodes) {
  struct Recorder : ValueSink {
    std::vector<std::string> events;
    bool Enter(Kind kind) override {
      events.push_back(kind == Kind::kArray ? "[" : "{?");
      return kind == Kind::kArray;
    }
    void Leave() override { events.push_back("]"); }
    void Key(std::string key) override { events.push_back("key " + key); }
    void Value(Node n) override { events.push_back(std::string(n.raw())); }
  } r;
  ASSERT_FALSE(ParseInto(R"([1, {"a": [2]}, [ "x" ]])", r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"[", "1", "{?", R"({"a": [2]})", "[", R"("x")", "]", "]"}));
  EXPECT_EQ(ParseInto("[1,", r).Message(), "unexpected end of JSON input");
}

// A long list is held at about its length, not at the doubling's up to twice that (a large answer
// would otherwise pass through three times its records while the vector moves), and reading into a
// list that already holds more elements still cuts it to the length read.
TEST(Unmarshal, LongListsAreSizedFromTheRestOfTheDocument) {
  for (size_t count : {1500, 5000, 40000}) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::string(R"({"n":)") + std::to_string(i) + "}";
    text += "]";
    std::vector<Inner> v;
    ASSERT_FALSE(Unmarshal(text, v));
    ASSERT_EQ(v.size(), count);
    EXPECT_EQ(v.back().N, static_cast<std::int64_t>(count - 1));
    EXPECT_LE(v.capacity(), count + count / 8 + 16) << count;
  }
}

// A list of containers is counted before it grows and held at exactly its length, whatever its
// elements hold and however their size changes along it; lists inside its records are counted
// alike. A document that turns out invalid still gives the reader's error and changes nothing.
TEST(Unmarshal, LongListsOfContainersAreHeldAtTheirLength) {
  auto list = [](size_t count, auto element) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + element(i);
    return text + "]";
  };
  auto num = [](size_t i) { return std::to_string(i); };
  struct Case {
    const char* what;
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"plain records", list(5000, [&](size_t i) { return R"({"id":)" + num(i) + "}"; }), 5000},
      {"records growing along the list",
       list(3000, [&](size_t i) { return R"({"name":")" + std::string(i / 8, 'x') + R"("})"; }), 3000},
      {"records shrinking along the list",
       list(3000, [&](size_t i) { return R"({"name":")" + std::string((3000 - i) / 8, 'x') + R"("})"; }), 3000},
      {"strings holding brackets, quotes and escapes",
       list(2000, [&](size_t i) { return R"({"name":"],[{\"}\\","tags":["]\\\"",",{\\"],"id":)" + num(i) + "}"; }),
       2000},
      {"lists and records under unknown keys",
       list(2000, [&](size_t i) { return R"({"unknown":[[1,2],{"a":[],"b":"]"}],"id":)" + num(i) + "}"; }), 2000},
      {"white space around every token", list(2000, [&](size_t i) { return "\n { \"id\" : " + num(i) + " }\t"; }),
       2000},
      {"just past the shortest list counted", list(17, [&](size_t i) { return R"({"id":)" + num(i) + "}"; }), 17},
  };
  for (const Case& c : cases) {
    std::vector<Sample> v;
    ASSERT_FALSE(Unmarshal(c.text, v)) << c.what;
    EXPECT_EQ(v.size(), c.count) << c.what;
    EXPECT_EQ(v.capacity(), c.count) << c.what;
    List<Sample> l;
    ASSERT_FALSE(Unmarshal(c.text, l)) << c.what;
    EXPECT_EQ(l.items().capacity(), c.count) << c.what;
    ExpectSameAsTree<std::vector<Sample>>(c.text);
  }

  struct Outer {
    std::vector<Inner> Items;
    QV_RECORD(Outer, QV_FIELD(Items, "items", "-"))
    bool operator==(const Outer&) const = default;
  };
  std::string nested = list(300, [&](size_t i) {
    return R"({"items":)" + list(20 + i % 50, [&](size_t k) { return R"({"n":)" + num(k) + "}"; }) + "}";
  });
  std::vector<Outer> outer;
  ASSERT_FALSE(Unmarshal(nested, outer));
  ASSERT_EQ(outer.size(), 300u);
  EXPECT_EQ(outer.capacity(), 300u);
  for (size_t i = 0; i < outer.size(); ++i) {
    EXPECT_EQ(outer[i].Items.size(), 20 + i % 50) << i;
    EXPECT_EQ(outer[i].Items.capacity(), 20 + i % 50) << i;
  }
  ExpectSameAsTree<std::vector<Outer>>(nested);

  // Broken documents: cut short, an empty element, a stray closing brace, an unclosed string. Reading
  // into a list that already holds elements shows that a refusal leaves it as it was.
  std::string records = list(3000, [&](size_t i) { return R"({"id":)" + num(i) + R"(,"name":"a\"]"})"; });
  const size_t element_end = records.find("},{", records.size() / 3) + 1;
  const std::string stray_brace = records.substr(0, element_end) + "}" + records.substr(element_end);
  Sample seven;
  seven.Id = 7;
  const std::vector<Sample> before(5, seven);
  for (const std::string& text : {records.substr(0, records.size() / 2), records.substr(0, records.size() - 1),
                                  "[{},,{}," + records.substr(1), stray_brace,
                                  records.substr(0, records.size() - 2) + R"(\"}])"}) {
    std::vector<Sample> v = before;
    Error err = Unmarshal(text, v);
    Result<Node> reference = Parse(text);
    ASSERT_FALSE(reference);
    EXPECT_EQ(err.Message(), reference.error().Message());
    EXPECT_EQ(v, before);
  }
}

}  // namespace
}  // namespace qv::json

namespace qv::json {
namespace {

std::string ListOf(size_t count, const std::function<std::string(size_t)>& element) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + element(i);
  return text + "]";
}

// A consumed text is given back behind the decoder in steps of a few hundred KiB, so each document
// spans many of them; the outcome must be Unmarshal's whatever lies across a step: escaped and
// non-ASCII strings, a map (built as a tree, whose numbers are read from their place in the text)
// longer than a step, type errors late in the list, and documents refused at their very end.
TEST(UnmarshalConsuming, GivesUnmarshalsOutcome) {
  auto record = [](size_t i) {
    return R"({"id":)" + std::to_string(i) + R"(,"name":"caf\u00e9 \"q\" é \ud83d\ude00 )" + std::to_string(i) +
           R"(","tags":["a\\b","]"],"attrs":{"k":"v"},"child":{"n":)" + std::to_string(i % 7) + "}}";
  };
  auto big_map = [] {
    std::string text = R"({"id":1,"plain":{)";
    for (size_t k = 0; k < 30000; ++k) text += (k ? "," : "") + ("\"key" + std::to_string(k) + "\":") + std::to_string(k);
    return text + "}}";
  };
  const std::string records = ListOf(10000, record);
  // A refusal is found by the first pass, before anything is given back: a short document shows it.
  const std::string few = ListOf(1000, record);
  struct Case {
    const char* what;
    std::string text;
    bool refused;  // a refused text is left as it was
  };
  const Case cases[] = {
      {"records with escapes", records, false},
      {"a map longer than a step", ListOf(4000, [&](size_t i) { return i == 2000 ? big_map() : record(i); }), false},
      {"type errors late in the list",
       ListOf(9000, [&](size_t i) { return i == 7000 ? R"({"id":"x"})" : i == 8000 ? R"({"child":{"n":"y"}})" : record(i); }),
       false},
      {"cut short", few.substr(0, few.size() - 1), true},
      {"a stray byte after the document", few + " x", true},
      {"too deep at the end", few.substr(0, few.size() - 1) + "," + std::string(10001, '[') + std::string(10001, ']') + "]",
       true},
  };
  Sample seven;
  seven.Id = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.refused) {
      ASSERT_GT(c.text.size(), 800'000u);
    }
    std::vector<Sample> want(3, seven), got(3, seven);
    Error want_err = Unmarshal(c.text, want);
    std::string text = c.text;
    Error got_err = UnmarshalConsuming(text, got);
    EXPECT_EQ(got_err ? got_err.Message() : "", want_err ? want_err.Message() : "");
    EXPECT_EQ(got, want);
    EXPECT_EQ(text.empty(), !c.refused);
  }
}

// Whether the first MiB of the text being decoded is still resident when the last record is read.
const char* probed_text = nullptr;
size_t resident_pages = 0;

struct Probe {
  bool operator==(const Probe&) const = default;
};

}  // namespace

template <>
struct Codec<Probe> {
  static std::string Name() { return "Probe"; }
  static bool IsEmpty(const Probe&) { return true; }
  static void Write(Writer& w, const Probe&) { w.Null(); }
  static Error Read(const Node&, Probe&) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(probed_text) + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((1u << 20) / page);
    if (::mincore(reinterpret_cast<void*>(from), in.size() * page, in.data()) != 0) return Error::New("mincore failed");
    resident_pages = 0;
    for (unsigned char c : in) resident_pages += c & 1;
    return {};
  }
};

namespace {

TEST(UnmarshalConsuming, GivesTheTextBackBehindTheDecoder) {
  struct Probed {
    std::uint64_t Id = 0;
    std::string Name;
    Probe Last;
    QV_RECORD(Probed, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"), QV_FIELD(Last, "last", "-"))
  };
  const std::string doc = ListOf(40000, [](size_t i) {
    return R"({"id":)" + std::to_string(i) + R"(,"name":"repository number )" + std::to_string(i) + "\"" +
           (i == 39999 ? R"(,"last":1})" : "}");
  });
  const size_t pages = (1u << 20) / static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::string text = doc;
  probed_text = text.data();
  std::vector<Probed> v;
  ASSERT_FALSE(Unmarshal(text, v));
  EXPECT_EQ(resident_pages, pages);  // the plain decoder keeps it all
  ASSERT_FALSE(UnmarshalConsuming(text, v));
  EXPECT_EQ(resident_pages, 0u);
  ASSERT_EQ(v.size(), 40000u);
  EXPECT_EQ(v.back().Name, "repository number 39999");
}

// A codec that keeps a view of the text it was handed, the fault the release makes silent: it reads the
// view it kept at its next value, or after the decoding.
std::string_view kept_view;
bool read_at_next = false;
size_t kept_sum = 0;

struct Keeper {
  bool operator==(const Keeper&) const = default;
};

}  // namespace

template <>
struct Codec<Keeper> {
  static std::string Name() { return "Keeper"; }
  static bool IsEmpty(const Keeper&) { return true; }
  static void Write(Writer& w, const Keeper&) { w.Null(); }
  static Error Read(const Node& n, Keeper&) {
    if (read_at_next)
      for (char c : kept_view) kept_sum += static_cast<unsigned char>(c);
    kept_view = n.raw();
    return {};
  }
};

namespace {

// A kept view must fail at its first read in a sanitized test run, on a text of any size: a small one,
// which the pages are never given back for, and one across many release steps.
TEST(UnmarshalConsuming, AViewKeptByACodecFailsWhenItIsRead) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the views are marked unreadable only under AddressSanitizer";
#endif
  struct Kept {
    std::uint64_t Id = 0;
    Keeper Label;
    QV_RECORD(Kept, QV_FIELD(Id, "id", "-"), QV_FIELD(Label, "label", "-"))
  };
  struct Case {
    const char* what;
    size_t records;
    bool read_after;  // the view is read once the decoding is over, not at the next value
  };
  const Case cases[] = {
      {"a short answer, read at the next value", 20, false},
      {"a long answer, read at the next value", 20000, false},
      {"a long answer, read after the decoding", 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = ListOf(c.records, [](size_t i) {
      return R"({"id":)" + std::to_string(i) + R"(,"label":"label of record )" + std::to_string(i) + "\"}";
    });
    if (c.records > 1000) {
      ASSERT_GT(doc.size(), 512u << 10);
    }
    // The same codec on a text that outlives the decoding reads its views without fault.
    read_at_next = !c.read_after;
    std::vector<Kept> v;
    kept_view = {};
    ASSERT_FALSE(Unmarshal(doc, v));
    ASSERT_EQ(v.size(), c.records);
    EXPECT_DEATH(
        {
          std::vector<Kept> consumed;
          kept_view = {};
          std::string text = doc;
          if (UnmarshalConsuming(text, consumed)) std::abort();
          if (c.read_after)
            for (char ch : kept_view) kept_sum += static_cast<unsigned char>(ch);
          std::fprintf(stderr, "read %zu\n", kept_sum);
          std::exit(0);
        },
        c.read_after ? "heap-use-after-free" : "use-after-poison");
  }
}

}  // namespace
}  // namespace qv::json
