#include "runtime/storage/storage_class_server.h"

#include <chrono>

#include "runtime/storage/file/file_storage_server.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "runtime/storage/s3/s3_storage_server.h"

namespace qv::storage {
namespace {

std::shared_ptr<internal::DefaultChunkUtils> ChunkUtilsOver(const Config& settings,
                                                            std::shared_ptr<StorageServer> inner,
                                                            std::shared_ptr<ChunkWaiter> waiter,
                                                            std::shared_ptr<ChunkNotifier> notifier) {
  auto utils = std::make_shared<internal::DefaultChunkUtils>(settings.ChunkSizeBytes, std::move(inner),
                                                             std::move(waiter), std::move(notifier));
  utils->PollTimeout = std::chrono::seconds(5);
  utils->MaxAttempts = 100;
  return utils;
}

}  // namespace

Result<std::shared_ptr<StorageServer>> GetStorageServer(const sync::Context& ctx, const config::Configuration& cfg,
                                                        const std::string& class_name, const std::string& destination,
                                                        std::shared_ptr<ChunkWaiter> waiter,
                                                        std::shared_ptr<ChunkNotifier> notifier) {
  return GetStorageServerAttempt(ctx, cfg.StorageServerConfig(class_name, destination), class_name, destination,
                                 std::move(waiter), std::move(notifier));
}

Result<std::shared_ptr<s3::S3Wrapper>> NewClassS3Wrapper(const sync::Context& ctx, const ConfigS3* settings,
                                                         const qv::s3::LoadOptions& load) {
  if (!settings) return Error::New("config must not be nil");
  if (settings->Region.empty()) return Error::New("config is missing required field for S3 backed storage: 'region'");
  qv::s3::LoadOptions opts = load;
  opts.profile = settings->Profile;
  opts.ctx = ctx;
  auto shared = qv::s3::LoadSharedConfig(opts);
  if (!shared) {
    if (!settings->Profile.empty())
      return WrapMessage(shared.error(), "unable to load AWS profile: " + shared.error().Message());
    return WrapMessage(shared.error(), "unable to load default AWS profile: " + shared.error().Message());
  }
  qv::s3::ClientOptions co;
  co.region = settings->Region;
  co.credentials = shared->credentials;
  co.base_endpoint = settings->Endpoint;
  co.use_path_style = settings->S3ForcePathStyle;
  co.disable_https = settings->DisableSSL;
  auto wrapper = s3::NewS3Wrapper(co);
  if (!wrapper) return WrapMessage(wrapper.error(), "unable to create S3 wrapper: " + wrapper.error().Message());
  return wrapper;
}

Result<std::shared_ptr<StorageServer>> GetStorageServerAttempt(const sync::Context& ctx, const Config& settings,
                                                               const std::string& class_name,
                                                               const std::string& destination,
                                                               std::shared_ptr<ChunkWaiter> waiter,
                                                               std::shared_ptr<ChunkNotifier> notifier,
                                                               const qv::s3::LoadOptions& load) {
  if (destination == kStorageTypeS3) {
    if (!settings.S3) return Errorf("Missing [S3Storage \"{}\"] configuration section", class_name);
    const ConfigS3& s = *settings.S3;
    auto svc = NewClassS3Wrapper(ctx, &s, load);
    if (!svc)
      return WrapMessage(svc.error(), fmt::format("error starting S3 session for '{}': {}", class_name,
                                                  svc.error().Message()));
    auto inner = std::make_shared<s3::S3StorageServer>(s.Bucket, s.Prefix, *svc, nullptr);
    auto chunker = ChunkUtilsOver(settings, inner, std::move(waiter), std::move(notifier));
    auto server = std::make_shared<s3::S3StorageServer>(s.Bucket, s.Prefix, *svc, chunker);
    if (!s.SkipValidation) {
      if (Error err = server->Validate(ctx))
        return Errorf("Error validating S3 session for '{}': {}", class_name, err.Message());
    }
    return std::shared_ptr<StorageServer>(server);
  }
  if (destination == kStorageTypeFile) {
    if (!settings.File) return Errorf("Missing [FileStorage \"{}\"] configuration section", class_name);
    const std::string& root = settings.File->Location;
    auto inner = std::make_shared<file::FileStorageServer>(root, class_name, nullptr, settings.CacheTimeout);
    inner->SetWalkTimeout(std::chrono::seconds(60));
    auto chunker = ChunkUtilsOver(settings, inner, std::move(waiter), std::move(notifier));
    auto server = std::make_shared<file::FileStorageServer>(root, class_name, chunker, settings.CacheTimeout);
    server->SetWalkTimeout(std::chrono::seconds(60));
    return std::shared_ptr<StorageServer>(server);
  }
  return Errorf("Invalid destination '{}' for '{}'", destination, class_name);
}

}  // namespace qv::storage
