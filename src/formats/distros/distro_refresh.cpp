#include "formats/distros/distro_refresh.h"

#include <exception>
#include <shared_mutex>

#include "foundation/io/stream.h"
#include "foundation/log/logger.h"
#include "formats/distros/default_distro_list.h"
#include "formats/distros/metadata/download_distro_manifest_work.h"

namespace qv::distros {
namespace {

using namespace std::chrono_literals;

constexpr auto kProbeTimeout = 60s;
constexpr auto kCacheTimeout = 60s;
constexpr auto kSubstituteLifetime = 24h;
constexpr int kSubstituteLength = 16;

// The ETag of the manifest decoded last; its lock is its own, apart from the list's.
std::shared_mutex last_etag_mu;
std::string last_manifest_etag;

void SetLastManifestETag(std::string etag) {
  std::unique_lock lock(last_etag_mu);
  last_manifest_etag = std::move(etag);
}

// The task: one refresh at once, then one per notification of the refresh kind.
void RefreshLoop(const sync::Context& ctx, const RefreshOptions& opts, DefaultDistroList& list,
                 sync::Channel<notify::NotificationPtr> notifications, sync::Channel<bool> stop,
                 const RefreshCompletion& first) {
  refreshWithLog(ctx, opts, list);
  first.Release();
  bool listening = true;
  for (;;) {
    std::optional<notify::NotificationPtr> n;
    std::optional<bool> stopped;
    sync::SelectResult r = listening ? sync::Select({sync::SelectCase::Recv(stop, stopped),
                                                     sync::SelectCase::Recv(notifications, n)})
                                     : sync::Select({sync::SelectCase::Recv(stop, stopped)});
    if (r.index == 0) return;  // a value, or a closed stop queue
    if (!r.ok) {
      // Nobody publishes any more; from now on only a stop can come.
      listening = false;
      continue;
    }
    if (n && *n && (*n)->Type() == kDistroRefreshNotifyType) refreshWithLog(ctx, opts, list);
  }
}

}  // namespace

std::string LastManifestETag() {
  std::shared_lock lock(last_etag_mu);
  return last_manifest_etag;
}

Result<bool> refresh(const sync::Context& ctx, const RefreshOptions& opts, DefaultDistroList& list) {
  Result<std::string> address = opts.Distros.GetManifestURL();
  if (!address) return address.error();
  Result<upstream::Response> head = opts.Head->Head(ctx, *address);
  if (!head) return head.error();
  if (head->body) IgnoreError(head->body->Close(), "a HEAD answer has no body to read");
  const std::string etag = opts.etagGetter->GetETag(*head);
  const std::string last = LastManifestETag();

  auto [cache_ctx, cancel] = sync::WithTimeout(ctx, kCacheTimeout);
  struct Release {
    sync::CancelFunc f;
    ~Release() { f(); }
  } release{cancel};

  result_cache::ResolverSpec spec;
  spec.Work = std::make_shared<metadata::DownloadDistroManifestWork>(*address, etag);
  result_cache::CacheReturn ret = opts.Cache->Get(cache_ctx, spec);
  auto reader = ret.AsReader();
  if (!reader) return reader.error();
  std::shared_ptr<io::ReadCloser> stream = *reader;
  struct Close {
    std::shared_ptr<io::ReadCloser> s;
    ~Close() { IgnoreError(s->Close(), "the manifest is decoded, or its decoding failed"); }
  } close{stream};

  Error decode_err;
  if (Result<std::string> document = io::ReadAll(*stream); !document) {
    decode_err = document.error();
  } else {
    decode_err = list.UnmarshalJSON(*document);
  }
  if (decode_err) {
    if (Error evict_err = opts.Cache->Uncache(cache_ctx, spec)) {
      log::Default()->Error("errors encountered evicting malformed cached distro list",
                            {"etag", etag, "error", decode_err, "error", evict_err});
    }
    return decode_err;
  }
  SetLastManifestETag(etag);
  return etag != last;
}

void refreshWithLog(const sync::Context& ctx, const RefreshOptions& opts, DefaultDistroList& list) {
  const auto logger = log::Default();
  logger->Info("Checking for newly supported distributions and R versions");
  Result<bool> changed = refresh(ctx, opts, list);
  if (!changed) {
    logger->Error("Error occurred while refreshing supported distributions and R versions",
                  {"error", changed.error()});
  } else if (*changed) {
    logger->Info("Updated supported distributions and R versions to latest");
  } else {
    logger->Info("Supported distributions and R versions already up-to-date");
  }
}

RefreshCompletion DefaultDistroList::StartRefreshing(const sync::Context& ctx, const config::Configuration& cfg,
                                                     std::shared_ptr<result_cache::CacheProvider> cache,
                                                     sync::Channel<notify::NotificationPtr> notifications,
                                                     sync::Channel<bool> stop) {
  upstream::HeadClient client;
  client.timeout = kProbeTimeout;
  std::string user, password;
  if (const auto& settings = cfg.CRAN.ReloadableSettings()) {
    config::ManifestSettings values = settings->Values();
    user = values.User;
    password = values.Password;
  }
  RefreshOptions opts;
  opts.Distros = cfg.Distros;
  opts.Cache = std::move(cache);
  opts.Head = std::make_shared<upstream::DefaultHttpHeadGetter>(std::move(client), user, password);
  opts.etagGetter = std::make_shared<upstream::DefaultETagGetter>(kSubstituteLifetime, kSubstituteLength);
  return StartRefreshingWith(ctx, std::move(opts), std::move(notifications), std::move(stop));
}

RefreshCompletion DefaultDistroList::StartRefreshingWith(const sync::Context& ctx, RefreshOptions opts,
                                                         sync::Channel<notify::NotificationPtr> notifications,
                                                         sync::Channel<bool> stop) {
  RefreshCompletion first;
  refreshers_.Go([this, ctx, opts = std::move(opts), notifications, stop, first](const sync::Context&) mutable {
    try {
      RefreshLoop(ctx, opts, *this, notifications, stop, first);
    } catch (const std::exception& e) {
      log::Default()->Error("Error in distro refresh loop", {"error", std::string(e.what())});
    } catch (...) {
      log::Default()->Error("Error in distro refresh loop", {"error", "unknown exception"});
    }
    first.Release();
    stop.Close();
    return Error();
  });
  return first;
}

// Wait rather than the group's own end: it runs a loop added just before, which the end would drop.
DefaultDistroList::~DefaultDistroList() { IgnoreError(refreshers_.Wait(), "the loops log their own failures"); }

}  // namespace qv::distros
