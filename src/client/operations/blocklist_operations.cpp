// Blocklist rules and metadata entries: reads, writes that keep the refusal's status, and the bulk
// creations whose answers carry the accepted and refused lists on refusal too.
#include "client/api_errors.h"
#include "client/operations/quvo_admin_client.h"
#include "client/operations/user_values.h"

namespace qv::operations {

using client::Call;
using client::JsonBody;
using client::OnStatus;
using client::OnTransport;

namespace {

// A write: no content type, the transport's own error, a refusal as a ClientError.
Call Write(std::string method, std::string path, Result<client::Body> body, int expect = 200) {
  Call call{std::move(method), std::move(path), {}, std::move(body)};
  call.on_transport = OnTransport::kUnchanged;
  call.on_status = OnStatus::kClientError;
  call.expect = expect;
  return call;
}

// Sends a bulk creation and decodes its answer before judging the status. An answer that does not
// decode is that error alone, whatever the status.
template <class R>
Result<std::pair<client::Response, R>> SendBulk(const client::QUVOClient& c, const Ctx& ctx, Call& call) {
  Result<client::Response> resp = client::Send(c, ctx, call);
  if (!resp) return resp.error();
  Result<std::string> body = resp->ReadBody();
  if (!body) return body.error();
  R out;
  if (Error err = json::Unmarshal(*body, out)) return err;
  return std::make_pair(std::move(*resp), std::move(out));
}

}  // namespace

Result<records::BlocklistRuleRecord> QUVOAdminClient::BlocklistRuleGet(const Ctx& ctx, std::uint64_t id) {
  return Run<records::BlocklistRuleRecord>(client_, ctx, Call{"GET", "/blocklist/rules/" + std::to_string(id)});
}

Result<std::vector<records::BlocklistRuleRecord>> QUVOAdminClient::BlocklistRuleList(const Ctx& ctx) {
  return Run<std::vector<records::BlocklistRuleRecord>>(client_, ctx, Call{"GET", "/blocklist/rules"});
}

Result<records::BlocklistRuleRecord> QUVOAdminClient::BlocklistRuleCreate(const Ctx& ctx,
                                                                          const BlockRuleRequest& rule) {
  return Run<records::BlocklistRuleRecord>(client_, ctx, Write("POST", "/blocklist/rules", JsonBody(rule, false)));
}

WithError<BulkRuleResponse> QUVOAdminClient::BlocklistRuleBulkCreate(const Ctx& ctx,
                                                                     const BlockRuleBulkRequest& rules) {
  // The rules are sent from their wire form where it lies: the body is as large as the user's file.
  Call call = Write("POST", "/blocklist/rules/bulk", client::BorrowingJsonBody(rules, false));
  auto sent = SendBulk<BulkRuleResponse>(client_, ctx, call);
  if (!sent) return {{}, sent.error()};
  auto& [resp, out] = *sent;
  Error err = client::StatusCheckOnBody(call.expect, resp.status, resp.body, {});
  if (err) err = client::AsClientError(err, resp.status);
  return {std::move(out), err};
}

Result<records::BlocklistRuleRecord> QUVOAdminClient::BlocklistRuleEdit(const Ctx& ctx, const BlockRuleRequest& rule) {
  return Run<records::BlocklistRuleRecord>(
      client_, ctx, Write("POST", "/blocklist/rules/" + std::to_string(rule.RuleId), JsonBody(rule, false)));
}

Error QUVOAdminClient::BlocklistRuleDelete(const Ctx& ctx, const std::string& ids) {
  return Execute(
      client_, ctx,
      Write("DELETE", "/blocklist/rules/" + AsTypedOrEscaped(ids, IsIdSelection(ids)), client::Body::None()));
}

Result<BlocklistTestResult> QUVOAdminClient::BlocklistTest(const Ctx& ctx, const std::string& package_name,
                                                           const std::string& repo, const std::string& version,
                                                           const std::string& bioc_version) {
  Call call{
      "POST", "/test/blocklist", {}, JsonBody(BlocklistTestPayload{package_name, repo, version, bioc_version}, false)};
  call.on_transport = OnTransport::kUnchanged;
  return Run<BlocklistTestResult>(client_, ctx, call);
}

Result<metadata::Metadata> QUVOAdminClient::MetadataGet(const Ctx& ctx, std::uint64_t id) {
  return Run<metadata::Metadata>(client_, ctx, Call{"GET", "/metadata/records/" + std::to_string(id)});
}

Result<std::vector<metadata::Metadata>> QUVOAdminClient::MetadataList(const Ctx& ctx) {
  return Run<std::vector<metadata::Metadata>>(client_, ctx, Call{"GET", "/metadata/records"});
}

Result<metadata::Metadata> QUVOAdminClient::MetadataCreate(const Ctx& ctx, const MetadataRequest& entry) {
  return Run<metadata::Metadata>(client_, ctx, Write("POST", "/metadata/records", JsonBody(entry, false)));
}

WithError<MetadataResponse> QUVOAdminClient::MetadataBulkCreate(const Ctx& ctx, const MetadataBulkRequest& entries) {
  Call call = Write("POST", "/metadata/records/bulk", client::BorrowingJsonBody(entries, false));
  auto sent = SendBulk<MetadataResponse>(client_, ctx, call);
  if (!sent) return {{}, sent.error()};
  auto& [resp, out] = *sent;
  Error err = client::StatusCheckOnBody(call.expect, resp.status, resp.body, {});
  if (!err) return {std::move(out), {}};
  // The refusal's body is the typed error, whose payload holds the lists.
  client::ApiErrorWithTypedPayload<MetadataResponse> refused;
  if (Error decode = json::Unmarshal(resp.body, refused)) return {{}, decode};
  return {std::move(refused.Payload), client::NewClientError({}, refused.Message, resp.status)};
}

Error QUVOAdminClient::MetadataDelete(const Ctx& ctx, const std::string& ids) {
  return Execute(
      client_, ctx,
      Write("DELETE", "/metadata/records/" + AsTypedOrEscaped(ids, IsIdSelection(ids)), client::Body::None(), 204));
}

}  // namespace qv::operations
