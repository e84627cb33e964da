#include "commands/shared_functions.h"

#include <algorithm>

#include "client/operations/admin_client.h"
#include "commands/process.h"
#include "foundation/text/case.h"
#include "foundation/text/time_layout.h"

namespace qv::commands {

Result<std::string> ServerVersion(const sync::Context& ctx) {
  constexpr std::string_view kFailed = "could not retrieve version information from server: ";
  auto client = Client();
  if (!client) return WrapMessage(client.error(), std::string(kFailed) + client.error().Message());
  Result<operations::Status> status = (*client)->Status(ctx);
  if (!status) return WrapMessage(status.error(), std::string(kFailed) + status.error().Message());
  const std::string date = formatDate(status->BuildDate);
  return "Brenn Vantor Server Version: " + status->Version + (date.empty() ? "" : "; Built on " + date);
}

std::string formatDate(std::string_view rfc3339) {
  if (rfc3339.empty()) return "";
  Result<time::Time> t = text::ParseTime(text::kRFC3339, rfc3339);
  return text::FormatTime(t ? *t : time::Time(), "January 2, 2006");
}

std::vector<std::string> sortedKeys(const std::map<std::string, std::vector<std::string>>& m) {
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(m.size());
  for (const auto& [k, v] : m) keys.emplace_back(text::ToLower(k), k);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (auto& [lower, k] : keys) out.push_back(std::move(k));
  return out;
}

}  // namespace qv::commands
