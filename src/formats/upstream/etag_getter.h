// The ETag that keys the cached copy of an upstream document. Upstreams that send none get a
// substitute that stays the same for a while, so such a document is fetched anew at most once in
// that time; the default sync service always sends ETags, so none is made up for it.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/time/clock.h"
#include "formats/upstream/response.h"

namespace qv::upstream {

// The default public sync service (the built-in Manifest.URL); request addresses holding it are its.
inline constexpr std::string_view kDefaultSyncServiceAddress = "https://manifest.dravik.dev";

inline constexpr std::string_view kNoETagWarning =
    "Using non-default sync service and ETag response headers are not being included. If you are using a "
    "third-party integration for Manifest.URL such as JFrog Artifactory or Sonatype Nexus Repository, package "
    "serving performance may be degraded. Please contact Brenn support for assistance.";

class ETagGetter {
 public:
  virtual ~ETagGetter() = default;
  virtual std::string GetETag(const Response& resp) = 0;
  virtual std::string GetETagWithFallback(const Response& resp, const std::string& fallback) = 0;
};

// Logs the warning about upstreams without ETags at most once; the process has one, which every
// getter shares unless it is given another.
class WarnOnce {
 public:
  void Warn();

 private:
  std::once_flag once_;
};
WarnOnce& ProcessNoETagWarning();

// The ETag of an answer, or a substitute for one that has none, made anew once waitRefresh has passed.
class DefaultETagGetter : public ETagGetter {
 public:
  DefaultETagGetter(std::chrono::nanoseconds wait_refresh, int length_etag, time::Clock now = time::SystemClock(),
                    WarnOnce* warning = &ProcessNoETagWarning())
      : waitRefresh(wait_refresh), lengthETag(length_etag), now_(std::move(now)), warning_(warning) {}

  std::string GetETag(const Response& resp) override;
  std::string GetETagWithFallback(const Response& resp, const std::string& fallback) override;

 private:
  // The sanitized ETag of the answer; empty when it has none. *substitute tells whether a made-up
  // one (or the fallback) should stand in for it.
  std::string FromHeader(const Response& resp, bool* substitute);

  std::mutex mu;
  time::Time lastRefresh;
  const std::chrono::nanoseconds waitRefresh;
  std::string fixedETag;
  const int lengthETag;
  time::Clock now_;
  WarnOnce* warning_;
};

}  // namespace qv::upstream
