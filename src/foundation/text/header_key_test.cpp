/*
 * Tests the canonical case of header names and the exact set of bytes a name may hold. The second
 * matters to the first, because one byte outside the set switches the case change off for the
 * whole name.
 */
#include "foundation/text/header_key.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(HeaderKey, CanonicalForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"x-request-id", "X-Request-Id"},
      {"CONTENT-TYPE", "Content-Type"},
      {"requires-dist", "Requires-Dist"},
      {"DOWNLOAD-URL", "Download-Url"},
      {"uSER-aGENT", "User-Agent"},
      {"x--y", "X--Y"},
      {"-x", "-X"},
      {"foo-bar_baz", "Foo-Bar_baz"},
      {"1st-try", "1st-Try"},
      {"", ""},
      // A byte that cannot be in a header name leaves the whole name as it is.
      {"bad key", "bad key"},
      {"bad name", "bad name"},
      {"caf\xc3\xa9-name", "caf\xc3\xa9-name"},
      {"a:b", "a:b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(HeaderKey, NameBytesAreTokenCharacters) {
  std::string allowed;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c)
    if (IsHeaderNameByte(static_cast<unsigned char>(c))) allowed += static_cast<char>(c);
  EXPECT_EQ(allowed, "!#$%&'*+-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz|~");
}

}  // namespace
}  // namespace qv::text
