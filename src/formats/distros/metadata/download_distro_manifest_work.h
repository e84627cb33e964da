// The result cache's name for one download of the distributions manifest: stored under a name made
// from the manifest's ETag alone, so a manifest whose ETag has not changed is read from the cache.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"
#include "runtime/result_cache/addressable_work.h"

namespace qv::distros::metadata {

// The cache's version of the stored manifests; a new one leaves the old copies unread.
inline constexpr std::string_view kManifestCacheVersion = "23";
// The kind of work by which the cache chooses who downloads the manifest.
inline constexpr uint64_t kDownloadDistroManifestWorkType = 49;

// One download of the manifest at ManifestURL, named after its ETag.
struct DownloadDistroManifestWork : result_cache::AddressableWork {
  std::string ManifestURL;
  std::string ETag;

  DownloadDistroManifestWork() = default;
  DownloadDistroManifestWork(std::string manifest_url, std::string etag)
      : ManifestURL(std::move(manifest_url)), ETag(std::move(etag)) {}

  // "23_DISTRO_MANIFEST_<etag>.json".
  std::string Address() const override;
  std::string Dir() const override { return {}; }
  uint64_t Type() const override { return kDownloadDistroManifestWorkType; }

  QV_RECORD(DownloadDistroManifestWork,
            QV_FIELD(ManifestURL, "manifest_url", ""),
            QV_FIELD(ETag, "etag", ""))
};

}  // namespace qv::distros::metadata
