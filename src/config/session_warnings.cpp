// Warnings about session settings that weaken security: sign-ins that live too long or stay idle
// too long, and cross-site cookies sent without a secure transport. They only log.
#include <algorithm>
#include <cstdint>

#include "config/configuration.h"
#include "foundation/log/logger.h"

namespace qv::config {
namespace {

constexpr int64_t kHour = int64_t{3600} * 1000 * 1000 * 1000;
constexpr int64_t kMaxLifetime = 72 * kHour;
constexpr int64_t kMaxInactivity = 24 * kHour;

}  // namespace

void Configuration::warnOnInsecureSessions() const {
  const int64_t lifetime = Authentication.Lifetime.ns;
  const int64_t inactivity = Authentication.Inactivity.ns;
  const auto& logger = log::Default();
  if (lifetime > kMaxLifetime) {
    logger->Warn(
        "The period currently allowed by Authentication.Lifetime is considered too long. For increased security, "
        "you should reduce this to 72 hours or less.",
        {log::Duration("lifetime_setting", lifetime)});
  }
  const int64_t recommended = std::min(lifetime / 3, kMaxInactivity);
  if (inactivity == 0) {
    logger->Warn(
        "Authentication.Inactivity is not configured.  For increased security, use the recommended maximum value "
        "or less.",
        {log::Duration("recommended_max", recommended)});
  } else if (inactivity > recommended) {
    logger->Warn(
        "The period currently allowed by Authentication.Inactivity is considered too long. For increased security, "
        "use the recommended maximum value or less.",
        {log::Duration("inactivity_setting", inactivity), log::Duration("recommended_max", recommended)});
  }
}

void Configuration::warnOnSameSiteInsecure() const {
  if (Server.SameSite.Value() == "None" && !HTTP.ForceSecure && !HTTPS.Permanent) {
    log::Default()->Warn(
        "Server.SameSite option is set to 'None' but neither HTTP.ForceSecure nor HTTPS.Permanent are enabled. "
        "Browsers may mark Brenn Vantor cookies as invalid.");
  }
}

}  // namespace qv::config
