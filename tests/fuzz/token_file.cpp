// The token file. Reading any text never crashes; entries read from a file are written in the one
// form the program writes, and that form reads back to the very same entries (every field, in
// order) and is written again byte for byte the same. Writing fails only for a field that is not
// valid UTF-8, which TOML cannot hold.
#include "client/connection/token_file.h"
#include "foundation/text/utf8.h"
#include "fuzz_check.h"

namespace {

bool SameEntries(const std::vector<qv::connection::authConnection>& a,
                 const std::vector<qv::connection::authConnection>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Address != b[i].Address || a[i].Token != b[i].Token ||
        a[i].SnowflakeConnection != b[i].SnowflakeConnection || a[i].AuthType != b[i].AuthType)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entries = qv::connection::ParseTokenFile(qv::fuzz::AsText(data, size));
  if (!entries) return 0;
  auto text = qv::connection::EncodeTokenFile(*entries);
  if (!text) {
    bool invalid = false;
    for (const auto& c : *entries)
      for (const std::string* f : {&c.Address, &c.Token, &c.SnowflakeConnection, &c.AuthType})
        invalid = invalid || !qv::text::ValidUTF8(*f);
    QV_FUZZ_CHECK(invalid);
    return 0;
  }
  auto again = qv::connection::ParseTokenFile(*text);
  if (!again) qv::fuzz::PrintQuoted("error", again.error().Message());
  QV_FUZZ_CHECK(again.ok());
  QV_FUZZ_CHECK(SameEntries(*entries, *again));
  auto twice = qv::connection::EncodeTokenFile(*again);
  QV_FUZZ_CHECK(twice.ok());
  QV_FUZZ_CHECK_EQ(*twice, *text);
  return 0;
}
