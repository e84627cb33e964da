#include "foundation/url/values.h"

#include <algorithm>

#include "foundation/url/escape.h"

namespace qv::url {

namespace {
const std::vector<std::string> kNone;
// Bounds the work a hostile query can cause, as Go does.
constexpr size_t kMaxQueryParams = 10000;
}  // namespace

std::string Values::Get(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() || it->second.empty() ? std::string() : it->second.front();
}

void Values::Set(std::string_view key, std::string value) {
  map_.insert_or_assign(std::string(key), std::vector<std::string>{std::move(value)});
}

void Values::Add(std::string_view key, std::string value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>{}).first;
  it->second.push_back(std::move(value));
}

void Values::Del(std::string_view key) {
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

bool Values::Has(std::string_view key) const { return map_.find(key) != map_.end(); }

const std::vector<std::string>& Values::All(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? kNone : it->second;
}

std::string Values::Encode() const {
  // std::map orders std::string keys bytewise (char_traits compares as unsigned), like Go's sort.
  std::string out;
  for (const auto& [key, values] : map_) {
    std::string k = QueryEscape(key);
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery result;
  if (static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1 > kMaxQueryParams) {
    result.error = Error::New("number of URL query parameters exceeded limit");
    return result;
  }
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      // Go keeps the last such error rather than the first.
      result.error = Error::New("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view raw_key = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto key = QueryUnescape(raw_key);
    if (!key) {
      if (!result.error) result.error = key.error();
      continue;
    }
    auto value = QueryUnescape(raw_value);
    if (!value) {
      if (!result.error) result.error = value.error();
      continue;
    }
    result.values.Add(*key, std::move(*value));
  }
  return result;
}

}  // namespace qv::url
