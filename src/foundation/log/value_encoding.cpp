#include "foundation/log/value_encoding.h"

#include "foundation/json/writer.h"
#include "foundation/text/quote.h"
#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::log {

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // What a JSON string would escape (but a backslash), a blank and '='; DEL passes, as in JSON.
      if (b != '\\' && (b == ' ' || b == '=' || b == '"' || b < 0x20)) return true;
      ++i;
      continue;
    }
    auto [r, size] = text::DecodeRune(s, i);
    if (r == text::kRuneError || text::IsSpace(r) || !text::IsPrint(r)) return true;
    i += size;
  }
  return false;
}

void AppendTextString(std::string& out, std::string_view s) {
  if (NeedsQuoting(s)) {
    out += text::Quote(s);
  } else {
    out.append(s);
  }
}

void AppendJSONString(std::string& out, std::string_view s) { json::AppendQuoted(out, s, /*escape_html=*/false); }

Error AppendJSONFloat(std::string& out, double v) { return json::AppendFloat(out, v); }

}  // namespace qv::log
