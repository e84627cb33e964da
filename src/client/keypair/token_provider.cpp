#include "client/keypair/token_provider.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

#include "client/connection/replace_file.h"
#include "foundation/bootstrap/der.h"
#include "foundation/bootstrap/pem_block.h"
#include "foundation/io/read_file.h"
#include "foundation/json/json.h"
#include "foundation/text/base64.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/url/values.h"
#include "foundation/bootstrap/openssl_error.h"

namespace qv::keypair {

namespace {

// Bytes of the key file, cleared when released.
struct SecretText {
  std::string data;
  ~SecretText() { OPENSSL_cleanse(data.data(), data.size()); }
};

// The PKCS#8 reader's refusals, worded as the platform's x509 package words them.
Error Pkcs8Error(std::string_view der) {
  namespace d = bootstrap::der;
  if (d::HasShape(der, {d::kInteger, d::kInteger}))
    return Error::New("x509: failed to parse private key (use ParsePKCS1PrivateKey instead for this key format)");
  if (d::HasShape(der, {d::kInteger, d::kOctetString}))
    return Error::New("x509: failed to parse private key (use ParseECPrivateKey instead for this key format)");
  d::Reader r(der);
  if (Result<d::Element> seq = r.Next(d::kSequence); !seq) return seq.error();
  return Error::New("x509: invalid PKCS#8 private key");
}

struct JwtHeader {
  std::string alg = "RS256";
  std::string typ = "JWT";
  QV_RECORD(JwtHeader, QV_FIELD(alg, "alg", "-"), QV_FIELD(typ, "typ", "-"))
};

struct JwtClaims {
  std::string iss;
  std::string sub;
  int64_t exp = 0;
  int64_t iat = 0;
  QV_RECORD(JwtClaims, QV_FIELD(iss, "iss,omitempty", "-"), QV_FIELD(sub, "sub,omitempty", "-"),
            QV_FIELD(exp, "exp,omitempty", "-"), QV_FIELD(iat, "iat,omitempty", "-"))
};

struct AccessTokenBody {
  std::string access_token;
  QV_RECORD(AccessTokenBody, QV_FIELD(access_token, "access_token", "-"))
};

int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

template <class T>
std::string Segment(const T& record) {
  Result<std::string> text = json::Marshal(record);
  return text::kRawURLEncoding.Encode(text ? *text : std::string());
}

}  // namespace

Result<bootstrap::RsaPrivateKey> ParseSnowflakePrivateKey(std::string_view pem) {
  std::optional<bootstrap::PemBlock> block = bootstrap::DecodePem(pem);
  struct Clear {
    std::optional<bootstrap::PemBlock>& b;
    ~Clear() {
      if (b) OPENSSL_cleanse(b->bytes.data(), b->bytes.size());
    }
  } clear{block};
  if (!block || block->type != "PRIVATE KEY") return Error::New("failed to decode PEM block containing private key");
  const auto* p = reinterpret_cast<const unsigned char*>(block->bytes.data());
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, void (*)(PKCS8_PRIV_KEY_INFO*)> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(block->bytes.size())), PKCS8_PRIV_KEY_INFO_free);
  EVP_PKEY* pkey = info ? EVP_PKCS82PKEY(info.get()) : nullptr;
  ERR_clear_error();
  if (!pkey) {
    Error cause = Pkcs8Error(block->bytes);
    return WrapMessage(cause, "failed to decode private key: " + cause.Message());
  }
  bootstrap::RsaPrivateKey key;
  key.pkey.reset(pkey);
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return Error::New("private key is not an RSA private key");
  return key;
}

Result<JWTTokenProvider> NewJWTTokenProvider(const std::string& account, const std::string& user,
                                             const std::string& key_file, const std::string& role,
                                             ExchangeOptions options) {
  // Named in a connections file for this program to read unattended: a pipe or a device there is refused
  // rather than waited on or read without end. The copy of the old key that a write in place keeps
  // beside the file is the whole key while it stands there.
  Result<std::string> read = connection::ReadReplacedFile(key_file, {.regular_only = true}, connection::kKeyCopySuffix);
  if (!read) return WrapMessage(read.error(), "error loading private key file: " + read.error().Message());
  SecretText pem{std::move(*read)};
  Result<bootstrap::RsaPrivateKey> key = ParseSnowflakePrivateKey(pem.data);
  if (!key) return key.error();
  JWTTokenProvider p;
  p.account = account;
  p.user = user;
  p.key = std::move(*key);
  p.role = role;
  p.tokenEndpoint = "https://" + account + options.account_domain + "/oauth/token";
  p.options = std::move(options);
  return p;
}

