// Calls into each cross-built library once, with answers known from outside the library (published test
// vectors, round trips), and checks that the headers compiled against are the library linked: a header
// of the build machine's own that leaked into the Windows build shows as a version mismatch.
#include <curl/curl.h>  // first: it includes winsock2.h, which must come before windows.h
#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <re2/re2.h>
#include <sodium.h>
#include <zlib.h>

#include <windows.h>

#include <array>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <toml++/toml.h>
#include <vector>

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

TEST(OpenSsl, DigestsAndTlsContext) {
  EXPECT_EQ(OpenSSL_version_num(), static_cast<unsigned long>(OPENSSL_VERSION_NUMBER));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(Hex(md, len), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  SSL_CTX_free(ctx);
  // Where OpenSSL looks for its configuration file: a folder only administrators may write.
  EXPECT_STREQ(OpenSSL_version(OPENSSL_DIR), "OPENSSLDIR: \"C:/Program Files/Common Files/SSL\"");
}

TEST(Zlib, RoundTrip) {
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
  const std::string text(1000, 'q');
  std::vector<Bytef> packed(compressBound(text.size()));
  uLongf packed_len = packed.size();
  ASSERT_EQ(compress(packed.data(), &packed_len, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  EXPECT_LT(packed_len, text.size());
  std::string back(text.size(), '\0');
  uLongf back_len = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_len, packed.data(), packed_len), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Curl, HttpsOverOpenSslAndNothingElse) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_STREQ(info->version, LIBCURL_VERSION);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_EQ(std::string_view(info->ssl_version).substr(0, 8), "OpenSSL/");
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
  EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);
  std::vector<std::string> protocols;
  for (const char* const* p = info->protocols; *p; ++p) protocols.emplace_back(*p);
  EXPECT_EQ(protocols, (std::vector<std::string>{"http", "https"}));
  CURL* e = curl_easy_init();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)), CURLE_OK);
  // The hook quvo uses to see a handshake begin exists only with the OpenSSL back end.
  auto hook = +[](CURL*, void*, void*) { return CURLE_OK; };
  EXPECT_EQ(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, hook), CURLE_OK);
  curl_easy_cleanup(e);
  curl_global_cleanup();
}

// A self-signed certificate for 127.0.0.1 and its key, made fresh for one test.
struct TestCertificate {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  TestCertificate() {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(GetTickCount()));
    X509_set_version(cert, 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("libraries test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The key usages libcurl looks for before it takes a certificate of the store as a root.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_ext_key_usage, "serverAuth"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
  }
  ~TestCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// An HTTPS server on loopback that answers `connections` requests with "ok", one at a time.
class TlsServer {
 public:
  TlsServer(const TestCertificate& c, int connections) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, c.cert);
    SSL_CTX_use_PrivateKey(ctx_, c.key);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 4);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) Serve(accept(listener_, nullptr, nullptr));
    });
  }
  ~TlsServer() {
    thread_.join();
    closesocket(listener_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  void Serve(SOCKET s) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, static_cast<int>(s));
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buf[512];
      for (int n; request.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0;)
        request.append(buf, static_cast<size_t>(n));
      const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    closesocket(s);
  }

  SSL_CTX* ctx_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

// What one request through libcurl gave: its result and the informational lines libcurl wrote.
struct Outcome {
  CURLcode result = CURLE_OK;
  std::string info;
};

Outcome Get(const std::string& url, long ssl_options, std::string ca_pem = "") {
  Outcome out;
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, ssl_options);
  curl_blob ca{ca_pem.data(), ca_pem.size(), CURL_BLOB_NOCOPY};
  if (!ca_pem.empty()) curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  auto debug = +[](CURL*, curl_infotype type, char* data, size_t size, void* info) {
    if (type == CURLINFO_TEXT) static_cast<std::string*>(info)->append(data, size);
    return 0;
  };
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, debug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &out.info);
  auto discard = +[](char*, size_t size, size_t n, void*) { return size * n; };
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  out.result = curl_easy_perform(e);
  curl_easy_cleanup(e);
  return out;
}

// No certificate bundle is compiled in: a server is trusted only through what the program names (here
// the certificate itself, as SSL_CERT_FILE names one), and CURLSSLOPT_NATIVE_CA reads the Windows
// certificate store into OpenSSL's (wine fills that store with the build machine's roots, among which
// the test's own certificate is not).
TEST(Curl, TrustsOnlyWhatItIsToldAndReadsTheWindowsStoreWhenAsked) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  TestCertificate c;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c.cert);
  char* pem_data = nullptr;
  const std::string pem(pem_data, static_cast<size_t>(BIO_get_mem_data(bio, &pem_data)));
  BIO_free(bio);
  std::vector<Outcome> got;
  {
    TlsServer server(c, 3);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    got.push_back(Get(url, 0));
    got.push_back(Get(url, CURLSSLOPT_NATIVE_CA));
    got.push_back(Get(url, CURLSSLOPT_NATIVE_CA, pem));
  }
  curl_global_cleanup();
  constexpr std::string_view kImported = "successfully imported Windows CA store";
  EXPECT_EQ(got[0].result, CURLE_PEER_FAILED_VERIFICATION) << got[0].info;
  EXPECT_EQ(got[0].info.find("Windows CA store"), std::string::npos) << got[0].info;
  EXPECT_EQ(got[1].result, CURLE_PEER_FAILED_VERIFICATION) << got[1].info;
  EXPECT_NE(got[1].info.find(kImported), std::string::npos) << got[1].info;
  EXPECT_EQ(got[2].result, CURLE_OK) << got[2].info;
}

