// Eviction settings at server start: the evicted storage classes, the per-class policies, their
// exception patterns and the unnamed policy that becomes the template.
#include "config/eviction_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::config {
namespace {

constexpr int64_t kDay = int64_t{24} * 3600 * 1000 * 1000 * 1000;

struct Case {
  const char* name;
  std::function<void(Configuration&)> set;
  std::string error;
};

void Evicted(Configuration& c, const char* classes) { c.Server.EvictedStorageClasses = classes; }
void Policy(Configuration& c, const std::string& name, std::vector<std::string> exceptions = {}) {
  c.EvictionPolicy[name].Exceptions = std::move(exceptions);
}

TEST(EvictionValidation, SettingsAndErrors) {
  const Case cases[] = {
      {"defaults", [](Configuration&) {}, ""},
      {"classes_case_and_blanks", [](Configuration& c) { Evicted(c, " CRAN ,\tPyPI "); }, ""},
      {"every_evictable_class",
       [](Configuration& c) { Evicted(c, "cache,metrics,cran,bioconductor,binaries,pypi,vsx"); }, ""},
      {"two_commas", [](Configuration& c) { Evicted(c, "cran,,pypi"); },
       "'' is not a valid storage class for Server.EvictedStorageClasses"},
      {"empty_setting", [](Configuration& c) { Evicted(c, ""); },
       "'' is not a valid storage class for Server.EvictedStorageClasses"},
      {"unknown_class_lowered_and_trimmed", [](Configuration& c) { Evicted(c, "cran, Sources "); },
       "'sources' is not a valid storage class for Server.EvictedStorageClasses"},
      {"launcher", [](Configuration& c) { Evicted(c, "Launcher"); },
       "Server.EvictedStorageClasses may not contain the 'launcher' storage class"},
      {"packages", [](Configuration& c) { Evicted(c, "cran,packages,bogus"); },
       "Server.EvictedStorageClasses may not contain the 'packages' storage class"},
      {"cran_then_persistent", [](Configuration& c) { Evicted(c, "cran, persistent"); },
       "Server.EvictedStorageClasses may not contain the 'persistent' storage class"},
      {"first_offence_wins", [](Configuration& c) { Evicted(c, "bogus,launcher"); },
       "'bogus' is not a valid storage class for Server.EvictedStorageClasses"},
      {"classes_checked_before_policies",
       [](Configuration& c) {
         Evicted(c, "bogus");
         Policy(c, "nope");
       },
       "'bogus' is not a valid storage class for Server.EvictedStorageClasses"},
      {"policy_for_classes",
       [](Configuration& c) {
         Policy(c, "cran", {"^ggplot2$", "", "none"});
         Policy(c, "vsx");
       },
       ""},
      {"policy_name_in_capitals", [](Configuration& c) { Policy(c, "CRAN"); },
       "'CRAN' is not a valid storage class for [EvictionPolicy]"},
      {"policy_name_not_trimmed", [](Configuration& c) { Policy(c, "cran "); },
       "'cran ' is not a valid storage class for [EvictionPolicy]"},
      {"policy_launcher", [](Configuration& c) { Policy(c, "launcher"); },
       "[EvictionPolicy] may not contain an entry for the 'launcher' storage class"},
      {"policy_packages", [](Configuration& c) { Policy(c, "packages"); },
       "[EvictionPolicy] may not contain an entry for the 'packages' storage class"},
      {"policy_persistent", [](Configuration& c) { Policy(c, "persistent"); },
       "[EvictionPolicy] may not contain an entry for the 'persistent' storage class"},
      {"policy_bad_pattern", [](Configuration& c) { Policy(c, "pypi", {"none", "^numpy[0-9"}); },
       "[EvictionPolicy \"pypi\"] Exceptions contains a value that cannot be parsed as a regular expression: "
       "'^numpy[0-9'"},
      {"template_bad_pattern",
       [](Configuration& c) {
         c.Default_EvictionPolicy.Exceptions = {"a(b"};
         Policy(c, "persistent");  // the template is checked before any class
       },
       "[EvictionPolicy] Exceptions contains a value that cannot be parsed as a regular expression: 'a(b'"},
      {"unnamed_bad_pattern", [](Configuration& c) { Policy(c, "", {"*"}); },
       "[EvictionPolicy] Exceptions contains a value that cannot be parsed as a regular expression: '*'"},
      // Item names are UTF-8, and so are the patterns that match them.
      {"pattern_above_latin1", [](Configuration& c) { Policy(c, "cran", {"[\\x{100}-\\x{17f}]", "ä+"}); }, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Configuration c = NewDefaultConfiguration();
    tc.set(c);
    const std::string written = c.Server.EvictedStorageClasses;
    Error err = ValidateJanitorSettings(c);
    EXPECT_EQ(err ? err.Message() : "", tc.error);
    EXPECT_EQ(c.Server.EvictedStorageClasses, written) << "the setting keeps its text";
  }
}

TEST(EvictionValidation, UnnamedPolicyBecomesTheTemplate) {
  Configuration c = NewDefaultConfiguration();
  c.Default_EvictionPolicy.Exceptions = {"^old$"};
  c.EvictionPolicy[""].MaxAge.ns = 10 * kDay;
  c.EvictionPolicy["cran"].MaxAge.ns = 2 * kDay;
  ASSERT_FALSE(ValidateJanitorSettings(c));
  EXPECT_EQ(c.Default_EvictionPolicy.MaxAge.ns, 10 * kDay);
  EXPECT_TRUE(c.Default_EvictionPolicy.Exceptions.empty()) << "the unnamed section's empty list replaces the old one";
  ASSERT_EQ(c.EvictionPolicy.size(), 1u);
  EXPECT_EQ(c.EvictionPolicy.begin()->first, "cran");
  EXPECT_EQ(c.EvictionPolicy.begin()->second.MaxAge.ns, 2 * kDay);

  // The template is replaced before a later check fails, and stays so.
  Configuration bad = NewDefaultConfiguration();
  bad.EvictionPolicy[""] = {Duration{kDay}, {"keep-.*"}};
  bad.EvictionPolicy["launcher"];
  EXPECT_TRUE(ValidateJanitorSettings(bad));
  EXPECT_EQ(bad.Default_EvictionPolicy.MaxAge.ns, kDay);
  EXPECT_EQ(bad.Default_EvictionPolicy.Exceptions, std::vector<std::string>{"keep-.*"});
  EXPECT_EQ(bad.EvictionPolicy.count(""), 0u);
}

}  // namespace
}  // namespace qv::config
