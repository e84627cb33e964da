// The streamed digests a Python upload takes, in bytes per second over one 16 MiB buffer: our BLAKE2b-256
// beside libsodium's and OpenSSL's BLAKE2b, and OpenSSL's SHA-256 (the send-time check's pick where the
// processor has its SHA instructions). The upload's floor is set by the slowest of these it must take.
#include <openssl/evp.h>
#include <sodium.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/util/blake2b_256.h"

namespace {

const std::string& Data() {
  static const std::string data = [] {
    std::string s(16 << 20, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 131 + (i >> 9));
    return s;
  }();
  return data;
}

void Done(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Data().size()));
}

void BM_OurBlake2b256(benchmark::State& state) {
  for (auto _ : state) {
    qv::util::Blake2b256 h;
    h.Update(Data());
    benchmark::DoNotOptimize(h.HexDigest());
  }
  Done(state);
}

void BM_SodiumBlake2b256(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  unsigned char out[32];
  for (auto _ : state) {
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(Data().data()), Data().size(),
                       nullptr, 0);
    benchmark::DoNotOptimize(out);
  }
  Done(state);
}

void Evp(benchmark::State& state, const EVP_MD* md) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), Data().data(), Data().size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
      state.SkipWithError("OpenSSL digest failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  Done(state);
}

void BM_OpenSslBlake2b512(benchmark::State& state) { Evp(state, EVP_blake2b512()); }
void BM_OpenSslSha256(benchmark::State& state) { Evp(state, EVP_sha256()); }

}  // namespace

BENCHMARK(BM_OurBlake2b256);
BENCHMARK(BM_SodiumBlake2b256);
BENCHMARK(BM_OpenSslBlake2b512);
BENCHMARK(BM_OpenSslSha256);
