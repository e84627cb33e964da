#include "foundation/bootstrap/pem_block.h"

#include <openssl/crypto.h>

#include "foundation/text/base64.h"

namespace qv::bootstrap {

namespace {

constexpr std::string_view kStart = "\n-----BEGIN ";
constexpr std::string_view kEnd = "\n-----END ";
constexpr std::string_view kEndOfLine = "-----";

std::string_view TrimRightBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The first line (without "\r\n" or "\n" and trailing blanks) and what follows its line break.
std::pair<std::string_view, std::string_view> GetLine(std::string_view data) {
  size_t i = data.find('\n');
  size_t j;
  if (i == std::string_view::npos) {
    i = j = data.size();
  } else {
    j = i + 1;
    if (i > 0 && data[i - 1] == '\r') --i;
  }
  return {TrimRightBlanks(data.substr(0, i)), data.substr(j)};
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

std::optional<PemBlock> DecodePem(std::string_view data) {
  std::string_view rest = data;
  for (;;) {
    if (StartsWith(rest, kStart.substr(1))) {
      rest.remove_prefix(kStart.size() - 1);
    } else if (size_t at = rest.find(kStart); at != std::string_view::npos) {
      rest.remove_prefix(at + kStart.size());
    } else {
      return std::nullopt;
    }

    auto [type_line, after_type] = GetLine(rest);
    rest = after_type;
    if (!EndsWith(type_line, kEndOfLine)) continue;
    type_line.remove_suffix(kEndOfLine.size());

    bool has_headers = false;
    for (;;) {
      if (rest.empty()) return std::nullopt;
      auto [line, next] = GetLine(rest);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) break;
      // Header values (encryption parameters of old key files) are not needed; only their
      // presence changes where the END line may start.
      has_headers = true;
      rest = next;
    }

    size_t end_index, trailer_index;
    if (!has_headers && StartsWith(rest, kEnd.substr(1))) {
      end_index = 0;
      trailer_index = kEnd.size() - 1;
    } else {
      end_index = rest.find(kEnd);
      if (end_index == std::string_view::npos) continue;
      trailer_index = end_index + kEnd.size();
    }

    std::string_view trailer = rest.substr(trailer_index);
    size_t trailer_len = type_line.size() + kEndOfLine.size();
    if (trailer.size() < trailer_len) continue;
    std::string_view rest_of_end_line = trailer.substr(trailer_len);
    trailer = trailer.substr(0, trailer_len);
    if (!StartsWith(trailer, type_line) || !EndsWith(trailer, kEndOfLine)) continue;
    if (!GetLine(rest_of_end_line).first.empty()) continue;

    std::string body;
    body.reserve(end_index);
    for (char c : rest.substr(0, end_index))
      if (c != ' ' && c != '\t') body.push_back(c);
    auto decoded = text::kStdEncoding.Decode(body);
    OPENSSL_cleanse(body.data(), body.size());
    if (!decoded) continue;
    return PemBlock{std::string(type_line), std::move(*decoded)};
  }
}

std::string EncodePem(std::string_view type, std::string_view bytes) {
  constexpr size_t kLineLength = 64;
  std::string body = text::kStdEncoding.Encode(bytes);
  std::string out;
  // Sized once, so that no partial copy of a secret is left behind in a freed buffer.
  out.reserve(2 * (type.size() + 17) + body.size() + body.size() / kLineLength + 1);
  out.append("-----BEGIN ").append(type).append("-----\n");
  for (size_t i = 0; i < body.size(); i += kLineLength) out.append(body, i, kLineLength).push_back('\n');
  out.append("-----END ").append(type).append("-----\n");
  OPENSSL_cleanse(body.data(), body.size());
  return out;
}

}  // namespace qv::bootstrap
