#include "store/migration/row_compare.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "foundation/text/case.h"
#include "foundation/text/number.h"
#include "foundation/text/strings.h"
#include "foundation/text/time_layout.h"

namespace qv::migration {
namespace {

bool IsTimeColumn(std::string_view name) {
  const std::string l = text::AsciiLower(name);
  return l.find("time") != std::string::npos || l.find("date") != std::string::npos;
}

// -1: a first, 1: b first, 0: equal or not comparable (then warned).
int CompareValues(const db::Value& a, const db::Value& b, const std::string& table, const std::string& column,
                  const CompareWarning& warn) {
  if (a.is_null() && b.is_null()) return 0;
  if (a.is_null()) return -1;
  if (b.is_null()) return 1;
  auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case db::Value::Kind::kInt64: return cmp(a.int64(), b.int64());
      case db::Value::Kind::kBool: return cmp(a.boolean(), b.boolean());
      case db::Value::Kind::kBytes: return cmp(a.bytes(), b.bytes());
      case db::Value::Kind::kTime: return a.time().Before(b.time()) ? -1 : (b.time().Before(a.time()) ? 1 : 0);
      case db::Value::Kind::kText: return cmp(a.text(), b.text());
      default: break;
    }
  }
  warn(fmt::format("Warning: Unable to compare values for table {}, column {}: {} vs {}", table, column,
                   a.TypeName(), b.TypeName()));
  return 0;
}

bool IdOf(const db::Value* v, std::int64_t& out) {
  if (!v || !v->is_int64()) return false;
  out = v->int64();
  return true;
}

// true when a comes strictly before b.
bool RowBefore(const DumpedRow& a, const DumpedRow& b, const std::string& table, const CompareWarning& warn) {
  if (const db::Value* ida = a.Find("id")) {
    std::int64_t x = 0, y = 0;
    if (!IdOf(ida, x) || !IdOf(b.Find("id"), y)) return false;
    return x < y;
  }
  std::vector<std::string> names = *a.columns;
  std::stable_sort(names.begin(), names.end(), [](const std::string& l, const std::string& r) {
    const bool lt = IsTimeColumn(l), rt = IsTimeColumn(r);
    if (lt != rt) return rt;
    return l < r;
  });
  static const db::Value kNull;
  for (const std::string& n : names) {
    const db::Value* va = a.Find(n);
    const db::Value* vb = b.Find(n);
    int c = CompareValues(va ? *va : kNull, vb ? *vb : kNull, table, n, warn);
    if (c != 0) return c < 0;
  }
  return false;
}

bool ParseReal(const std::string& s, double& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && errno != ERANGE;
}

bool SameReal(const std::string& a, const std::string& b, bool& numeric) {
  double x = 0, y = 0;
  numeric = ParseReal(a, x) && ParseReal(b, y);
  return numeric && x == y;
}

// A text as PostgreSQL reads it into a boolean: any case, blanks around it ignored, each word or an
// unambiguous beginning of it ("o" alone could be on or off); nothing for a text it refuses.
std::optional<bool> PgBoolean(std::string_view text) {
  const std::string s = text::AsciiLower(text::TrimSpace(text));
  if (s.empty()) return std::nullopt;
  struct Word {
    std::string_view word;
    size_t shortest;
    bool value;
  };
  constexpr Word kWords[] = {{"true", 1, true}, {"yes", 1, true},  {"on", 2, true},  {"1", 1, true},
                             {"false", 1, false}, {"no", 1, false}, {"off", 2, false}, {"0", 1, false}};
  for (const Word& w : kWords)
    if (s.size() >= w.shortest && w.word.starts_with(s)) return w.value;
  return std::nullopt;
}

bool SameBoolean(std::string_view s, bool p) {
  std::optional<bool> b = PgBoolean(s);
  return b && *b == p;
}

}  // namespace

