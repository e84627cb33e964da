// The thin interface through which the S3 back end reaches its bucket, and its one implementation over
// the S3 client. The wrapper gives failures the messages administrators see; absence of an object
// (NoSuchKey, NotFound) passes through unchanged so that callers can recognise it.
#pragma once

#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "runtime/s3/client.h"
#include "runtime/s3/uploader.h"

namespace qv::storage::s3 {

// The bucket operations that the S3 back end uses, each with the failure texts it reports.
class S3Wrapper {
 public:
  virtual ~S3Wrapper() = default;
  // With the source's user metadata (metadata directive REPLACE).
  virtual Result<qv::s3::CopyObjectOutput> CopyObject(const sync::Context& ctx, const std::string& src_bucket,
                                                      const std::string& src_key, const std::string& dst_bucket,
                                                      const std::string& dst_key) = 0;
  virtual Error CreateBucket(const sync::Context& ctx, const std::string& bucket) = 0;
  virtual Error DeleteBucket(const sync::Context& ctx, const std::string& bucket) = 0;
  virtual Error DeleteObject(const sync::Context& ctx, const std::string& bucket, const std::string& key) = 0;
  virtual Result<qv::s3::GetObjectOutput> GetObject(const sync::Context& ctx, const std::string& bucket,
                                                    const std::string& key) = 0;
  virtual Result<qv::s3::ObjectHead> HeadObject(const sync::Context& ctx, const std::string& bucket,
                                                const std::string& key) = 0;
  virtual bool KmsEncrypted() = 0;
  // Every page; the result holds the objects only, not truncated.
  virtual Result<qv::s3::ListObjectsV2Output> ListObjects(const sync::Context& ctx,
                                                          const qv::s3::ListObjectsV2Input& in) = 0;
  // Copy, then delete the source.
  virtual Result<qv::s3::CopyObjectOutput> MoveObject(const sync::Context& ctx, const std::string& src_bucket,
                                                      const std::string& src_key, const std::string& dst_bucket,
                                                      const std::string& dst_key) = 0;
  virtual Result<qv::s3::UploadOutput> Upload(const sync::Context& ctx, const qv::s3::UploadInput& in,
                                              const qv::s3::UploaderOptions& opts) = 0;
};

// "'region' field of ConfigS3 is required" without a region; otherwise a wrapper over a new client.
Result<std::shared_ptr<S3Wrapper>> NewS3Wrapper(const qv::s3::ClientOptions& opts);

}  // namespace qv::storage::s3
