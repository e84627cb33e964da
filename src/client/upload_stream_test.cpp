#include "client/upload_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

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

class SentFileTest : public ::testing::Test {
 protected:
  // A file of n bytes whose times lie an hour back, so that any later write shows in them.
  std::string Write(const std::string& name, size_t n) {
    std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << std::string(n, 'a');
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    return path;
  }
  qv::testing::TempDir dir_;
};

TEST_F(SentFileTest, AFileChangedBetweenReadsFailsTheReadOfItsLastBlock) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> change;  // between the first and the second read
    bool fails;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, false},
      {"the same bytes written again in place", [](const std::string& p) {
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(6);
         f.put('a');
       }, true},
      {"grows", [](const std::string& p) { std::ofstream(p, std::ios::app) << "b"; }, true},
      {"shrinks to what was read", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 4), 0); }, true},
      {"timestamps only", [](const std::string& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = Write("f", 8);
    Result<std::unique_ptr<SentFile>> file = SentFile::Open(path);
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_EQ((*file)->Stamp().size, 8);
    char buf[4];
    io::IoResult first = (*file)->Read(buf);
    ASSERT_EQ(first.n, 4u);
    ASSERT_FALSE(first.err);
    c.change(path);
    io::IoResult last = (*file)->Read(buf);
    if (c.fails) {
      // The last block is held back: the reader never sees the whole size.
      EXPECT_EQ(last.n, 0u);
      EXPECT_EQ(last.err.Message(), "file " + path + " changed while it was being sent");
      EXPECT_EQ((*file)->Read(buf).err.Message(), last.err.Message()) << "the failure stays";
    } else {
      EXPECT_EQ(last.n, 4u);
      EXPECT_FALSE(last.err);
      EXPECT_TRUE((*file)->Read(buf).err.Is(io::Eof()));
    }
  }
}

TEST_F(SentFileTest, OpenTakesOnlyTheCheckedRealFile) {
  // An empty file is checked on its first read, which finds the end.
  std::string empty = Write("empty", 0);
  Result<std::unique_ptr<SentFile>> file = SentFile::Open(empty);
  ASSERT_TRUE(file) << file.error().Message();
  char c;
  EXPECT_TRUE((*file)->Read(std::span<char>(&c, 1)).err.Is(io::Eof()));

  // Another file under the checked one's name.
  std::string path = Write("f", 8);
  Result<FileStamp> checked = StampFile(path);
  ASSERT_TRUE(checked) << checked.error().Message();
  ASSERT_TRUE(SentFile::Open(path, *checked));
  std::filesystem::copy_file(path, path + ".new");
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(SentFile::Open(path, *checked).error().Message(), "file " + path + " changed while it was being sent");

  // A named pipe without a writer is refused without waiting for one, as are devices and folders.
  std::string fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir_ / "zero";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& p : {fifo, zero, std::string("/dev/null"), dir_.path()}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(SentFile::Open(p).error().Message(), p + " is not a real file");
  }
  EXPECT_EQ(SentFile::Open(dir_ / "gone").error().Message(),
            "open " + std::string(dir_ / "gone") + ": no such file or directory");
}

}  // namespace
}  // namespace qv::client
