#include "foundation/util/join.h"

namespace qv::util {

std::string NotEmptyJoin(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (item.empty()) continue;
    if (!first) out += sep;
    out += item;
    first = false;
  }
  return out;
}

namespace {

std::string SerialJoin(const std::vector<std::string>& items, std::string_view conjunction) {
  if (items.size() <= 2) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) {
        out += ' ';
        out += conjunction;
        out += ' ';
      }
      out += items[i];
    }
    return out;
  }
  std::string out;
  for (size_t i = 0; i + 1 < items.size(); ++i) (out += items[i]) += ", ";
  (out += conjunction) += ' ';
  out += items.back();
  return out;
}

}  // namespace

std::string OxfordCommaJoin(const std::vector<std::string>& items) { return SerialJoin(items, "and"); }
std::string OxfordCommaJoinOr(const std::vector<std::string>& items) { return SerialJoin(items, "or"); }

}  // namespace qv::util
