#include "foundation/path/contain.h"

#include <gtest/gtest.h>

namespace qv::path {
namespace {

TEST(Contains, Table) {
  struct Case {
    const char *parent, *child;
    bool want;
  } cases[] = {
      {"/data", "/data", true},         {"/data", "/data/x/../y", true}, {"/data", "/database", false},
      {"/data/x", "/data", false},      {"/data/", "/data/x//y/", true}, {"/data", "/data/../data/z", true},
      {"/data", "/data/../etc", false}, {"/", "/anything", true},        {"/data", "/", false},
      {"data", "data/x", true},         {"data", "other", false},        {".", "x", true},
      {".", "../x", false},             {"/data", "/data/..x", true},    {"/a/b", "/a/bc/d", false},
  };
  for (const auto& c : cases) {
    auto r = Contains(c.parent, c.child);
    ASSERT_TRUE(r.ok()) << c.parent << " " << c.child << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.parent << " " << c.child;
  }
  auto mixed = Contains("/data", "data/x");
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.error().Message(), "Rel: can't make data/x relative to /data");
}

TEST(JoinWithin, RefusesEscapes) {
  struct Case {
    const char *root, *elem, *want;  // want nullptr: refused
  } cases[] = {
      {"/srv/files", "a/b.txt", "/srv/files/a/b.txt"},
      {"/srv/files", "/etc/passwd", "/srv/files/etc/passwd"},  // a leading slash is just a separator
      {"/srv/files", "a/../b", "/srv/files/b"},
      {"/srv/files", "", "/srv/files"},
      {"/srv/files", "..", nullptr},
      {"/srv/files", "a/../../b", nullptr},
      {"/srv/files", "../files2/x", nullptr},
      {"rel", "../x", nullptr},
  };
  for (const auto& c : cases) {
    auto r = JoinWithin(c.root, c.elem);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.elem << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.elem << " gave " << *r;
      EXPECT_EQ(r.error().Message(), fmt::format("path {} escapes {}", c.elem, c.root));
    }
  }
}

}  // namespace
}  // namespace qv::path
