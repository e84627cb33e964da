// Copying between streams: the end of the source, exact-length copies and failing writers.
#include "foundation/io/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::io {
namespace {

// Hands out at most step bytes per read, to exercise partial reads.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  IoResult Read(std::span<char> buf) override {
    StringReader r(std::string_view(data_).substr(pos_, std::min(step_, data_.size() - pos_)));
    IoResult res = r.Read(buf);
    pos_ += res.n;
    return res;
  }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

class FailingWriter : public Writer {
 public:
  IoResult Write(std::string_view) override { return {0, Error::New("disk full")}; }
};

TEST(CopyTest, CopiesToEndOfSource) {
  std::string big(100000, 'x');
  TrickleReader src(big, 7000);
  std::string out;
  StringWriter w(out);
  CopyResult r = Copy(w, src);
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.n, big.size());
  EXPECT_EQ(out, big);
}

TEST(CopyTest, CopyNStopsAtCountAndReportsShortSource) {
  std::string out;
  StringWriter w(out);
  StringReader src("abcdef");
  CopyResult r = CopyN(w, src, 4);
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(out, "abcd");
  r = CopyN(w, src, 4);
  EXPECT_TRUE(r.err.Is(Eof()));
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(out, "abcdef");
}

TEST(CopyTest, CopyBufferWritesInBlocksOfTheCallersBuffer) {
  struct BlockWriter : Writer {
    std::vector<size_t> sizes;
    IoResult Write(std::string_view data) override {
      sizes.push_back(data.size());
      return {data.size(), Error()};
    }
  } w;
  TrickleReader src("0123456789", 10);
  char buf[4];
  CopyResult r = CopyBuffer(w, src, buf);
  EXPECT_EQ(r.n, 10u);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(w.sizes, (std::vector<size_t>{4, 4, 2}));
}

TEST(CopyTest, WriterFailureEndsCopy) {
  StringReader src("abc");
  FailingWriter w;
  EXPECT_EQ(Copy(w, src).err.Message(), "disk full");
}

}  // namespace
}  // namespace qv::io
