// URL-form connection strings. Putting a password into an address never crashes; a URL-form address
// that is accepted comes out as a URL that parses again, keeps the user name it had, and carries the
// password exactly as given (an empty password changes nothing). Redaction never crashes: an error
// that holds a secret (as written or in either URL-escaped form) comes back as a plain message
// without causes in which no form of the secret is left, and any other error comes back unchanged.
// (A secret holding "x" is left out of the checks of a redacted error: the "xxxxx" put in its place
// can rebuild it, and a secret of x's alone is not told apart from the mask.)
#include "foundation/url/escape.h"
#include "foundation/url/url.h"
#include "fuzz_check.h"
#include "store/connections/connection_strings.h"

namespace {

std::string WithoutPlaceholder(std::string_view address) {
  std::string s(address);
  if (size_t at = s.find("{$}"); at != std::string::npos) s.erase(at, 3);
  return s;
}

// Only the URL form: a key/value string ("host=... user=...") is not an address at all. Any bytes
// may follow the scheme; one above 0x7f is written escaped, and must read back all the same.
bool UrlForm(std::string_view address) {
  return address.starts_with("postgres://") || address.starts_with("postgresql://");
}

void CheckPassword(std::string_view address, std::string_view password) {
  if (!UrlForm(address)) return;
  auto replaced = qv::connections::ReplacePostgresPassword(address, password);
  if (!replaced) return;
  auto before = qv::url::Parse(WithoutPlaceholder(address));
  QV_FUZZ_CHECK(before.ok());
  auto after = qv::url::Parse(*replaced);
  if (!after) qv::fuzz::PrintQuoted("written", *replaced);
  QV_FUZZ_CHECK(after.ok());
  if (password.empty()) {
    QV_FUZZ_CHECK_EQ(*replaced, before->String());
    return;
  }
  QV_FUZZ_CHECK(after->User.has_value());
  QV_FUZZ_CHECK_EQ(after->User->username, before->User ? before->User->username : std::string());
  QV_FUZZ_CHECK(after->User->password.has_value());
  QV_FUZZ_CHECK_EQ(*after->User->password, password);
  if (replaced->find("{$}") == std::string::npos) {
    auto again = qv::connections::ReplacePostgresPassword(*replaced, password);
    QV_FUZZ_CHECK(again.ok());
    QV_FUZZ_CHECK_EQ(*again, *replaced);
  }
}

void CheckRedaction(std::string_view secret, std::string_view message) {
  qv::Error err = qv::Wrap(qv::Error::New(std::string(message)), "connecting");
  qv::Error out = qv::connections::RedactSecrets(err, {std::string(secret), ""});
  QV_FUZZ_CHECK(out);
  const std::string forms[] = {std::string(secret), qv::url::Escape(secret, qv::url::Encoding::kUserPassword),
                               qv::url::QueryEscape(secret)};
  bool held = false;
  for (const std::string& f : forms) held = held || (!secret.empty() && err.Message().find(f) != std::string::npos);
  if (!held) {
    QV_FUZZ_CHECK(out == err);
    return;
  }
  if (secret.find('x') != std::string_view::npos) return;
  QV_FUZZ_CHECK(out.Causes().empty());
  for (const std::string& f : forms) {
    if (out.Message().find(f) != std::string::npos) qv::fuzz::PrintQuoted("text", out.Message());
    QV_FUZZ_CHECK(out.Message().find(f) == std::string::npos);
  }
}

}  // namespace

// The input: address, NUL, password, NUL, the text of an error to redact the password from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [address, rest] = qv::fuzz::SplitInput(qv::fuzz::AsText(data, size), std::string_view("\0", 1));
  auto [password, message] = qv::fuzz::SplitInput(rest, std::string_view("\0", 1));
  CheckPassword(address, password);
  CheckRedaction(password, message);
  CheckRedaction(password, address);
  return 0;
}
