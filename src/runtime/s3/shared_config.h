// The shared configuration of S3 clients: region and credentials from the environment, the shared
// config and credentials files with their profiles, a web identity token, the container endpoint or
// the instance metadata endpoint. The environment and the endpoints are injectable for tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "foundation/time/time.h"
#include "runtime/s3/credentials.h"
#include "runtime/s3/http_transport.h"

namespace qv::s3 {

using http::EnvLookup;
// The process environment.
using http::ProcessEnv;

// What LoadSharedConfig reads, and the seams that tests replace.
struct LoadOptions {
  // A named profile, which must exist; empty: AWS_PROFILE (which must exist too), else "default", which
  // may be missing.
  std::string profile;
  EnvLookup env = ProcessEnv;
  // Where the metadata services are; empty: AWS_EC2_METADATA_SERVICE_ENDPOINT, else the link-local
  // address, and the container host's link-local address.
  std::string instance_metadata_endpoint;
  std::string container_endpoint;
  // The token service for web identity; empty: AWS_ENDPOINT_URL_STS, else the region's endpoint.
  std::string sts_endpoint;
  std::shared_ptr<HttpTransport> transport;  // made when unset, reading env for its proxies and certificates
  std::function<time::Time()> now;       // for expiry; the system clock when unset
  // Watched while the shared files are read: a named pipe there is waited on until it is cancelled.
  sync::Context ctx;
};

struct SharedConfig {
  std::string profile;  // the profile that was read
  std::string region;   // empty when no link names one
  std::shared_ptr<CredentialsProvider> credentials;
};

// Fails when a file exists but cannot be read or parsed, or when a named profile is in neither file.
// The shared files and the token files are small files (io::ReadSmallFile): a device or a huge file
// there fails, and a pipe is waited on with opts.ctx (the token files: with the fetch's context).
// Credentials themselves are fetched on first use and cached until shortly before they expire.
Result<SharedConfig> LoadSharedConfig(const LoadOptions& opts = {});

}  // namespace qv::s3
