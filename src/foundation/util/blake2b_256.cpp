#include "foundation/util/blake2b_256.h"

#include <cstring>
#include <utility>

#include "foundation/text/hex.h"

namespace qv::util {
namespace {

constexpr uint64_t kIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                             0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                             0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

constexpr size_t kBlockBytes = 128;
constexpr size_t kDigestBytes = 32;

inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The sixteen working words as named members, not an array: with every round spelled out (each
// round's message order a constant), the compiler keeps them in registers, which makes the
// compression about half again as fast as a loop over the rounds indexing an array.
struct Work {
  uint64_t v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15;
};

[[gnu::always_inline]] inline void Mix(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t x, uint64_t y) {
  a = a + b + x;
  d = Rotr(d ^ a, 32);
  c = c + d;
  b = Rotr(b ^ c, 24);
  a = a + b + y;
  d = Rotr(d ^ a, 16);
  c = c + d;
  b = Rotr(b ^ c, 63);
}

template <size_t R>
[[gnu::always_inline]] inline void Round(Work& v, const uint64_t (&m)[16]) {
  constexpr const uint8_t* s = kSigma[R];
  Mix(v.v0, v.v4, v.v8, v.v12, m[s[0]], m[s[1]]);
  Mix(v.v1, v.v5, v.v9, v.v13, m[s[2]], m[s[3]]);
  Mix(v.v2, v.v6, v.v10, v.v14, m[s[4]], m[s[5]]);
  Mix(v.v3, v.v7, v.v11, v.v15, m[s[6]], m[s[7]]);
  Mix(v.v0, v.v5, v.v10, v.v15, m[s[8]], m[s[9]]);
  Mix(v.v1, v.v6, v.v11, v.v12, m[s[10]], m[s[11]]);
  Mix(v.v2, v.v7, v.v8, v.v13, m[s[12]], m[s[13]]);
  Mix(v.v3, v.v4, v.v9, v.v14, m[s[14]], m[s[15]]);
}

template <size_t... R>
[[gnu::always_inline]] inline void Rounds(Work& v, const uint64_t (&m)[16], std::index_sequence<R...>) {
  (Round<R>(v, m), ...);
}

}  // namespace

Blake2b256::Blake2b256() {
  std::memcpy(h_, kIV, sizeof h_);
  // The parameter block: digest length, no key, fan-out and depth 1.
  h_[0] ^= 0x01010000ULL ^ kDigestBytes;
}

void Blake2b256::Compress(const unsigned char* block, bool last) {
  uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = Load64(block + 8 * i);
  Work v{h_[0], h_[1], h_[2], h_[3], h_[4], h_[5], h_[6], h_[7],
         kIV[0], kIV[1], kIV[2], kIV[3], kIV[4] ^ t_[0], kIV[5] ^ t_[1], last ? ~kIV[6] : kIV[6], kIV[7]};
  Rounds(v, m, std::make_index_sequence<12>());
  h_[0] ^= v.v0 ^ v.v8;
  h_[1] ^= v.v1 ^ v.v9;
  h_[2] ^= v.v2 ^ v.v10;
  h_[3] ^= v.v3 ^ v.v11;
  h_[4] ^= v.v4 ^ v.v12;
  h_[5] ^= v.v5 ^ v.v13;
  h_[6] ^= v.v6 ^ v.v14;
  h_[7] ^= v.v7 ^ v.v15;
}

void Blake2b256::Update(std::span<const char> bytes) {
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  auto count = [this](size_t k) {
    t_[0] += k;
    if (t_[0] < k) ++t_[1];
  };
  // The last block is compressed with its own flag, so a full block is kept until more bytes come.
  if (n == 0) return;
  if (buffered_ + n <= kBlockBytes) {
    std::memcpy(buf_ + buffered_, in, n);
    buffered_ += n;
    return;
  }
  if (buffered_ > 0) {
    size_t fill = kBlockBytes - buffered_;
    std::memcpy(buf_ + buffered_, in, fill);
    in += fill;
    n -= fill;
    count(kBlockBytes);
    Compress(buf_, false);
    buffered_ = 0;
  }
  while (n > kBlockBytes) {
    count(kBlockBytes);
    Compress(in, false);
    in += kBlockBytes;
    n -= kBlockBytes;
  }
  std::memcpy(buf_, in, n);
  buffered_ = n;
}

std::string Blake2b256::HexDigest() {
  t_[0] += buffered_;
  if (t_[0] < buffered_) ++t_[1];
  std::memset(buf_ + buffered_, 0, kBlockBytes - buffered_);
  Compress(buf_, true);
  unsigned char out[kDigestBytes];
  for (size_t i = 0; i < kDigestBytes; ++i) out[i] = static_cast<unsigned char>(h_[i / 8] >> (8 * (i % 8)));
  return text::HexEncode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

}  // namespace qv::util
