// The listening-settings checks and the session warnings: a table of settings with the expected
// error text and the exact lines the process-wide logger got.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/configuration.h"
#include "foundation/log/common_handler.h"
#include "foundation/log/logger.h"
#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"

namespace qv::config {
namespace {

// One hour in nanoseconds. The first factor is 64 bits wide, so the product, 3.6e12, is not
// computed in int.
constexpr int64_t kHour = int64_t{3600} * 1000 * 1000 * 1000;

// Installs a key=value logger at DEBUG without times as the process's logger for one test.
class ListenerChecks : public ::testing::Test {
 protected:
  std::string Logged() { return out_->Text(); }
  // Table rows share one fixture, so each must drop the lines of the row before it.
  void ClearLog() {
    std::lock_guard lock(out_->mu);
    out_->out.clear();
  }

  // Declared before logger_, which is built from it: members are initialised in declaration order
  // and destroyed in reverse.
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  testing::ScopedDefaultLogger logger_{testing::CaptureLogger(out_)};
  testing::TempDir dir_;
};

// The three checks in the order the server runs them; the first error wins.
Error RunListenerChecks(const Configuration& c) {
  if (Error err = c.CheckDomainSocketSettings()) return err;
  if (Error err = c.CheckHttpsSettings()) return err;
  return c.CheckHttpListenerSettings();
}

// Whole log text is compared, so the level, the quotes and the final newline all count.
const char kInsecureHttp[] =
    "level=WARN msg=\"SSL is not configured. Using Vantor over insecure HTTP is not recommended.\"\n";

// Each row changes a fresh default configuration and expects one exact error and log. The default
// row also pins that the defaults have an HTTP address and no HTTPS address.
TEST_F(ListenerChecks, ListenAndHttpsSettings) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> set;
    // Empty means that all three checks must pass.
    std::string error;
    // Empty means that nothing at all may be logged.
    std::string logged;
  };
  const Case cases[] = {
      {"defaults_http_only_warns", [](Configuration&) {}, "", kInsecureHttp},
      {"http_only_no_warning",
       [](Configuration& c) {
         c.HTTP.Listen = ":4242";
         c.HTTP.NoWarning = true;
       },
       "", ""},
      {"https_with_files_and_http",
       [](Configuration& c) {
         // HTTP.Listen keeps its default here, so the row also needs that default to differ from
         // ":443".
         c.HTTPS.Listen = ":443";
         c.HTTPS.Certificate = "/etc/ssl/cert.pem";
         c.HTTPS.Key = "/etc/ssl/key.pem";
         c.HTTPS.Permanent = true;
       },
       "", ""},
      {"https_only",
       [](Configuration& c) {
         c.HTTP.Listen = "";
         c.HTTPS.Listen = ":443";
         c.HTTPS.Certificate = "cert.pem";  // the files are named, never opened
         c.HTTPS.Key = "key.pem";
       },
       "", ""},
      {"neither_listen",
       [](Configuration& c) {
         // Two empty addresses are also equal, so the last check would fail too; the HTTPS check
         // runs earlier and its message is the one expected.
         c.HTTP.Listen = "";
         c.HTTPS.Listen = "";
       },
       "Error: Neither HTTP.Listen nor HTTPS.Listen are configured; at least one listening address is required", ""},
      {"https_certificate_without_key",
       [](Configuration& c) {
         // The key stays at its default, which must be empty for the error to appear.
         c.HTTPS.Listen = ":443";
         c.HTTPS.Certificate = "cert.pem";
       },
       "Error: Unable to start HTTPS: both HTTPS.Certificate and HTTPS.Key must be configured", ""},
      {"https_key_without_certificate",
       [](Configuration& c) {
         c.HTTPS.Listen = ":443";
         c.HTTPS.Key = "key.pem";
       },
       "Error: Unable to start HTTPS: both HTTPS.Certificate and HTTPS.Key must be configured", ""},
      {"permanent_without_https",
       [](Configuration& c) { c.HTTPS.Permanent = true; },
       "Error: HTTPS is set to be permanently enabled but is currently disabled.", ""},
      {"same_listen",
       [](Configuration& c) {
         // Both file names are set so that the HTTPS check passes and the comparison of addresses
         // is reached.
         c.HTTP.Listen = ":443";
         c.HTTPS.Listen = ":443";
         c.HTTPS.Certificate = "cert.pem";
         c.HTTPS.Key = "key.pem";
       },
       "HTTP.Listen and HTTPS.Listen using same value", ""},
      {"same_address_spelt_differently",
       [](Configuration& c) {
         // The addresses are compared as strings and never resolved, so two spellings that may
         // mean the same socket are accepted.
         c.HTTP.Listen = "localhost:443";
         c.HTTPS.Listen = "127.0.0.1:443";
         c.HTTPS.Certificate = "cert.pem";
         c.HTTPS.Key = "key.pem";
       },
       "", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ClearLog();
    Configuration c = NewDefaultConfiguration();
    // An existing directory takes the first check through silently. An empty setting would add an
    // INFO line to the log and break the expectations.
    c.Server.SockFileDir = dir_.path();
    tc.set(c);
    Error err = RunListenerChecks(c);
    // No error is mapped to an empty string, so one comparison covers both success and failure.
    EXPECT_EQ(err ? err.Message() : "", tc.error);
    EXPECT_EQ(Logged(), tc.logged);
  }
}

// Walks one configuration through the directory states in turn: unset, missing, not reachable and
// present. Settings carry over from step to step.
TEST_F(ListenerChecks, SocketDirectory) {
  Configuration c = NewDefaultConfiguration();
  // Silences the insecure HTTP warning, so what is logged comes from the socket check alone.
  c.HTTP.NoWarning = true;

  c.Server.SockFileDir = "";
  EXPECT_FALSE(RunListenerChecks(c));
  EXPECT_EQ(Logged(),
            "level=INFO msg=\"Admin service not configured. Ensure the Server.SockFileDir configuration is not empty\"\n");

  ClearLog();
  const std::string missing = dir_ / "run/missing";
  c.Server.SockFileDir = missing;
  Error err = RunListenerChecks(c);
  // The text holds the path twice, once from the check's own message and once from the failed stat
  // that it appends.
  EXPECT_EQ(err ? err.Message() : "", "Error: Could not create sock file. Directory " + missing +
                                          " does not exist.: stat " + missing + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the check never creates the directory";
  EXPECT_EQ(Logged(), "");

  // A socket check failure comes before the listener checks.
  c.HTTP.Listen = "";
  // The directory is still missing and now no listen address is left either, so two checks would
  // fail; the first one must win.
  err = RunListenerChecks(c);
  EXPECT_TRUE(err && err.Message().starts_with("Error: Could not create sock file.")) << (err ? err.Message() : "");

  // A lookup that fails for another reason than absence is left to the socket set-up.
  c.HTTP.Listen = ":4242";
  // A path below a plain file fails with "not a directory" rather than "no such file", so
  // IsNotExist is false and the check passes.
  c.Server.SockFileDir = dir_.Write("plain-file") + "/below";
  EXPECT_FALSE(RunListenerChecks(c));
  c.Server.SockFileDir = dir_.path();
  EXPECT_FALSE(RunListenerChecks(c));
}

// The rows pin these limits: a lifetime above 72 hours warns, and the recommended inactivity is a
// third of the lifetime, at most 24 hours. For 90 hours a third would be 30, so 24 is recommended.
TEST_F(ListenerChecks, SessionWarnings) {
  // The three prefixes stop at the equals sign, so each row appends its own durations.
  const std::string too_long_lifetime =
      "level=WARN msg=\"The period currently allowed by Authentication.Lifetime is considered too long. For increased "
      "security, you should reduce this to 72 hours or less.\" lifetime_setting=";
  // The two spaces after "configured." belong to the expected text.
  const std::string no_inactivity =
      "level=WARN msg=\"Authentication.Inactivity is not configured.  For increased security, use the recommended "
      "maximum value or less.\" recommended_max=";
  const std::string too_long_inactivity =
      "level=WARN msg=\"The period currently allowed by Authentication.Inactivity is considered too long. For "
      "increased security, use the recommended maximum value or less.\" inactivity_setting=";
  struct Case {
    const char* name;
    // Both are in nanoseconds; an inactivity of 0 counts as not configured.
    int64_t lifetime, inactivity;
    std::string logged;
  };
  // Limits are inclusive: 10 hours against 30 passes, while one nanosecond over 72 hours warns.
  // The division truncates, so a lifetime of 10 ns recommends 3 ns and an inactivity of 4 ns is
  // too long.
  const Case cases[] = {
      {"defaults", 72 * kHour, 24 * kHour, ""},
      {"long_lifetime_no_inactivity", 96 * kHour, 0,
       too_long_lifetime + "96h0m0s\n" + no_inactivity + "24h0m0s\n"},
      {"inactivity_above_a_third", 30 * kHour, 11 * kHour,
       too_long_inactivity + "11h0m0s recommended_max=10h0m0s\n"},
      {"inactivity_at_a_third", 30 * kHour, 10 * kHour, ""},
      {"long_lifetime_capped_recommendation", 90 * kHour, 25 * kHour,
       too_long_lifetime + "90h0m0s\n" + too_long_inactivity + "25h0m0s recommended_max=24h0m0s\n"},
      {"a_third_truncated", 10, 4, too_long_inactivity + "4ns recommended_max=3ns\n"},
      {"lifetime_just_above", 72 * kHour + 1, 24 * kHour, too_long_lifetime + "72h0m0.000000001s\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ClearLog();
    Configuration c = NewDefaultConfiguration();
    // Set directly as numbers, so no duration text is parsed and single nanoseconds can be tested.
    c.Authentication.Lifetime.ns = tc.lifetime;
    c.Authentication.Inactivity.ns = tc.inactivity;
    c.warnOnInsecureSessions();
    EXPECT_EQ(Logged(), tc.logged);
  }
}

// The warning needs "None" together with both secure settings off; either setting alone is enough
// to silence it.
TEST_F(ListenerChecks, SameSiteWarning) {
  const std::string warning =
      "level=WARN msg=\"Server.SameSite option is set to 'None' but neither HTTP.ForceSecure nor HTTPS.Permanent are "
      "enabled. Browsers may mark Brenn Vantor cookies as invalid.\"\n";
  struct Case {
    const char* name;
    const char* same_site;
    bool force_secure, permanent;
    std::string logged;
  };
  const Case cases[] = {
      {"none_insecure", "none", false, false, warning},  // read in any case, kept as "None"
      {"none_force_secure", "None", true, false, ""},
      {"none_permanent_https", "None", false, true, ""},
      {"lax", "Lax", false, false, ""},
      {"unset", "", false, false, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ClearLog();
    Configuration c = NewDefaultConfiguration();
    // A value that cannot be read ends the test here, since the log expectation would then be
    // checked against the wrong setting.
    ASSERT_FALSE(c.Server.SameSite.UnmarshalText(tc.same_site));
    c.HTTP.ForceSecure = tc.force_secure;
    c.HTTPS.Permanent = tc.permanent;
    c.warnOnSameSiteInsecure();
    EXPECT_EQ(Logged(), tc.logged);
  }
}

}  // namespace
}  // namespace qv::config
