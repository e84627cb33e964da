#include "foundation/bootstrap/pkcs1.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <vector>

#include "foundation/bootstrap/der.h"

namespace qv::bootstrap {

void PkeyFree::operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }

int RsaPublicKey::Bits() const { return pkey ? EVP_PKEY_get_bits(pkey.get()) : 0; }
int RsaPrivateKey::Bits() const { return pkey ? EVP_PKEY_get_bits(pkey.get()) : 0; }

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// One named key number handed to OpenSSL; private numbers live in OpenSSL's secure heap.
struct KeyNumber {
  const char* name;
  der::BigInteger value;
};

Result<EVP_PKEY*> BuildKey(const std::vector<KeyNumber>& numbers, int selection) {
  std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD*)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!bld) return Error::New("crypto/rsa: out of memory");
  std::vector<BnPtr> held;
  bool secret = selection == EVP_PKEY_KEYPAIR;
  for (const auto& n : numbers) {
    BIGNUM* bn = secret ? BN_secure_new() : BN_new();
    if (!bn) return Error::New("crypto/rsa: out of memory");
    held.emplace_back(bn);
    const auto* bytes = reinterpret_cast<const unsigned char*>(n.value.magnitude.data());
    if (!BN_bin2bn(bytes, static_cast<int>(n.value.magnitude.size()), bn) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), n.name, bn))
      return Error::New("crypto/rsa: out of memory");
  }
  std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM*)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                             EVP_PKEY_CTX_free);
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, selection, params.get()) != 1)
    return Error::New("crypto/rsa: invalid key");
  return pkey;
}

bool IsPositive(const der::BigInteger& v) { return !v.negative && !v.zero; }

}  // namespace

Result<RsaPublicKey> ParsePKCS1PublicKey(std::string_view der) {
  der::Reader outer(der);
  der::BigInteger n;
  int64_t e = 0;
  Error err = [&]() -> Error {
    auto seq = outer.Next(der::kSequence);
    if (!seq) return seq.error();
    der::Reader in(seq->content);
    auto n_el = in.Next(der::kInteger);
    if (!n_el) return n_el.error();
    auto n_val = der::ParseBigInteger(n_el->content);
    if (!n_val) return n_val.error();
    n = *n_val;
    auto e_el = in.Next(der::kInteger);
    if (!e_el) return e_el.error();
    auto e_val = der::ParseInt64(e_el->content);
    if (!e_val) return e_val.error();
    e = *e_val;
    return {};
  }();
  if (err) {
    if (der::HasShape(der, {der::kSequence, der::kBitString}))
      return Error::New("x509: failed to parse public key (use ParsePKIXPublicKey instead for this key format)");
    return err;
  }
  if (!outer.empty()) return Error::New("asn1: syntax error: trailing data");
  if (!IsPositive(n) || e <= 0) return Error::New("x509: public key contains zero or negative value");
  if (e > (int64_t{1} << 31) - 1) return Error::New("x509: public key contains large public exponent");

  std::string e_bytes;
  for (int shift = 56; shift >= 0; shift -= 8) {
    char b = static_cast<char>((e >> shift) & 0xff);
    if (!e_bytes.empty() || b != 0) e_bytes.push_back(b);
  }
  auto pkey = BuildKey({{OSSL_PKEY_PARAM_RSA_N, n}, {OSSL_PKEY_PARAM_RSA_E, {e_bytes, false, false}}},
                       EVP_PKEY_PUBLIC_KEY);
  if (!pkey) return pkey.error();
  return RsaPublicKey{std::shared_ptr<EVP_PKEY>(*pkey, EVP_PKEY_free)};
}

Result<RsaPrivateKey> ParsePKCS1PrivateKey(std::string_view der) {
  der::Reader outer(der);
  int64_t version = 0;
  // n, e, d, p, q, then the optional CRT values dp, dq, qinv.
  std::vector<der::BigInteger> nums;
  bool extra_primes = false;
  Error err = [&]() -> Error {
    auto seq = outer.Next(der::kSequence);
    if (!seq) return seq.error();
    der::Reader in(seq->content);
    auto v_el = in.Next(der::kInteger);
    if (!v_el) return v_el.error();
    auto v = der::ParseInt64(v_el->content);
    if (!v) return v.error();
    version = *v;
    for (int i = 0; i < 8; ++i) {
      if (i >= 5 && in.PeekTag() != der::kInteger) break;
      auto el = in.Next(der::kInteger);
      if (!el) return el.error();
      auto num = i == 1 ? der::ParseInt64(el->content).error() : Error();
      if (num) return num;
      auto big = der::ParseBigInteger(el->content);
      if (!big) return big.error();
      nums.push_back(*big);
    }
    extra_primes = in.PeekTag() == der::kSequence;
    return {};
  }();
  if (!outer.empty() && !err) return Error::New("asn1: syntax error: trailing data");
  if (err) {
    if (der::HasShape(der, {der::kInteger, der::kOctetString}))
      return Error::New("x509: failed to parse private key (use ParseECPrivateKey instead for this key format)");
    if (der::HasShape(der, {der::kInteger, der::kSequence, der::kOctetString}))
      return Error::New("x509: failed to parse private key (use ParsePKCS8PrivateKey instead for this key format)");
    return err;
  }
  if (version > 1) return Error::New("x509: unsupported private key version");
  if (!IsPositive(nums[0]) || !IsPositive(nums[2]) || !IsPositive(nums[3]) || !IsPositive(nums[4]))
    return Error::New("x509: private key contains zero or negative value");
  // Keys of more than two primes are legal but never made by the tools our users hold.
  if (extra_primes) return Error::New("x509: multi-prime RSA private keys are not supported");

  static const char* const kNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                       OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                       OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                       OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::vector<KeyNumber> numbers;
  // OpenSSL wants all three CRT values or none.
  size_t count = nums.size() == 8 ? 8 : 5;
  for (size_t i = 0; i < count; ++i) numbers.push_back({kNames[i], nums[i]});
  auto built = BuildKey(numbers, EVP_PKEY_KEYPAIR);
  if (!built) return built.error();
  RsaPrivateKey key{std::unique_ptr<EVP_PKEY, PkeyFree>(*built)};

  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr),
                                                               EVP_PKEY_CTX_free);
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return Error::New("crypto/rsa: invalid private key");
  return key;
}

}  // namespace qv::bootstrap
