#include "formats/python/hash_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "foundation/testing/temp_dir.h"

namespace qv::python {
namespace {

// Bytes that differ from block to block, so a block hashed twice, skipped or taken from the wrong
// slot of the ring changes the digests.
std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

// Yields its content at most step bytes a read, then fails with fail (or ends, when fail is empty).
class CutReader final : public io::Reader {
 public:
  CutReader(std::string content, size_t step, Error fail = Error())
      : content_(std::move(content)), step_(step), fail_(std::move(fail)) {}
  io::IoResult Read(std::span<char> buf) override {
    if (pos_ == content_.size()) return {0, fail_ ? fail_ : io::Eof()};
    size_t n = std::min({buf.size(), step_, content_.size() - pos_});
    std::copy_n(content_.data() + pos_, n, buf.data());
    pos_ += n;
    return {n, Error()};
  }

 private:
  std::string content_;
  size_t step_;
  Error fail_;
  size_t pos_ = 0;
};

TEST(PythonDigests, KnownValuesAtTheBlockEdges) {
  // Expected digests from Python's hashlib (sha256, blake2b with digest_size=32) of Pattern(size).
  struct Case {
    size_t size;
    const char* sha256;
    const char* blake2_256;
  } cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {65536, "568f12ba93e8dab920795c710afd644df68be7132c0e49e8bb72270d8339bc40",
       "7d7f5c75068034f99f03c2546f260dd0c26e2150543d6d5cd83a688e7317c22b"},
      {65537, "74a4892d761097f88f8bc5b5ae6c3113f4ea7f2b4cf974fb0af6aef674ee74ee",
       "770d7a6352a63838ad3fb75b321507dff3b4e8a1236b47ff98b6751e72f18afd"},
      // Many times around the ring of blocks, ending inside a block.
      {3 * 1048576 + 4099, "2face79dd436abdcb731d889991bf9833c6b5c3468de7161f8cc2ec980f0db31",
       "17f3890db6b6dbac4b2b3bf865f1628c0fa2f51cf8be8561670d60ff9d3a5a4b"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    HashManager file = NewHashManager(dir.Write("f" + std::to_string(c.size), Pattern(c.size)));
    ASSERT_FALSE(file.Hash());
    EXPECT_EQ(file.HexDigest().SHA2, c.sha256);
    EXPECT_EQ(file.HexDigest().Blake2, c.blake2_256);

    // A source that hands over odd-sized pieces gives the same digests.
    CutReader trickle(Pattern(c.size), 1000);
    Result<Hexdigest> cut = DigestBlocks(trickle);
    ASSERT_TRUE(cut) << cut.error().Message();
    EXPECT_EQ(cut->SHA2, c.sha256);
    EXPECT_EQ(cut->Blake2, c.blake2_256);
  }
}

TEST(PythonDigests, ReadErrorsEndThePass) {
  // Failing after more blocks than the ring holds, with the BLAKE2b side still busy.
  CutReader failing(Pattern(20 * 65536 + 5), 65536, NewPathError("read", "w.whl", EIO));
  Result<Hexdigest> mid = DigestBlocks(failing);
  ASSERT_FALSE(mid);
  EXPECT_EQ(mid.error().Message(), "read w.whl: input/output error");

  testing::TempDir dir;
  HashManager folder = NewHashManager(dir.path());
  EXPECT_EQ(folder.Hash().Message(), "read " + dir.path() + ": is a directory");
  HashManager missing = NewHashManager(dir / "none.whl");
  EXPECT_EQ(missing.Hash().Message(), "open " + dir.path() + "/none.whl: no such file or directory");
}

}  // namespace
}  // namespace qv::python
