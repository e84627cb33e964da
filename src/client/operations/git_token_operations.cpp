// Git builders and credentials, tokens, URL identifiers, the bootstrap exchange, the rotation of the
// encryption key and the server's settings.
#include <fmt/format.h>

#include <map>

#include "client/operations/quvo_admin_client.h"
#include "client/operations/user_values.h"
#include "client/token_filters.h"

namespace qv::operations {

using client::Body;
using client::Call;
using client::Esc;
using client::JsonBody;
using client::kJsonType;
using client::OnStatus;

namespace {

Call Expecting(Call call, int expect) {
  call.expect = expect;
  return call;
}

// The error field and code of a refusal's JSON object; keys in any case.
struct IdentifierRefusal {
  std::optional<std::string> Error;
  std::optional<int64_t> Code;
  QV_RECORD(IdentifierRefusal, QV_FIELD(Error, "error", "-"), QV_FIELD(Code, "code", "-"))
};

}  // namespace

Result<GitBuilderCreateResponse> QUVOAdminClient::GitBuilderCreate(const Ctx& ctx, const std::string& source,
                                                                   const GitBuilderCreatePayload& payload) {
  // Cloning and the initial builds may take long: an hour's deadline in place of the client's time-out.
  Call call{"POST", "/sources/" + Esc(source) + "/git-builder", {}, JsonBody(payload)};
  call.long_running = true;
  call.on_status = OnStatus::kClientError;
  return Run<GitBuilderCreateResponse>(client_, ctx, call);
}

Error QUVOAdminClient::GitBuilderEdit(const Ctx& ctx, const std::string& source, const std::string& builder,
                                      const std::string& url, const std::string& credential, const std::string& branch,
                                      const std::string& subdir, bool remove_subdir, bool remove_credential,
                                      records::NullInt64 submodule_recursion, records::NullInt64 clone_depth) {
  GitBuilderEditPayload payload{
      builder, url, credential, branch, subdir, remove_subdir, remove_credential, submodule_recursion, clone_depth};
  Call call{"POST", "/sources/" + Esc(source) + "/git-builder/edit", {}, JsonBody(payload)};
  return client::wrapClientError(Execute(client_, ctx, Expecting(call, 204)));
}

Error QUVOAdminClient::GitBuilderDelete(const Ctx& ctx, std::uint64_t id) {
  return client::wrapClientError(
      Execute(client_, ctx, Expecting(Call{"DELETE", "/git-builder/" + std::to_string(id)}, 204)));
}

Result<GitBuilderListResponse> QUVOAdminClient::GitBuilderList(const Ctx& ctx) {
  return Run<GitBuilderListResponse>(client_, ctx, Call{"GET", "/git-builders"});
}

Result<GitBuilderCreateResponse> QUVOAdminClient::GitBuilderRun(const Ctx& ctx, std::uint64_t id, bool rerun, bool wait,
                                                                const std::string& tag, const std::string& commit) {
  return Run<GitBuilderCreateResponse>(
      client_, ctx,
      Call{"POST", "/git-builder/" + std::to_string(id), {}, JsonBody(GitBuilderRunPayload{tag, commit, rerun, wait})});
}

Result<std::optional<git::GitBuilderRunRecordWithOutput>> QUVOAdminClient::GitBuilderRunRecord(const Ctx& ctx,
                                                                                               std::uint64_t id) {
  return Run<std::optional<git::GitBuilderRunRecordWithOutput>>(
      client_, ctx, Call{"GET", "/git-package-build/" + std::to_string(id), {}, Body::Empty()});
}

Result<std::vector<git::GitBuilderRunRecordWithVersion>> QUVOAdminClient::GitBuilderRunRecords(
    const Ctx& ctx, const std::string& builder, const std::string& source, int64_t limit, int64_t page) {
  client::Query q(client::Query::Order::kAsAdded);
  q.Add("name", builder);
  q.Add("source", source);
  q.Add("_limit", std::to_string(limit));
  q.Add("_page", std::to_string(page));
  return Run<std::vector<git::GitBuilderRunRecordWithVersion>>(client_, ctx,
                                                               Call{"GET", "/git-package-builds", q, Body::Empty()});
}

Error QUVOAdminClient::GitBuilderSetBuildDir(const Ctx& ctx, const std::string& dir) {
  Result<std::map<std::string, bool>> flags = Run<std::map<std::string, bool>>(
      client_, ctx, Call{"POST", "/config/git", {}, JsonBody(GitBuilderCfgPayload{dir})});
  return flags ? Error() : flags.error();
}

Result<GitCredentialCreateResponse> QUVOAdminClient::GitCredentialCreate(const Ctx& ctx,
                                                                         const GitCredentialCreatePayload& payload) {
  Call call{"POST", "/git-credentials", {}, JsonBody(payload)};
  call.on_status = OnStatus::kClientError;
  return Run<GitCredentialCreateResponse>(client_, ctx, call);
}

Result<GitCredentialEditResponse> QUVOAdminClient::GitCredentialEdit(const Ctx& ctx,
                                                                     const GitCredentialEditPayload& payload) {
  return Run<GitCredentialEditResponse>(client_, ctx, Call{"PUT", "/git-credentials", {}, JsonBody(payload)});
}

Error QUVOAdminClient::GitCredentialDelete(const Ctx& ctx, std::uint64_t id) {
  return client::wrapClientError(Execute(
      client_, ctx, Expecting(Call{"DELETE", "/git-credentials/" + std::to_string(id), {}, Body::Empty()}, 204)));
}

Result<GitCredentialListResponse> QUVOAdminClient::GitCredentialList(const Ctx& ctx) {
  return Run<GitCredentialListResponse>(client_, ctx, Call{"GET", "/git-credentials"});
}

Error QUVOAdminClient::SetLogLevel(const Ctx& ctx, const std::string& level) {
  if (level.empty()) return Error::New("level cannot be empty");
  return Execute(client_, ctx, Expecting(Call{"POST", "/config/logger", {}, JsonBody(LogCfgPayload{level})}, 204));
}

Result<CreateUrlResult> QUVOAdminClient::UrlCreate(const Ctx& ctx, const CreateUrlPayload& payload, bool no_alias) {
  client::Query q;
  if (no_alias) q.Add("no-alias", "true");
  return Run<CreateUrlResult>(client_, ctx, Call{"POST", "/url", q, JsonBody(payload, false)});
}

Result<pins::SourceTxPins> QUVOAdminClient::UrlDecode(const Ctx& ctx, const std::string& identifier) {
  Call call{"GET", "/url/" + AsTypedOrEscaped(identifier, IsUrlIdentifier(identifier))};
  Result<client::Response> resp = client::Send(client_, ctx, call);
  if (!resp) return resp.error();
  Result<std::string> body = resp->ReadBody();
  if (!body) return body.error();
  if (resp->status != 200) {
    if (body->empty()) return client::assertStatusCode(200, *resp);
    IdentifierRefusal refusal;
    if (!json::Unmarshal(*body, refusal) && refusal.Error) return Error::New(*refusal.Error);
    if (resp->status == 404)
      return Errorf(
          "404 response for identifier '{}'. This usually means the identifier is not formatted correctly.\n\n"
          "Raw response body was: {}\n",
          identifier, *body);
    // The body has been read already: the status check sees an answer without one.
    return client::StatusCheckOnBody(200, resp->status, "", {});
  }
  pins::SourceTxPins out;
  if (json::Unmarshal(*body, out))
    return Errorf("Error parsing JSON response from server. Raw response was:\n\n{}", *body);
  return out;
}

Result<TokenCreateResult> QUVOAdminClient::TokenCreate(const Ctx& ctx, const std::string& scope,
                                                       const std::string& subject, const std::string& description,
                                                       const std::string& expiry, const Strings& sources,
                                                       const Strings& repos) {
  TokenCreatePayload payload{{scope}, sources, repos, description, subject, expiry};
  return Run<TokenCreateResult>(client_, ctx, Call{"POST", "/tokens", {}, JsonBody(payload)});
}

Result<TokenRevokeResult> QUVOAdminClient::TokenRevoke(const Ctx& ctx, const std::string& id) {
  Call call{"DELETE", "/tokens/" + AsTypedOrEscaped(id, IsGuidText(id))};
  call.path_in_errors = "/tokens/***";
  return Run<TokenRevokeResult>(client_, ctx, call);
}

Result<std::vector<TokenWithMetadata>> QUVOAdminClient::TokensList(const Ctx& ctx, records::FilterSetting revoked,
                                                                   records::FilterSetting expired) {
  return Run<std::vector<TokenWithMetadata>>(client_, ctx,
                                             Call{"GET", "/tokens" + client::filtersToQueryParams(revoked, expired)});
}

Result<BootstrapResponse> QUVOAdminClient::Bootstrap(const Ctx& ctx, const std::string& message,
                                                     const std::string& signature) {
  return Run<BootstrapResponse>(client_, ctx,
                                Call{"POST", "/bootstrap", {}, JsonBody(BootstrapRequest{message, signature})});
}

Result<EncryptionResponse> QUVOAdminClient::EncryptionKeyRotate(const Ctx& ctx) {
  return Run<EncryptionResponse>(client_, ctx,
                                 Call{"POST", "/encryption/rotate", {}, Body::None(std::string(kJsonType))});
}

Error QUVOAdminClient::SourceSyncOpenVSX(const Ctx& ctx) {
  return Execute(client_, ctx, Expecting(Call{"POST", "/sync-openvsx", {}, Body::None(std::string(kJsonType))}, 204));
}

}  // namespace qv::operations
