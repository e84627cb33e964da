// The streamed digests, VisitedMap, the error-text patterns and the process's pseudo-random generator.
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "foundation/text/hex.h"
#include "foundation/util/blake2b_256.h"
#include "foundation/util/digest_beside.h"
#include "foundation/util/error_patterns.h"
#include "foundation/util/random.h"
#include "foundation/util/visited_map.h"

namespace qv::util {
namespace {

TEST(Blake2b256, PiecesMakeTheWholeDigest) {
  // Python's hashlib.blake2b(b"abc", digest_size=32) and of nothing.
  Blake2b256 whole, pieces, none;
  whole.Update(std::string_view("abc"));
  pieces.Update(std::string_view("a"));
  pieces.Update(std::string_view(""));
  pieces.Update(std::string_view("bc"));
  EXPECT_EQ(whole.HexDigest(), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  EXPECT_EQ(pieces.HexDigest(), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  EXPECT_EQ(none.HexDigest(), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
}

TEST(Blake2b256, AgreesWithLibsodiumAcrossBlockEdges) {
  // Every length around the 128-byte block, whole and cut in uneven pieces.
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  ASSERT_GE(sodium_init(), 0);
  for (size_t n : {1, 127, 128, 129, 255, 256, 257, 383, 384, 385, 1000}) {
    SCOPED_TRACE(n);
    unsigned char want[32];
    crypto_generichash(want, sizeof want, reinterpret_cast<const unsigned char*>(data.data()), n, nullptr, 0);
    Blake2b256 whole, pieces;
    whole.Update(std::span<const char>(data.data(), n));
    for (size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 200 + 1)
      pieces.Update(std::span<const char>(data.data() + at, std::min(step, n - at)));
    std::string hex = text::HexEncode(std::string_view(reinterpret_cast<const char*>(want), sizeof want));
    EXPECT_EQ(whole.HexDigest(), hex);
    EXPECT_EQ(pieces.HexDigest(), hex);
  }
}

TEST(DigestBeside, BlocksHandedOverMakeTheWholeDigest) {
  // Python's hashlib of b"abc" repeated 1000 times, and of nothing.
  struct Case {
    DigestKind kind;
    const char* abc, *none;
  } cases[] = {
      {DigestKind::kSha256, "328de8f1895f8bb09f6e6b4c2012ef2b2a6f067cd002794b750aa040a6f6d8bd", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestKind::kBlake2b256, "75fb65b0f7c11bc13e28fb997e6db9888c0b6804bc504248c200f189d0267f9e", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
  };
  std::string abc;
  for (int i = 0; i < 1000; ++i) abc += "abc";
  for (const Case& c : cases) {
    // Blocks of 7 bytes in a ring of 2, so the caller waits for the hashing thread again and again;
    // a block taken and given back empty adds nothing.
    DigestBeside d(c.kind, 7, 2);
    for (size_t at = 0; at < abc.size();) {
      std::span<char> block = d.Next();
      size_t n = std::min(block.size(), abc.size() - at);
      std::copy_n(abc.data() + at, n, block.data());
      d.Hand(n);
      at += n;
      d.Next();
      d.Hand(0);
    }
    EXPECT_EQ(d.HexDigest(), c.abc);
    EXPECT_EQ(DigestBeside(c.kind, 7, 2).HexDigest(), c.none);
  }
}

TEST(VisitedMap, HasMarksAsItTests) {
  VisitedMap seen;
  EXPECT_FALSE(seen.Has("a"));
  EXPECT_TRUE(seen.Has("a"));
  EXPECT_FALSE(seen.Has(""));
  EXPECT_TRUE(seen.Has(""));
  EXPECT_FALSE(seen.Has("b"));
}

TEST(ErrorPatterns, RecogniseMessages) {
  struct Case {
    const char* message;
    bool locked, no_rows;
  } cases[] = {
      {"database is locked", true, false},
      {"saving: database table is locked (6)", true, false},
      {"first line\ndatabase is locked\nlast line", true, false},
      {"databaseis locked", false, false},
      {"sql: no rows in result set", false, true},
      {"lookup source 7: sql: no rows in result set", false, true},
      {"no rows", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RE2::PartialMatch(c.message, DatabaseLockedPattern()), c.locked) << c.message;
    EXPECT_EQ(RE2::PartialMatch(c.message, NoRowsPattern()), c.no_rows) << c.message;
  }
  EXPECT_TRUE(DatabaseLockedPattern().ok());
  EXPECT_TRUE(NoRowsPattern().ok());
}

TEST(Random, SameSeedSameSequence) {
  Random a(42), b(42), c(43);
  std::vector<uint64_t> va, vb, vc;
  for (int i = 0; i < 100; ++i) {
    va.push_back(a.Uint64());
    vb.push_back(b.Uint64());
    vc.push_back(c.Uint64());
  }
  EXPECT_EQ(va, vb);
  EXPECT_NE(va, vc);
  EXPECT_EQ(std::set<uint64_t>(va.begin(), va.end()).size(), va.size());
}

TEST(Random, Ranges) {
  Random r(7);
  std::vector<int> counts(36);
  for (int i = 0; i < 36000; ++i) {
    uint64_t n = r.IntN(36);
    ASSERT_LT(n, 36u);
    ++counts[n];
    double f = r.Float64();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
    ASSERT_GE(r.Int63(), 0);
  }
  // Each of 36 values is expected 1000 times; far outside these bounds means a broken draw.
  EXPECT_GT(*std::min_element(counts.begin(), counts.end()), 800);
  EXPECT_LT(*std::max_element(counts.begin(), counts.end()), 1200);
  EXPECT_EQ(r.IntN(1), 0u);
}

TEST(Random, ProcessGeneratorIsSharedAcrossThreads) {
  // Every draw takes its own step, so draws from racing threads are all distinct.
  constexpr int kThreads = 4, kDraws = 20000;
  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kDraws; ++i) got[t].push_back(ProcessRandom().Uint64());
    });
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t{kThreads * kDraws});
}

}  // namespace
}  // namespace qv::util
