// The server's public address as configured, with builders for the addresses of its pages. The
// address may carry a password; log it only through Redacted() (or fmt, which uses Redacted()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/url/url.h"

namespace qv::locations {

// A parsed URL whose Path always ends in "/".
struct ServerAddress : url::URL {
  // path appended to the address's path (cleaned, a trailing "/" kept), with no query.
  std::string AddPath(std::string_view path) const;
  // As AddPath, with query holding the encoded values; any query of the address itself is dropped.
  std::string AddPathArgs(std::string_view path, const url::Values& values) const;
  // The page that configures a variant: /__configure__/ID/NAME/.
  std::string GetVariantConfigurePath(int64_t id, std::string_view name) const;
  std::string Login(const url::Values& values) const;
  // The dashboard page: /client/#/PAGE, with the query inside the fragment after the page.
  std::string Dashboard(std::string_view page, const url::Values& values) const;
  std::string DashboardLogin(const url::Values& values) const;
};

// The address from the Server.Address text.
Result<ServerAddress> NewServerAddress(std::string_view text);

}  // namespace qv::locations

// Formatting an address never shows its password.
template <>
struct fmt::formatter<qv::locations::ServerAddress> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const qv::locations::ServerAddress& a, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(a.Redacted(), ctx);
  }
};
