#include "config/azure_client.h"

#include <memory>
#include <mutex>

#include "config/configuration.h"

namespace qv::config {
namespace {

// One lock for the caches of every configuration: building the settings is rare and quick.
std::mutex& AzureCacheMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::shared_ptr<const AzureClientSettings> Configuration::AzureClient() const {
  std::lock_guard lock(AzureCacheMutex());
  if (azure_client_) return azure_client_;
  if (Postgres.AzureClientId.empty()) return nullptr;
  auto settings = std::make_shared<AzureClientSettings>();
  settings->ClientID = Postgres.AzureClientId;
  settings->ClientSecret = Postgres.AzureClientSecret.TryDecrypt(KeySource().Value());
  settings->TokenURL = std::string(kAzureLoginBase) + "/" + Postgres.AzureTenantId + "/oauth2/v2.0/token";
  settings->Scopes = {std::string(kAzureDatabaseResource) + "/.default"};
  azure_client_ = std::move(settings);
  return azure_client_;
}

}  // namespace qv::config
