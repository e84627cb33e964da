#include "client/multipart_writer.h"

#include <gtest/gtest.h>

#include "foundation/io/stream.h"

namespace qv::client {
namespace {

// The file name is the one part of a part's header that the user chooses; whatever it holds, the
// header keeps its two lines.
TEST(MultipartWriter, FileNameCannotSplitThePartHeader) {
  struct Case {
    std::string name, written;
  } cases[] = {
      {"pkg_1.0.tar.gz", "pkg_1.0.tar.gz"},
      {"a\"b\\c.tar.gz", "a\\\"b\\\\c.tar.gz"},
      {"a\r\nX-Injected: yes.tar.gz", "a%0D%0AX-Injected: yes.tar.gz"},
      {"a\rb\nc", "a%0Db%0Ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    io::StringWriter sink(out);
    MultipartWriter form(sink);
    ASSERT_TRUE(form.SetBoundary("b").ok());
    ASSERT_TRUE(form.CreateFormFile("file0", c.name).ok());
    EXPECT_EQ(out, "--b\r\nContent-Disposition: form-data; name=\"file0\"; filename=\"" + c.written +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
  }
}

}  // namespace
}  // namespace qv::client
