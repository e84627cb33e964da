/*
 * Turns the configured address text into a parsed URL whose path ends in a slash, and builds page
 * addresses from it. The builders go through AddPathArgs, which edits a copy, and Dashboard then
 * adds its fragment as text.
 */
#include "foundation/locations/server_address.h"

#include <fmt/format.h>

#include "foundation/path/path.h"

namespace qv::locations {

namespace {

// Lexical cleaning that keeps a trailing "/" the text had ("/base/x/../y/" gives "/base/y/").
std::string CleanKeepingTrailingSlash(std::string_view p) {
  std::string cleaned = path::Clean(p);
  // A cleaned root is already "/", so the last test keeps it from becoming "//".
  if (!p.empty() && p.back() == '/' && cleaned.back() != '/') cleaned += '/';
  return cleaned;
}

}  // namespace

Result<ServerAddress> NewServerAddress(std::string_view text) {
  if (text.empty()) return Error::New("Server.Address is not defined in configuration file.");
  auto parsed = url::Parse(text);
  if (!parsed) {
    // Both the wrapped error and the message text must come from shown; parsed.error() could still
    // carry the password.
    Error shown = url::HidePasswordInError(parsed.error());
    return WrapMessage(shown, "Could not parse Server.Address: " + shown.Message());
  }
  ServerAddress address;
  static_cast<url::URL&>(address) = std::move(*parsed);
  if (!address.Path.ends_with('/')) {
    address.Path += '/';
    // RawPath has to remain an encoding of Path: "/a/b/" goes with "/a%2Fb/".
    if (!address.RawPath.empty()) address.RawPath += '/';
  }
  return address;
}

std::string ServerAddress::AddPath(std::string_view path) const { return AddPathArgs(path, {}); }

std::string ServerAddress::AddPathArgs(std::string_view path, const url::Values& values) const {
  url::URL copy = *this;
  // A leading slash in path is harmless: "/base/" and "/__login__" join with a double slash, which
  // cleaning folds into one.
  copy.Path = CleanKeepingTrailingSlash(Path + std::string(path));
  copy.RawQuery = values.Encode();
  // The built address has exactly the query given, so a bare "?" of the configured one goes too.
  copy.ForceQuery = false;
  return copy.String();
}

std::string ServerAddress::GetVariantConfigurePath(int64_t id, std::string_view name) const {
  return AddPathArgs(fmt::format("/__configure__/{}/{}/", id, name), {});
}

std::string ServerAddress::Login(const url::Values& values) const { return AddPathArgs("/__login__", values); }

std::string ServerAddress::Dashboard(std::string_view page, const url::Values& values) const {
  // Appended after String() has run, so the '?' below stays a plain character inside the fragment.
  std::string out = AddPathArgs("/client/", {});
  out += '#';
  out += CleanKeepingTrailingSlash(fmt::format("/{}", page));
  if (std::string query = values.Encode(); !query.empty()) {
    out += '?';
    out += query;
  }
  return out;
}

std::string ServerAddress::DashboardLogin(const url::Values& values) const { return Dashboard("/login", values); }

}  // namespace qv::locations