const db::Value* DumpedRow::Find(std::string_view column) const {
  for (size_t i = 0; i < columns->size(); ++i)
    if ((*columns)[i] == column) return &values[i];
  return nullptr;
}

void SortRows(std::vector<DumpedRow>& rows, const std::string& table, const CompareWarning& warn) {
  // A bottom-up merge sort that only ever asks "does b come before a": it stays within bounds and keeps
  // equal rows in their order even when the answers are inconsistent.
  std::vector<DumpedRow> buf(rows.size());
  for (size_t width = 1; width < rows.size(); width *= 2) {
    for (size_t lo = 0; lo < rows.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, rows.size());
      const size_t hi = std::min(lo + 2 * width, rows.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (RowBefore(rows[j], rows[i], table, warn))
          buf[k++] = std::move(rows[j++]);
        else
          buf[k++] = std::move(rows[i++]);
      }
      while (i < mid) buf[k++] = std::move(rows[i++]);
      while (j < hi) buf[k++] = std::move(rows[j++]);
    }
    std::swap(rows, buf);
  }
}

bool ValuesEqual(const db::Value& source, const db::Value& target, bool sqlite_target) {
  const db::Value& s = sqlite_target ? target : source;
  const db::Value& p = sqlite_target ? source : target;
  using K = db::Value::Kind;
  bool numeric = false;
  if (s.kind() == K::kText && p.kind() == K::kBool) return SameBoolean(s.text(), p.boolean());
  if (s.kind() == K::kText && p.kind() == K::kBytes) {
    if (SameReal(s.text(), p.bytes(), numeric)) return true;
    return !numeric && s.text() == p.bytes();
  }
  if (s.kind() == K::kText && p.kind() == K::kText) return s.text() == p.text();
  if (s.kind() == K::kTime && p.kind() == K::kTime) {
    return s.time().Unix() == p.time().Unix();
  }
  if (s.kind() == K::kInt64 && p.kind() == K::kBool) return p.boolean() == (s.int64() != 0);
  if (s.kind() == K::kFloat64 && p.kind() == K::kBytes) {
    double x = 0;
    if (ParseReal(p.bytes(), x) && x == s.float64()) return true;
  }
  if (s.kind() == K::kBytes && p.kind() == K::kBool) return SameBoolean(s.bytes(), p.boolean());
  if (s.kind() == K::kBytes && p.kind() == K::kBytes) {
    if (SameReal(s.bytes(), p.bytes(), numeric)) return true;
    return s.bytes() == p.bytes();
  }
  if (s.kind() == K::kBytes && p.kind() == K::kText) return s.bytes() == p.text();
  return s == p;
}

std::string ValueText(const db::Value& v) {
  using K = db::Value::Kind;
  switch (v.kind()) {
    case K::kNull: return "<nil>";
    case K::kInt64: return std::to_string(v.int64());
    case K::kFloat64: return text::FormatFloatV(v.float64());
    case K::kBool: return v.boolean() ? "true" : "false";
    case K::kText: return v.text();
    case K::kTime: return text::FormatTime(v.time(), "2006-01-02 15:04:05.999999999 -0700 MST");
    case K::kBytes: {
      std::string out = "[";
      for (size_t i = 0; i < v.bytes().size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(static_cast<unsigned char>(v.bytes()[i]));
      }
      return out + "]";
    }
  }
  return {};
}

bool IsSecretColumn(std::string_view table, std::string_view column) {
  static const std::set<std::pair<std::string_view, std::string_view>> secret{
      {"tokens", "guid"},           {"git_credentials", "key"},      {"git_credentials", "passphrase"},
      {"oidc_keys", "key"},         {"cookies", "value"},            {"device_flow_state", "device_code"},
      {"device_flow_state", "user_code"}, {"device_flow_pkce", "state"}, {"device_flow_pkce", "code_verifier"},
      {"key_rotations", "key"}};
  return secret.count({table, column}) > 0;
}

}  // namespace qv::migration
