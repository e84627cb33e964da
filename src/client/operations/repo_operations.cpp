// Repositories: lookup, creation, editing, subscriptions, package listings (with the answers that say
// a repository has no sources), system requirements, ASH values, and the server's status.
#include "client/api_errors.h"
#include "client/operations/listing_query.h"
#include "client/operations/quvo_admin_client.h"

namespace qv::operations {

using client::Body;
using client::Call;
using client::Esc;
using client::JsonBody;
using client::OnStatus;
using client::Query;

namespace {

constexpr std::string_view kSubscribeHint = "To list packages for a repo, you must first subscribe to a source";
constexpr int64_t kNoSourcesCode = 23;

}  // namespace

Result<std::vector<records::RepoRecord>> QUVOAdminClient::RepoList(const Ctx& ctx) {
  return Run<std::vector<records::RepoRecord>>(client_, ctx, Call{"GET", "/repos"});
}

Result<records::RepoRecord> QUVOAdminClient::RepoGetByName(const Ctx& ctx, const std::string& name) {
  Result<std::vector<records::RepoRecord>> repos = RepoList(ctx);
  if (!repos) return repos.error();
  for (const records::RepoRecord& r : *repos)
    if (r.Name == name) return r;
  return Errorf("Unable to locate repo '{}'.", name);
}

Result<std::vector<records::RepoRecord>> QUVOAdminClient::RepoGetBySourceName(const Ctx& ctx,
                                                                              const std::string& source) {
  Result<std::vector<records::RepoRecord>> repos = RepoList(ctx);
  if (!repos) return repos.error();
  std::vector<records::RepoRecord> out;
  for (const records::RepoRecord& r : *repos) {
    Result<std::vector<records::SourceRecord>> sources = RepoSourceList(ctx, r.Name);
    if (!sources) return sources.error();
    for (const records::SourceRecord& s : *sources) {
      if (s.Name == source) {
        out.push_back(r);
        break;
      }
    }
  }
  return out;
}

Result<records::RepoRecord> QUVOAdminClient::RepoCreate(const Ctx& ctx, const std::string& name,
                                                        const std::string& description, repo::RepoType kind,
                                                        std::optional<bool> auth) {
  Call call{"POST", "/repos", {}, JsonBody(RepoCreatePayload{name, description, kind, false, auth})};
  call.on_status = OnStatus::kClientError;
  return Run<records::RepoRecord>(client_, ctx, call);
}

Error QUVOAdminClient::RepoEdit(const Ctx& ctx, const std::string& name, const std::string& new_name,
                                const std::string& description, bool hidden, std::optional<bool> auth) {
  Call call{"POST",
            "/repos/" + Esc(name) + "/edit",
            {},
            JsonBody(RepoCreatePayload{new_name, description, repo::RepoType(0), hidden, auth})};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Error QUVOAdminClient::RepoDelete(const Ctx& ctx, const std::string& name) {
  Call call{"DELETE", "/repos/" + Esc(name)};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Result<records::RepoRecord> QUVOAdminClient::RepoAppendSource(const Ctx& ctx, const std::string& repo,
                                                              const std::string& source,
                                                              const std::string& bioc_version) {
  RepoAppendSourcePayload payload{source, std::nullopt};
  if (!bioc_version.empty()) payload.BiocVersion = bioc_version;
  Call call{"POST", "/repos/" + Esc(repo) + "/append", {}, JsonBody(payload)};
  call.on_status = OnStatus::kClientError;
  return Run<records::RepoRecord>(client_, ctx, call);
}

Error QUVOAdminClient::RepoRemoveSource(const Ctx& ctx, const std::string& repo, const std::string& source) {
  Call call{"DELETE", "/repos/" + Esc(repo) + "/sources/" + Esc(source), {}, Body::Empty()};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Error QUVOAdminClient::RepoReorderSources(const Ctx& ctx, const std::string& repo,
                                          const std::vector<std::uint64_t>& source_ids) {
  Call call{"POST", "/repos/" + Esc(repo) + "/reorder", {}, JsonBody(RepoReorderSourcePayload{source_ids})};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Result<std::vector<records::SourceRecord>> QUVOAdminClient::RepoSourceList(const Ctx& ctx, const std::string& repo) {
  Result<std::vector<SourceResponse>> listed =
      Run<std::vector<SourceResponse>>(client_, ctx, Call{"GET", "/repos/" + Esc(repo) + "/sources"});
  if (!listed) return listed.error();
  std::vector<records::SourceRecord> out;
  for (const SourceResponse& s : *listed) out.push_back(NewSourceRecord(s));
  return out;
}

// The listings answer 400 with code 23, or 200 with X-Zero-Sources, when the repository has no
// subscribed sources.
template <class T>
Result<std::vector<T>> QUVOAdminClient::Listing(const Ctx& ctx, Call call) {
  Result<client::Response> resp = client::Send(client_, ctx, call);
  if (!resp) return resp.error();
  if (resp->status == 400) {
    client::DefaultApiError api;
    Result<std::string> body = resp->ReadBody();
    if (!body) return body.error();
    if (Error err = json::Unmarshal(*body, api)) return err;
    if (api.Code == kNoSourcesCode) return Errorf("{} {}", api.Message, kSubscribeHint);
    return Error::New(api.Message);
  }
  if (Error err = client::CheckStatus(call, *resp)) return err;
  // The header says all there is to say, whatever the body holds, an empty one included.
  if (resp->header.Get("X-Zero-Sources") == "true")
    return Errorf("There are no sources subscribed to this repo. {}", kSubscribeHint);
  if (!resp->body_error && resp->body.empty()) return Error::New("bad response from server");
  std::vector<T> out;
  if (Error err = client::DecodeBody(call, *resp, out)) return err;
  return out;
}

Result<std::vector<Package>> QUVOAdminClient::RepoPackageList(const Ctx& ctx, const std::string& repo,
                                                              const std::string& name, const std::string& pattern,
                                                              const std::string& bioc_version, int64_t page,
                                                              int64_t page_size) {
  return Listing<Package>(ctx, Call{"GET", "/repos/" + Esc(repo) + "/packages",
                                    ListingQuery(name, pattern, bioc_version, page, page_size)});
}

Result<std::vector<VSXExtension>> QUVOAdminClient::RepoVSXPackageList(const Ctx& ctx, const std::string& repo,
                                                                      const std::string& name,
                                                                      const std::string& pattern, int64_t page,
                                                                      int64_t page_size) {
  return Listing<VSXExtension>(
      ctx, Call{"GET", "/repos/" + Esc(repo) + "/packages", ListingQuery(name, pattern, "", page, page_size)});
}

Result<sysreqs::RepoSystemReqsResult> QUVOAdminClient::repoSysreqs(const Ctx& ctx, const std::string& repo,
                                                                   const Query& query) {
  return Run<sysreqs::RepoSystemReqsResult>(client_, ctx, Call{"GET", "/repos/" + Esc(repo) + "/sysreqs", query});
}

Result<sysreqs::RepoSystemReqsResult> QUVOAdminClient::RepoSysreqs(const Ctx& ctx, const std::string& repo,
                                                                   const Strings& packages,
                                                                   const std::string& distribution,
                                                                   const std::string& release,
                                                                   const std::string& bioc_version) {
  Query q;
  q.Add("distribution", distribution);
  q.Add("release", release);
  if (!bioc_version.empty()) q.Add("bioc_version", bioc_version);
  for (const std::string& p : packages) q.Add("pkgname", p);
  return repoSysreqs(ctx, repo, q);
}

Result<sysreqs::RepoSystemReqsResult> QUVOAdminClient::RepoSysreqsAll(const Ctx& ctx, const std::string& repo,
                                                                      const std::string& distribution,
                                                                      const std::string& release,
                                                                      const std::string& bioc_version) {
  Query q;
  q.Add("distribution", distribution);
  q.Add("release", release);
  q.Add("all", "true");
  if (!bioc_version.empty()) q.Add("bioc_version", bioc_version);
  return repoSysreqs(ctx, repo, q);
}

Result<std::map<std::string, Strings>> QUVOAdminClient::RepoAllBinaryASHes(const Ctx& ctx, const std::string& repo,
                                                                           const std::string& package) {
  // The package name goes into the path as it is: a name with "/" reads a further segment.
  return Run<std::map<std::string, Strings>>(client_, ctx, Call{"GET", "/repos/" + Esc(repo) + "/ashes/" + package});
}

Result<std::vector<bioconductor::BioconductorVersion>> QUVOAdminClient::BiocVersions(const Ctx& ctx) {
  return Run<std::vector<bioconductor::BioconductorVersion>>(client_, ctx, Call{"GET", "/bioc/versions"});
}

Result<operations::Status> QUVOAdminClient::Status(const Ctx& ctx) {
  return Run<operations::Status>(client_, ctx, Call{"GET", "/status"});
}

Result<operations::VerifyAuth> QUVOAdminClient::VerifyAuth(const Ctx& ctx) {
  return Run<operations::VerifyAuth>(client_, ctx, Call{"GET", "/verify-auth"});
}

}  // namespace qv::operations
