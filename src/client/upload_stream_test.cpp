#include "client/upload_stream.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace qv::client {
namespace {

// Hands out "abc", then "def"; just before the second block it turns the first one, where it was
// asked to put it, to upper case.
class RevisingSource final : public io::Reader {
 public:
  io::IoResult Read(std::span<char> buf) override {
    static const std::string kBlocks[] = {"abc", "def"};
    if (reads_ == 2) return {0, io::Eof()};
    if (reads_ == 1) std::transform(first_, first_ + 3, first_, [](char c) { return std::toupper(c); });
    const std::string& block = kBlocks[reads_];
    size_t n = std::min(buf.size(), block.size());
    std::copy_n(block.data(), n, buf.data());
    if (reads_ == 0) first_ = buf.data();
    ++reads_;
    return {n, Error()};
  }

 private:
  int reads_ = 0;
  char* first_ = nullptr;
};

TEST(UploadStream, AFileIsReadWhereThePipeKeepsIt) {
  auto [r, w] = UploadPipe();
  RevisingSource src;
  io::CopyResult copied = CopyUploadBlocks(w, src, 6);
  ASSERT_FALSE(copied.err) << copied.err.Message();
  EXPECT_EQ(copied.n, 6u);
  w.Close();
  std::string got;
  io::StringWriter out(got);
  ASSERT_FALSE(io::Copy(out, r).err);
  // Had the block been copied into the pipe, the source's later change would not show.
  EXPECT_EQ(got, "ABCdef");
}

}  // namespace
}  // namespace qv::client
