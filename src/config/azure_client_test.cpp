// The Azure sign-in settings of the PostgreSQL connections: none without a client id, otherwise
// built once from the Postgres keys and kept.
#include "config/azure_client.h"

#include <gtest/gtest.h>

#include "config/configuration.h"

namespace qv::config {
namespace {

TEST(AzureClient, NoneWithoutClientId) {
  Configuration c = BuiltinDefaults();
  c.Postgres.AzureTenantId = "tenant";
  EXPECT_EQ(c.AzureClient(), nullptr);
  c.Postgres.AzureClientId = "id";
  EXPECT_NE(c.AzureClient(), nullptr) << "nothing was cached while the id was empty";
}

TEST(AzureClient, BuiltOnceFromThePostgresKeys) {
  Configuration c = BuiltinDefaults();
  c.Postgres.AzureClientId = "client-1";
  c.Postgres.AzureClientSecret.SetValue("s3cret");  // no key: used as written
  c.Postgres.AzureTenantId = "0f8fad5b";
  auto first = c.AzureClient();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClientID, "client-1");
  EXPECT_EQ(first->ClientSecret, "s3cret");
  EXPECT_EQ(first->TokenURL, "https://login.microsoftonline.com/0f8fad5b/oauth2/v2.0/token");
  EXPECT_EQ(first->Scopes, std::vector<std::string>{"https://ossrdbms-aad.database.windows.net/.default"});
  EXPECT_TRUE(first->CredentialsInBody);

  c.Postgres.AzureClientId = "client-2";
  EXPECT_EQ(c.AzureClient(), first) << "the cached settings are kept";
  Configuration copy = c;
  EXPECT_EQ(copy.AzureClient(), first);
}

}  // namespace
}  // namespace qv::config
