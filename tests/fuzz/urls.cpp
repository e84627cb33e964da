// URLs. A URL that parses prints a text that parses again; from there the text form is a fixed
// point (parse, print, parse gives an equal URL). The redacted form never shows a password. Query
// values encode to a text that parses to the same values without error. (A relative URL without host
// whose path starts with "//" prints as a text that reads as a host; the text form cannot express
// it, so such a URL is left out.)
#include "foundation/url/url.h"
#include "foundation/url/values.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = qv::fuzz::AsText(data, size);
  (void)qv::url::ParseRequestURI(text);

  auto query = qv::url::ParseQuery(text);
  std::string encoded = query.values.Encode();
  auto requery = qv::url::ParseQuery(encoded);
  QV_FUZZ_CHECK(!requery.error);
  QV_FUZZ_CHECK(requery.values == query.values);

  auto u = qv::url::Parse(text);
  if (!u) return 0;
  if (u->Scheme.empty() && u->Host.empty() && !u->User && u->EscapedPath().starts_with("//")) return 0;
  std::string printed = u->String();
  auto u2 = qv::url::Parse(printed);
  if (!u2) {
    qv::fuzz::PrintQuoted("printed", printed);
    qv::fuzz::PrintQuoted("error", u2.error().Message());
  }
  QV_FUZZ_CHECK(u2.ok());
  std::string printed2 = u2->String();
  auto u3 = qv::url::Parse(printed2);
  QV_FUZZ_CHECK(u3.ok());
  QV_FUZZ_CHECK_EQ(u3->String(), printed2);
  QV_FUZZ_CHECK(*u3 == *u2);

  if (u->User && u->User->password && !u->User->password->empty()) {
    std::string redacted = u->Redacted();
    auto r = qv::url::Parse(redacted);
    QV_FUZZ_CHECK(r.ok());
    QV_FUZZ_CHECK(r->User && r->User->password);
    QV_FUZZ_CHECK_EQ(*r->User->password, std::string("xxxxx"));
  }
  (void)u->Query();
  return 0;
}
