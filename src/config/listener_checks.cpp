// The checks of the listening settings that the server runs before it opens its listeners: the
// administrative socket's directory, the HTTP and HTTPS listen addresses and the HTTPS files' names.

#include <cerrno>

#include "config/configuration.h"
#include "foundation/errors.h"
#include "foundation/log/logger.h"
#include "platform/files.h"

namespace qv::config {

Error Configuration::CheckDomainSocketSettings() const {
  const std::string& dir = Server.SockFileDir;
  if (dir.empty()) {
    log::Default()->Info("Admin service not configured. Ensure the Server.SockFileDir configuration is not empty");
    return {};
  }
  platform::FileStatus st;
  if (Error err = platform::Status(dir, &st)) {
    // Only a missing directory stops the server; the socket set-up reports anything else itself.
    if (IsNotExist(err)) {
      return Errorf("Error: Could not create sock file. Directory {} does not exist.: {}", dir, err.Message());
    }
  }
  return {};
}

Error Configuration::CheckHttpsSettings() const {
  if (HTTP.Listen.empty() && HTTPS.Listen.empty()) {
    return Error::New(
        "Error: Neither HTTP.Listen nor HTTPS.Listen are configured; at least one listening address is required");
  }
  if (!HTTPS.Listen.empty() && (HTTPS.Certificate.empty() || HTTPS.Key.empty())) {
    return Error::New("Error: Unable to start HTTPS: both HTTPS.Certificate and HTTPS.Key must be configured");
  }
  if (HTTPS.Listen.empty()) {
    if (HTTPS.Permanent) return Error::New("Error: HTTPS is set to be permanently enabled but is currently disabled.");
    if (!HTTP.NoWarning) log::Default()->Warn("SSL is not configured. Using Vantor over insecure HTTP is not recommended.");
  }
  return {};
}

Error Configuration::CheckHttpListenerSettings() const {
  if (HTTP.Listen == HTTPS.Listen) return Error::New("HTTP.Listen and HTTPS.Listen using same value");
  return {};
}

}  // namespace qv::config