TEST(Sodium, Blake2bAndSecretbox) {
  ASSERT_GE(sodium_init(), 0);
  std::array<unsigned char, 32> h{};
  ASSERT_EQ(crypto_generichash(h.data(), h.size(), nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(Hex(h.data(), h.size()), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
  std::array<unsigned char, crypto_secretbox_NONCEBYTES> nonce{};
  randombytes_buf(key.data(), key.size());
  const std::string msg = "sealed";
  std::vector<unsigned char> box(msg.size() + crypto_secretbox_MACBYTES);
  crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), nonce.data(),
                        key.data());
  std::string open(msg.size(), '\0');
  ASSERT_EQ(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(open.data()), box.data(), box.size(),
                                       nonce.data(), key.data()),
            0);
  EXPECT_EQ(open, msg);
  box[0] ^= 1;
  EXPECT_NE(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(open.data()), box.data(), box.size(),
                                       nonce.data(), key.data()),
            0);
}

// Writes one entry in the given format and filter into memory, then reads it back with the readers
// quvo uses for that kind.
std::string ArchiveRoundTrip(bool zip) {
  std::vector<char> buf(1 << 16);
  size_t used = 0;
  archive* w = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(w);
  } else {
    archive_write_add_filter_gzip(w);
    archive_write_set_format_pax(w);
  }
  if (archive_write_open_memory(w, buf.data(), buf.size(), &used) != ARCHIVE_OK) return archive_error_string(w);
  const std::string body = "print('hello')\n";
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "pkg/hello.py");
  archive_entry_set_size(entry, static_cast<la_int64_t>(body.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_write_header(w, entry);
  archive_write_data(w, body.data(), body.size());
  archive_entry_free(entry);
  archive_write_close(w);
  archive_write_free(w);

  archive* r = archive_read_new();
  if (zip) {
    archive_read_support_format_zip_seekable(r);
  } else {
    archive_read_support_filter_gzip(r);
    archive_read_support_format_tar(r);
  }
  std::string got;
  if (archive_read_open_memory(r, buf.data(), used) == ARCHIVE_OK && archive_read_next_header(r, &entry) == ARCHIVE_OK) {
    got = archive_entry_pathname(entry);
    got += ':';
    char chunk[256];
    for (la_ssize_t n; (n = archive_read_data(r, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<size_t>(n));
  } else {
    got = archive_error_string(r);
  }
  archive_read_free(r);
  return got;
}

TEST(LibArchive, ZipAndTarGzipRoundTrip) {
  EXPECT_EQ(archive_version_number(), ARCHIVE_VERSION_NUMBER);
  EXPECT_EQ(ArchiveRoundTrip(true), "pkg/hello.py:print('hello')\n");
  EXPECT_EQ(ArchiveRoundTrip(false), "pkg/hello.py:print('hello')\n");
}

TEST(Re2, MatchesAndCaptures) {
  int n = 0;
  EXPECT_TRUE(RE2::FullMatch("release-123", R"(release-(\d+))", &n));
  EXPECT_EQ(n, 123);
  EXPECT_FALSE(RE2::FullMatch("release-x", R"(release-(\d+))"));
  EXPECT_TRUE(RE2::FullMatch("\xc3\xa9t\xc3\xa9", R"(\p{L}+)"));  // the Unicode tables were generated
}

TEST(Fmt, Formats) { EXPECT_EQ(fmt::format("{:>5}|{:.3f}|{}", 42, 1.5, "x"), "   42|1.500|x"); }

TEST(Pugixml, Parses) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<a><b>text</b></a>"));
  EXPECT_STREQ(doc.child("a").child("b").child_value(), "text");
}

TEST(NlohmannJson, ParsesAndDumps) {
  EXPECT_EQ(nlohmann::json::parse(R"({"b":[1,2],"a":null})").dump(), R"({"a":null,"b":[1,2]})");
}

TEST(Tomlpp, Parses) {
  toml::table t = toml::parse("address = \"https://x\"\n[x]\nn = 3\n");
  EXPECT_EQ(t["address"].value_or(std::string()), "https://x");
  EXPECT_EQ(t["x"]["n"].value_or(0), 3);
}

}  // namespace
