#include "foundation/errors.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qv {
namespace {

class StatusDetail : public ErrorDetail {
 public:
  explicit StatusDetail(int status) : status(status) {}
  int status;
};

TEST(Errors, WrapJoinAndMessages) {
  Error base = Error::New("boom");
  Error wrapped = Wrap(Wrap(base, "inner"), "outer");
  EXPECT_EQ(wrapped.Message(), "outer: inner: boom");
  EXPECT_TRUE(wrapped.Is(base));
  EXPECT_FALSE(base.Is(wrapped));
  EXPECT_FALSE(Wrap(Error(), "ctx"));

  Error joined = Join(Error::New("first"), Error::New("second"));
  EXPECT_EQ(joined.Message(), "first\nsecond");
  EXPECT_EQ(Join(Error(), Error::New("only")).Message(), "only");
  EXPECT_FALSE(Join(Error(), Error()));
}

TEST(Errors, KindFoundAnywhereInChain) {
  Error client = Error::WithDetail("bad request", std::make_shared<StatusDetail>(400));
  Error chain = Wrap(Wrap(Wrap(client, "a"), "b"), "c");
  ASSERT_NE(chain.As<StatusDetail>(), nullptr);
  EXPECT_EQ(chain.As<StatusDetail>()->status, 400);
  EXPECT_EQ(Error::New("plain").As<StatusDetail>(), nullptr);
  // Behind a join too.
  Error joined = Join(Error::New("x"), chain);
  ASSERT_NE(joined.As<StatusDetail>(), nullptr);
}

TEST(Errors, FormattedErrorKeepsATrailingErrorAsCause) {
  Error client = Error::WithDetail("conflict", std::make_shared<StatusDetail>(422));
  Error formatted = Errorf("creating {}: {}", "cran", client);
  EXPECT_EQ(formatted.Message(), "creating cran: conflict");
  ASSERT_NE(formatted.As<StatusDetail>(), nullptr);
  EXPECT_TRUE(formatted.Is(client));
  // An Error that is not the last argument is only text.
  EXPECT_EQ(Errorf("{} then {}", client, 7).As<StatusDetail>(), nullptr);
  EXPECT_EQ(Errorf("plain {}", 1).Message(), "plain 1");
}

TEST(Errors, OperatingSystemTexts) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {EEXIST, "file exists"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoText(c.code), c.text) << c.code;
  Error e = NewPathError("open", "/no/such", ENOENT);
  EXPECT_EQ(e.Message(), "open /no/such: no such file or directory");
  EXPECT_TRUE(IsNotExist(e));
  EXPECT_TRUE(IsNotExist(Wrap(e, "reading")));
  EXPECT_FALSE(IsNotExist(NewPathError("open", "/x", ENOTDIR)));
  EXPECT_TRUE(IsPermission(NewPathError("open", "/x", EACCES)));
  EXPECT_TRUE(IsExist(NewSyscallError("mkdir", EEXIST)));
}

TEST(Errors, ResultHoldsValueOrError) {
  Result<int> good = 5;
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 5);
  Result<int> bad = Error::New("nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "nope");
}

// A value that is not default-constructible, which a result must still be able to hold.
struct OnlyFromInt {
  explicit OnlyFromInt(int v) : v(v) {}
  int v;
};

TEST(Errors, ResultHoldsTypesWithoutADefault) {
  Result<OnlyFromInt> good = OnlyFromInt(7);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->v, 7);
  Result<OnlyFromInt> bad = Error::New("none");
  EXPECT_FALSE(bad);
}

// A result made from "no error" would be neither a value nor an error, and the usual
// `if (!r) return r.error();` caller would then report success: it holds an internal error instead.
TEST(Errors, ResultFromAnEmptyErrorIsAFailure) {
  Error none;
  Result<int> r = none;
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error().Message(), "internal error: a result was made from an empty error");
  auto passOn = [&]() -> Error {
    if (!r) return r.error();
    return {};
  };
  EXPECT_TRUE(passOn());
}

TEST(ErrorsDeathTest, ReadingTheValueOfAnErrorAborts) {
  Result<std::string> bad = Error::New("open x: no such file or directory");
  EXPECT_DEATH(static_cast<void>(bad.value()), "value of a failed result read: open x: no such file or directory");
  EXPECT_DEATH(static_cast<void>(*bad), "failed result read");
  EXPECT_DEATH(static_cast<void>(bad->size()), "failed result read");
  EXPECT_DEATH(static_cast<void>(std::move(bad).value()), "failed result read");
}

}  // namespace
}  // namespace qv