Result<JWTTokenProvider> NewJWTTokenProviderFromConnection(const Connection& c, ExchangeOptions options) {
  if (c.PrivateKeyFile.empty()) return Error::New("private_key_file is required for Snowflake authentication");
  return NewJWTTokenProvider(c.Account, c.User, c.PrivateKeyFile, c.Role, std::move(options));
}

Result<std::string> JWTTokenProvider::getSignedJWT(std::chrono::system_clock::time_point expiry) const {
  unsigned char* der = nullptr;
  int der_len = i2d_PUBKEY(key.pkey.get(), &der);
  if (der_len <= 0) {
    Error cause = bootstrap::OpenSslError("x509: cannot encode public key");
    return WrapMessage(cause, "failed to encode public key to DER: " + cause.Message());
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(der_len), digest);
  OPENSSL_free(der);
  std::string fingerprint =
      text::kStdEncoding.Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));

  std::string subject = text::ToUpper(account + "." + user);
  JwtClaims claims;
  claims.sub = subject;
  claims.iss = subject + ".SHA256:" + fingerprint;
  claims.iat = UnixSeconds(options.now());
  claims.exp = UnixSeconds(expiry);
  std::string signing_input = Segment(JwtHeader{}) + "." + Segment(claims);

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t sig_len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &sig_len, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    Error cause = bootstrap::OpenSslError("crypto/rsa: signing failed");
    return WrapMessage(cause, "failed to sign JSON Web Token (JWT): " + cause.Message());
  }
  std::string sig(sig_len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &sig_len,
                     reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1) {
    Error cause = bootstrap::OpenSslError("crypto/rsa: signing failed");
    return WrapMessage(cause, "failed to sign JSON Web Token (JWT): " + cause.Message());
  }
  sig.resize(sig_len);
  return signing_input + "." + text::kRawURLEncoding.Encode(sig);
}

Result<std::string> JWTTokenProvider::getAccessToken(const sync::Context& ctx, const std::string& host,
                                                     const std::string& signed_token) const {
  std::string scope = role.empty() ? host : "session:role:" + role + " " + host;
  url::Values form;
  form.Set("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
  form.Set("scope", scope);
  form.Set("assertion", signed_token);

  // No time-out, proxies from the environment, and certificates always verified: the insecure
  // option of the command line is for the repository server only.
  client::TransportOptions transport;
  transport.timeout = std::chrono::milliseconds(0);
  transport.env = options.env;
  std::shared_ptr<client::HttpClient> http = client::NewPlainClient(std::move(transport));
  Result<client::Response> resp = http->Post(ctx, tokenEndpoint, "application/x-www-form-urlencoded", form.Encode());
  if (!resp) return WrapMessage(resp.error(), "error making token request: " + resp.error().Message());

  Result<std::string> body = resp->ReadBody();
  if (resp->status != 200) {
    if (!body) return WrapMessage(body.error(), "error reading error response body: " + body.error().Message());
    return Errorf("error status from token exchange: {}, body: {}", resp->status, *body);
  }
  if (!body) return WrapMessage(body.error(), "error reading response body: " + body.error().Message());
  AccessTokenBody decoded;
  if (!json::Unmarshal(*body, decoded) && !decoded.access_token.empty()) return decoded.access_token;
  std::string bare(text::TrimSpace(*body));
  if (!bare.empty()) return bare;
  return Error::New("empty token response from Snowflake");
}

Result<std::string> JWTTokenProvider::GetToken(const sync::Context& ctx, const std::string& host) const {
  Result<std::string> jwt = getSignedJWT(options.now() + std::chrono::seconds(60));
  if (!jwt) return WrapMessage(jwt.error(), "failed to generate JWT: " + jwt.error().Message());
  Result<std::string> token = getAccessToken(ctx, host, *jwt);
  if (!token) return WrapMessage(token.error(), "failed to get access token: " + token.error().Message());
  return token;
}

}  // namespace qv::keypair
